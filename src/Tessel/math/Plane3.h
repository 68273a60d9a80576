#pragma once

#include "Tessel/math/Vector3.h"

namespace wold {

// The points p with dot(normal, p) == d; normal is unit unless a caller
// stores another one on purpose.
template <class T>
struct Plane3 {
  Vector3<T> normal{};
  T d{};

  constexpr Plane3() = default;
  // Stored as given, without normalising.
  constexpr Plane3(const Vector3<T>& n, T offset) : normal(n), d(offset) {}
  // The normal is normalised first (a zero normal stays zero), so the point
  // lies on the plane.
  Plane3(const Vector3<T>& n, const Vector3<T>& point) : normal(n.normalized()), d(dot(normal, point)) {}

  constexpr T distance(const Vector3<T>& p) const { return dot(normal, p) - d; }
  constexpr Vector3<T> project(const Vector3<T>& p) const { return p - distance(p) * normal; }

  friend constexpr bool operator==(const Plane3&, const Plane3&) = default;
};

using Plane3d = Plane3<double>;
using Plane3f = Plane3<float>;

}  // namespace wold
