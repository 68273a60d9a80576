#pragma once

#include <cmath>

#include "Tessel/math/Vector3.h"

namespace wold {

// 4x4 matrix by rows. Points go through the first three rows only (translation
// in the last column); the bottom row takes no part and nothing is divided.
template <class T>
struct Matrix4 {
  T m[16]{T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(0), T(1)};

  static constexpr Matrix4 identity() { return Matrix4(); }
  static constexpr Matrix4 zero() {
    Matrix4 r;
    for (T& v : r.m) v = T(0);
    return r;
  }
  static constexpr Matrix4 translation(const Vector3<T>& t) {
    Matrix4 r;
    r.m[3] = t.x;
    r.m[7] = t.y;
    r.m[11] = t.z;
    return r;
  }

  constexpr T& operator()(int r, int c) { return m[4 * r + c]; }
  constexpr const T& operator()(int r, int c) const { return m[4 * r + c]; }

  constexpr Vector3<T> operator()(const Vector3<T>& p) const {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
  }

  // (l * r)(p) == l(r(p)).
  friend constexpr Matrix4 operator*(const Matrix4& l, const Matrix4& r) {
    Matrix4 out = zero();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) out.m[4 * i + j] += l.m[4 * i + k] * r.m[4 * k + j];
    return out;
  }
  friend constexpr bool operator==(const Matrix4&, const Matrix4&) = default;

  // The all-zero matrix when |det| <= 2^-52: the bound is absolute, so a
  // uniformly tiny scale counts as singular. A NaN determinant passes.
  Matrix4 inverse() const {
    const T* a = m;
    // 2x2 minors of the upper two rows (s) and the lower two rows (c).
    const T s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2], s2 = a[0] * a[7] - a[4] * a[3];
    const T s3 = a[1] * a[6] - a[5] * a[2], s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
    const T c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11], c3 = a[9] * a[14] - a[13] * a[10];
    const T c2 = a[8] * a[15] - a[12] * a[11], c1 = a[8] * a[14] - a[12] * a[10], c0 = a[8] * a[13] - a[12] * a[9];
    // Expansion along the first row: a0 C00 + a1 C01 + a2 C02 + a3 C03.
    const T det = a[0] * (a[5] * c5 - a[6] * c4 + a[7] * c3) - a[1] * (a[4] * c5 - a[6] * c2 + a[7] * c1) +
                  a[2] * (a[4] * c4 - a[5] * c2 + a[7] * c0) - a[3] * (a[4] * c3 - a[5] * c1 + a[6] * c0);
    if (std::abs(det) <= T(0x1p-52)) return zero();
    const T k = T(1) / det;
    Matrix4 r;
    T* b = r.m;
    b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * k;
    b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k;
    b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * k;
    b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k;
    b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k;
    b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * k;
    b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k;
    b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * k;
    b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * k;
    b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k;
    b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * k;
    b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k;
    b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k;
    b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * k;
    b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k;
    b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * k;
    return r;
  }
};

using Matrix4d = Matrix4<double>;
using Matrix4f = Matrix4<float>;

}  // namespace wold
