#pragma once

#include "Tessel/math/Vector2.h"

namespace wold {

// origin + t * direction; the intersection queries require a unit direction.
template <class T>
struct Line2 {
  Vector2<T> origin{};
  Vector2<T> direction{};

  constexpr Line2() = default;
  constexpr Line2(const Vector2<T>& o, const Vector2<T>& d) : origin(o), direction(d) {}
};

using Line2d = Line2<double>;

}  // namespace wold
