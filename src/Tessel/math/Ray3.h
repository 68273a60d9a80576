/*
 * Pairs an origin with a direction stored as given, so t in pointAt counts multiples of the
 * direction's length.
 */
#pragma once

#include "Tessel/math/Vector3.h"

namespace wold {

template <class T>
struct Ray3 {
  Vector3<T> origin{};
  Vector3<T> direction{};

  constexpr Ray3() = default;
  constexpr Ray3(const Vector3<T>& o, const Vector3<T>& d) : origin(o), direction(d) {}
  constexpr Vector3<T> pointAt(T t) const { return origin + t * direction; }
};

using Ray3d = Ray3<double>;
using Ray3f = Ray3<float>;

}  // namespace wold
