#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// Orthonormal bases from one, two or three vectors. Normalising keeps a zero
// vector zero throughout, so degenerate input gives zero vectors, not NaN.
class TESSEL_API VectorMath {
 public:
  // Gram-Schmidt in place; returns the smallest length met on the way, so a
  // caller can tell a (nearly) dependent input by a result near 0.
  static double Orthonormalize(Vector3d& u, Vector3d& v, Vector3d& w);
  // u, v completing a unit w to a right-handed orthonormal frame (u, v, w).
  static void GenerateComplementBasis(Vector3d& u, Vector3d& v, const Vector3d& w);
  // count 1: fills u1 and u2 from u0; count 2: fills u2 from u0 and u1; then
  // orthonormalises all three. Other counts change nothing and return 0.
  static double ComputeOrthogonalComplement(int count, Vector3d& u0, Vector3d& u1, Vector3d& u2);
  // Two unit vectors perpendicular to a unit n and to each other, without a
  // square root.
  static void MakePerpVectors(const Vector3d& n, Vector3d& b1, Vector3d& b2);
  // a.x b.y - a.y b.x.
  static double DotPerp(const Vector2d& a, const Vector2d& b);
};

// The planar image of b when a has the image va: it keeps the angle between a
// and b and lies clockwise from va (counter-clockwise with otherSide). Its
// length is |b| when |va| == |a|. (0, 0) when va is zero.
TESSEL_API Vector2d unfoldVector(const Vector3d& a, const Vector3d& b, const Vector2d& va, bool otherSide);

// v at unit length whatever its finite length: scaled by its largest
// component first, so a very long or very short v neither overflows nor
// underflows to a zero length. A zero or non-finite v comes back unchanged.
TESSEL_API Vector3d unitDirection(Vector3d v);

}  // namespace wold
