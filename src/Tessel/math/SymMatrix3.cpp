/*
 * Solves the symmetric eigenproblem with the trigonometric formula and builds the pseudoinverse
 * and the principal frame of a point set on top of it. Both callers rely on ascending eigenvalues
 * and on eigenvectors being rows.
 */
#include "Tessel/math/SymMatrix3.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wold {

Vector3d SymMatrix3::eigens(Matrix3d* eigenvectors) const {
  const double q = trace() / 3;
  const double bxx = xx - q, byy = yy - q, bzz = zz - q;
  const double p = std::sqrt((bxx * bxx + byy * byy + bzz * bzz + 2 * (xy * xy + xz * xz + yz * yz)) / 6);
  // A multiple of the identity, including zero, must leave here, before the division by p^3.
  if (p <= std::abs(q) * 0x1p-52) {
    if (eigenvectors) *eigenvectors = Matrix3d::identity();
    return {q, q, q};
  }
  const SymMatrix3 b{bxx, xy, xz, byy, yz, bzz};
  const double r = b.det() / (2 * p * p * p);
  // In exact arithmetic r lies in [-1, 1]; the ends mean a repeated eigenvalue, and rounding past
  // them would make acos NaN. For diag(1, 1, 4), q = 2, p = 1 and r = 1.
  if (r <= -1) {
    const Vector3d values(q - 2 * p, q + p, q + p);
    if (eigenvectors) {
      const Vector3d v0 = eigenvector(values.x).normalized();
      const auto [v1, v2] = v0.perpendicular();
      *eigenvectors = Matrix3d(v0, v1, v2);
    }
    return values;
  }
  if (r >= 1) {
    const Vector3d values(q - p, q - p, q + 2 * p);
    if (eigenvectors) {
      const Vector3d v2 = eigenvector(values.z).normalized();
      const auto [v0, v1] = v2.perpendicular();
      *eigenvectors = Matrix3d(v0, v1, v2);
    }
    return values;
  }
  const double phi = std::acos(r) / 3;
  const double smallest = q + 2 * p * std::cos(phi + 2 * std::numbers::pi / 3);
  const double largest = q + 2 * p * std::cos(phi);
  const Vector3d values(smallest, 3 * q - smallest - largest, largest);
  if (eigenvectors) {
    const Vector3d v0 = eigenvector(smallest).normalized(), v2 = eigenvector(largest).normalized();
    *eigenvectors = Matrix3d(v0, cross(v2, v0), v2);
  }
  return values;
}

Vector3d SymMatrix3::eigenvector(double lambda) const {
  const Vector3d r0(xx - lambda, xy, xz), r1(xy, yy - lambda, yz), r2(xz, yz, zz - lambda);
  const Vector3d c01 = cross(r0, r1), c12 = cross(r1, r2), c02 = cross(r2, r0);
  // The longest cross product comes from the least parallel pair of rows, so it loses least to
  // rounding.
  const double l01 = c01.lengthSq(), l12 = c12.lengthSq(), l02 = c02.lengthSq();
  if (l01 > l12 && l01 > l02) return c01;
  return l12 > l02 ? c12 : c02;
}

SymMatrix3 SymMatrix3::pseudoinverse(double tol) const {
  Matrix3d e;
  const Vector3d values = eigens(&e);
  // In ascending order the largest magnitude sits at one end, so the middle value needs no look.
  const double bound = tol * std::max(std::abs(values.x), std::abs(values.z));
  SymMatrix3 out;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(values[i]) > bound) out += outerSquare(e[i]) / values[i];
  }
  return out;
}

Affine3d PointMoments::principalFrame() const {
  if (sumWeight <= 0) return Affine3d::identity();
  // Removes the centroid's share: unit weights at x = 0 and x = 2 give 4 - 2 * 2 / 2 = 2.
  const SymMatrix3 centred = sumOuter - SymMatrix3::outerSquare(sumPoints) / sumWeight;
  Matrix3d e;
  centred.eigens(&e);
  Vector3d third = e.z;
  // Negating one axis turns a left-handed frame into a rotation and keeps it an eigenvector.
  if (e.det() < 0) third = -third;
  return {Matrix3d::fromColumns(e.x, e.y, third), sumPoints / sumWeight};
}

}  // namespace wold
