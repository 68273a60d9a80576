/*
 * Builds orthonormal frames and unit directions, and carries a 3-D angle over into a plane.
 * Orthonormalize clears each vector of the ones already made unit, and ComputeOrthogonalComplement
 * fills in what it lacks before handing all three to it. The other functions do not depend on
 * these two.
 */
#include "Tessel/math/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace wold {

namespace {

double normalizeReturningLength(Vector3d& v) {
  const double len = v.length();
  v.normalize();
  return len;
}

}  // namespace

double VectorMath::Orthonormalize(Vector3d& u, Vector3d& v, Vector3d& w) {
  const double l0 = normalizeReturningLength(u);
  v -= dot(u, v) * u;
  const double l1 = normalizeReturningLength(v);
  // Both dots are taken before w changes; u and v are already unit and perpendicular, so one
  // subtraction removes both parts.
  const double uw = dot(u, w), vw = dot(v, w);
  w -= uw * u + vw * v;
  const double l2 = normalizeReturningLength(w);
  return std::min({l0, l1, l2});
}

void VectorMath::GenerateComplementBasis(Vector3d& u, Vector3d& v, const Vector3d& w) {
  // Leaving out the smaller of x and y keeps the divisor at about 0.71 or more for a unit w.
  if (std::abs(w.x) >= std::abs(w.y))
    u = Vector3d(-w.z, 0, w.x) / std::sqrt(w.x * w.x + w.z * w.z);
  else
    u = Vector3d(0, w.z, -w.y) / std::sqrt(w.y * w.y + w.z * w.z);
  v = cross(w, u);
}

double VectorMath::ComputeOrthogonalComplement(int count, Vector3d& u0, Vector3d& u1, Vector3d& u2) {
  if (count == 1) {
    u1 = std::abs(u0.x) > std::abs(u0.y) ? Vector3d(-u0.z, 0, u0.x) : Vector3d(0, u0.z, -u0.y);
    count = 2;
  }
  if (count != 2) return 0;
  u2 = cross(u0, u1);
  return Orthonormalize(u0, u1, u2);
}

void VectorMath::MakePerpVectors(const Vector3d& n, Vector3d& b1, Vector3d& b2) {
  // Choosing by the sign of n.z keeps the denominator at 1 or more; the second formula alone would
  // divide by zero at n.z = -1.
  if (n.z < 0) {
    const double a = 1 / (1 - n.z), k = n.x * n.y * a;
    b1 = {1 - n.x * n.x * a, -k, n.x};
    b2 = {k, n.y * n.y * a - 1, -n.y};
  } else {
    const double a = 1 / (1 + n.z), k = -n.x * n.y * a;
    b1 = {1 - n.x * n.x * a, k, -n.x};
    b2 = {k, 1 - n.y * n.y * a, -n.y};
  }
}

double VectorMath::DotPerp(const Vector2d& a, const Vector2d& b) { return cross(a, b); }

Vector2d unfoldVector(const Vector3d& a, const Vector3d& b, const Vector2d& va, bool otherSide) {
  // s and c are |a||b| times the sine and cosine of the angle, so the result is va turned and
  // scaled: a = (1, 0, 0), b = (0, 2, 0) and va = (1, 0) give (0, -2).
  const double s = cross(a, b).length(), c = dot(a, b), u = va.lengthSq();
  if (u <= 0) return {0, 0};
  if (otherSide) return {(-va.y * s + va.x * c) / u, (va.x * s + va.y * c) / u};
  return {(va.y * s + va.x * c) / u, (-va.x * s + va.y * c) / u};
}

Vector3d unitDirection(Vector3d v) {
  const double scale = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
  // The negated test also catches a NaN scale.
  if (!(scale > 0) || !std::isfinite(scale)) return v;
  v /= scale;
  v.normalize();
  return v;
}

}  // namespace wold
