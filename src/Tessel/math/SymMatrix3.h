#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/Matrix3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// Symmetric 3x3 matrix stored as its upper triangle by rows.
struct TESSEL_API SymMatrix3 {
  double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;

  static SymMatrix3 identity() { return {1, 0, 0, 1, 0, 1}; }
  // v v^T.
  static SymMatrix3 outerSquare(const Vector3d& v) {
    return {v.x * v.x, v.x * v.y, v.x * v.z, v.y * v.y, v.y * v.z, v.z * v.z};
  }

  SymMatrix3& operator+=(const SymMatrix3& o) {
    xx += o.xx, xy += o.xy, xz += o.xz, yy += o.yy, yz += o.yz, zz += o.zz;
    return *this;
  }
  SymMatrix3& operator-=(const SymMatrix3& o) {
    xx -= o.xx, xy -= o.xy, xz -= o.xz, yy -= o.yy, yz -= o.yz, zz -= o.zz;
    return *this;
  }
  SymMatrix3& operator*=(double s) {
    xx *= s, xy *= s, xz *= s, yy *= s, yz *= s, zz *= s;
    return *this;
  }
  friend SymMatrix3 operator+(SymMatrix3 a, const SymMatrix3& b) { return a += b; }
  friend SymMatrix3 operator-(SymMatrix3 a, const SymMatrix3& b) { return a -= b; }
  SymMatrix3& operator/=(double s) {
    xx /= s, xy /= s, xz /= s, yy /= s, yz /= s, zz /= s;
    return *this;
  }
  friend SymMatrix3 operator*(double s, SymMatrix3 a) { return a *= s; }
  friend SymMatrix3 operator/(SymMatrix3 a, double s) { return a /= s; }
  friend Vector3d operator*(const SymMatrix3& m, const Vector3d& v) {
    return {m.xx * v.x + m.xy * v.y + m.xz * v.z, m.xy * v.x + m.yy * v.y + m.yz * v.z,
            m.xz * v.x + m.yz * v.y + m.zz * v.z};
  }
  friend bool operator==(const SymMatrix3&, const SymMatrix3&) = default;

  double trace() const { return xx + yy + zz; }
  // Expanded along the first row.
  double det() const { return xx * (yy * zz - yz * yz) - xy * (xy * zz - yz * xz) + xz * (xy * yz - yy * xz); }

  // Eigenvalues in ascending order, in closed form (no iteration). With
  // eigenvectors given, its rows become the unit eigenvectors of the three
  // values, a right-handed frame; for a repeated eigenvalue any orthonormal
  // completion of the distinct one.
  Vector3d eigens(Matrix3d* eigenvectors = nullptr) const;
  // A vector spanning the null space of A - lambda I when lambda is a simple
  // eigenvalue; not normalised, and zero when every pair of rows is parallel.
  Vector3d eigenvector(double lambda) const;
  // Sum of v v^T / lambda over the eigenpairs with |lambda| > tol * the
  // largest |eigenvalue|; the zero matrix gives the zero matrix.
  SymMatrix3 pseudoinverse(double tol) const;
};

// Weighted sums of points, filled point by point.
struct TESSEL_API PointMoments {
  double sumWeight = 0;
  Vector3d sumPoints{};
  SymMatrix3 sumOuter{};  // sum of w p p^T

  void add(const Vector3d& p, double w = 1) {
    sumWeight += w;
    sumPoints += w * p;
    sumOuter += w * SymMatrix3::outerSquare(p);
  }

  // Rotation whose columns are the principal axes from least to most spread,
  // about the centroid: it maps local coordinates to world coordinates. The
  // identity for a total weight not above 0.
  Affine3d principalFrame() const;
};

}  // namespace wold
