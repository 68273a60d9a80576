/*
 * Derives a triangle's normal and area from one vector, areaVector: its direction and half its
 * length, so swapping two corners flips the normal.
 */
#pragma once

#include "Tessel/math/Vector3.h"

namespace wold {

template <class T>
struct Triangle3 {
  Vector3<T> v[3]{};

  constexpr Triangle3() = default;
  constexpr Triangle3(const Vector3<T>& a, const Vector3<T>& b, const Vector3<T>& c) : v{a, b, c} {}

  constexpr Vector3<T>& operator[](int k) { return v[k]; }
  constexpr const Vector3<T>& operator[](int k) const { return v[k]; }

  // Unnormalised (v1 - v0) x (v2 - v0): twice the area, along the normal.
  constexpr Vector3<T> areaVector() const { return cross(v[1] - v[0], v[2] - v[0]); }
  // Zero, not NaN, for a triangle without area, because normalized() keeps a zero vector.
  Vector3<T> normal() const { return areaVector().normalized(); }
  T area() const { return areaVector().length() / T(2); }
  constexpr Vector3<T> centroid() const { return (v[0] + v[1] + v[2]) / T(3); }
  // Weights summing to 1 give a point in the triangle's plane; the sum is not checked.
  constexpr Vector3<T> pointAt(T b0, T b1, T b2) const { return b0 * v[0] + b1 * v[1] + b2 * v[2]; }

  friend constexpr bool operator==(const Triangle3&, const Triangle3&) = default;
};

using Triangle3d = Triangle3<double>;
using Triangle3f = Triangle3<float>;

}  // namespace wold
