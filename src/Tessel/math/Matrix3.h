/*
 * Provides a small matrix value type whose three rows are vectors, so products and the determinant
 * reduce to dot and cross products of rows. Vectors are multiplied as columns on the right, hence
 * (a * b) * p applies b first. A default-constructed matrix is the identity, not zero.
 */
#pragma once

#include "Tessel/math/Vector3.h"

namespace wold {

// 3x3 matrix stored by rows.
template <class T>
struct Matrix3 {
  Vector3<T> x{T(1), T(0), T(0)};
  Vector3<T> y{T(0), T(1), T(0)};
  Vector3<T> z{T(0), T(0), T(1)};

  constexpr Matrix3() = default;
  constexpr Matrix3(const Vector3<T>& r0, const Vector3<T>& r1, const Vector3<T>& r2) : x(r0), y(r1), z(r2) {}

  static constexpr Matrix3 identity() { return Matrix3(); }
  static constexpr Matrix3 zero() { return Matrix3({}, {}, {}); }
  static constexpr Matrix3 fromColumns(const Vector3<T>& c0, const Vector3<T>& c1, const Vector3<T>& c2) {
    return Matrix3({c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z});
  }

  // No range check: any index other than 0 or 1 selects z.
  constexpr Vector3<T>& operator[](int r) { return r == 0 ? x : (r == 1 ? y : z); }
  constexpr const Vector3<T>& operator[](int r) const { return r == 0 ? x : (r == 1 ? y : z); }

  constexpr Vector3<T> col(int c) const { return {x[c], y[c], z[c]}; }
  constexpr Matrix3 transposed() const { return fromColumns(x, y, z); }
  constexpr T det() const { return dot(x, cross(y, z)); }

  friend constexpr Vector3<T> operator*(const Matrix3& m, const Vector3<T>& p) {
    return {dot(m.x, p), dot(m.y, p), dot(m.z, p)};
  }
  friend constexpr Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
    // The rows of bt are the columns of b, so bt * a.x dots each column with the first row of a,
    // which is the first row of the product.
    const Matrix3 bt = b.transposed();
    return {bt * a.x, bt * a.y, bt * a.z};
  }
  friend constexpr Matrix3 operator*(T s, const Matrix3& m) { return {s * m.x, s * m.y, s * m.z}; }
  friend constexpr bool operator==(const Matrix3&, const Matrix3&) = default;
};

using Matrix3d = Matrix3<double>;
using Matrix3f = Matrix3<float>;

}  // namespace wold
