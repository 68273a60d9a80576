#pragma once

#include <limits>

#include "Tessel/math/Affine3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// Axis-aligned box; the empty box has min = +max() and max = -max().
template <class T>
struct Box3 {
  Vector3<T> min{std::numeric_limits<T>::max(), std::numeric_limits<T>::max(), std::numeric_limits<T>::max()};
  Vector3<T> max{-std::numeric_limits<T>::max(), -std::numeric_limits<T>::max(), -std::numeric_limits<T>::max()};

  constexpr Box3() = default;
  constexpr Box3(const Vector3<T>& mn, const Vector3<T>& mx) : min(mn), max(mx) {}

  static constexpr Box3 empty() { return Box3(); }

  constexpr bool valid() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }
  constexpr Vector3<T> center() const { return (min + max) / T(2); }
  constexpr Vector3<T> size() const { return max - min; }
  T diagonal() const { return valid() ? (max - min).length() : T(0); }

  constexpr void include(const Vector3<T>& p) {
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
    if (p.z > max.z) max.z = p.z;
  }
  constexpr void include(const Box3& b) {
    if (b.min.x < min.x) min.x = b.min.x;
    if (b.min.y < min.y) min.y = b.min.y;
    if (b.min.z < min.z) min.z = b.min.z;
    if (b.max.x > max.x) max.x = b.max.x;
    if (b.max.y > max.y) max.y = b.max.y;
    if (b.max.z > max.z) max.z = b.max.z;
  }
  constexpr bool contains(const Vector3<T>& p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
  }
  constexpr bool intersects(const Box3& b) const {
    return !(b.min.x > max.x || b.max.x < min.x || b.min.y > max.y || b.max.y < min.y || b.min.z > max.z ||
             b.max.z < min.z);
  }
  // Squared distance from p to the box; 0 inside.
  constexpr T distanceSq(const Vector3<T>& p) const {
    T d = 0;
    for (int k = 0; k < 3; ++k) {
      if (p[k] < min[k]) d += (min[k] - p[k]) * (min[k] - p[k]);
      else if (p[k] > max[k]) d += (p[k] - max[k]) * (p[k] - max[k]);
    }
    return d;
  }
  // Squared gap between two boxes from their centres and extents (all doubled
  // here, so the sum is quartered); 0 when they overlap or touch.
  constexpr T distanceSq(const Box3& b) const {
    T d = 0;
    for (int k = 0; k < 3; ++k) {
      T g = (b.max[k] + b.min[k]) - (max[k] + min[k]);
      g = (g < 0 ? -g : g) - ((b.max[k] - b.min[k]) + (max[k] - min[k]));
      if (g > 0) d += g * g;
    }
    return d * T(0.25);
  }
  constexpr Box3 expanded(T eps) const {
    return {min - Vector3<T>(eps, eps, eps), max + Vector3<T>(eps, eps, eps)};
  }
  // The box of the images of the eight corners under xf.
  constexpr Box3 transformed(const Affine3<T>& xf) const {
    Box3 b;
    for (int k = 0; k < 8; ++k)
      b.include(xf(Vector3<T>(k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, k & 4 ? max.z : min.z)));
    return b;
  }

  friend constexpr bool operator==(const Box3&, const Box3&) = default;
};

using Box3d = Box3<double>;
using Box3f = Box3<float>;

}  // namespace wold
