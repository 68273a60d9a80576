#pragma once

#include "Tessel/math/Matrix3.h"

namespace wold {

// Maps p to A p + b.
template <class T>
struct Affine3 {
  Matrix3<T> A{};
  Vector3<T> b{};

  constexpr Affine3() = default;
  constexpr Affine3(const Matrix3<T>& a, const Vector3<T>& t) : A(a), b(t) {}

  static constexpr Affine3 identity() { return Affine3(); }
  static constexpr Affine3 translation(const Vector3<T>& t) { return Affine3(Matrix3<T>(), t); }
  static constexpr Affine3 linear(const Matrix3<T>& a) { return Affine3(a, Vector3<T>()); }

  constexpr Vector3<T> operator()(const Vector3<T>& p) const { return A * p + b; }

  // a * b applies b first.
  friend constexpr Affine3 operator*(const Affine3& l, const Affine3& r) { return {l.A * r.A, l.A * r.b + l.b}; }
  friend constexpr bool operator==(const Affine3&, const Affine3&) = default;

  // A singular matrix (determinant exactly 0) inverts to the identity, so the
  // result still undoes the translation; a NaN determinant goes through the
  // adjugate and spreads NaN.
  constexpr Affine3 inverse() const {
    const T d = A.det();
    Matrix3<T> inv;
    if (d != T(0)) {
      // Rows of the adjugate are cross products of the columns.
      const Vector3<T> c0 = A.col(0), c1 = A.col(1), c2 = A.col(2);
      inv = (T(1) / d) * Matrix3<T>(cross(c1, c2), cross(c2, c0), cross(c0, c1));
    }
    return {inv, -(inv * b)};
  }
};

using Affine3d = Affine3<double>;
using Affine3f = Affine3<float>;

}  // namespace wold
