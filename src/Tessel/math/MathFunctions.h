#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/math/Iterator.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/math/Vector3.h"

namespace wold::math {

// Unsigned angle in degrees between the projections of a and b onto the
// coordinate plane across axis (0 x, 1 y, 2 z); NaN for any other axis.
TESSEL_API double PlaneAngleD(Vector3d a, Vector3d b, int axis);
// Signed angle in degrees from a to b, in (-180, 180]; positive counter-clockwise.
TESSEL_API double PlaneAngleSignedDegree(const Vector2d& a, const Vector2d& b);

// Squared distance from p to the whole line through a and b (the projection
// is not limited to the segment); |p - a|^2 when a == b.
TESSEL_API double DistanceToSegment(const Vector3d& p, const Vector3d& a, const Vector3d& b);
// Distance (not squared) from p to the segment. t is the unclamped parameter
// of the projection along b - a, or +-DBL_MAX when the segment is negligible
// against the projection.
TESSEL_API double DistanceToSegment(const Vector3d& p, const Vector3d& a, const Vector3d& b, double& t,
                                    Vector3d& closest);
// Distance from p to the line through a and b; t runs along the unit
// direction from b towards a, starting at a.
TESSEL_API double DistanceToLine(const Vector3d& p, const Vector3d& a, const Vector3d& b);
TESSEL_API double DistanceToLine(const Vector3d& p, const Vector3d& a, const Vector3d& b, double& t,
                                 Vector3d& closest);

// atan2(y, x) moved into [0, 2 pi).
TESSEL_API double Atan2Positive(double y, double x);
// Cotangent and tangent of the angle between two unit vectors; 0 for
// (nearly) parallel ones, and the tangent is infinite for perpendicular ones.
TESSEL_API double VectorCot(const Vector3d& a, const Vector3d& b);
TESSEL_API double VectorTan(const Vector3d& a, const Vector3d& b);

// Whether the triangle (a, b, c) has an angle above 90 degrees.
TESSEL_API bool IsObtuse(const Vector3d& a, const Vector3d& b, const Vector3d& c);
// +1 when c lies left of the directed line a -> b, -1 right, 0 on it.
TESSEL_API double IsLeft(Vector2d a, Vector2d b, Vector2d c);

// Real roots of a x^2 + b x + c = 0 with x1 <= x2; false (both 0) for a
// negative discriminant, true with both 0 when a == b == 0. For a == 0 the
// linear root comes with an infinity.
TESSEL_API bool SolveQuadratic(double a, double b, double c, double& x1, double& x2);
// 10^i for i in 0..9; std::out_of_range otherwise.
TESSEL_API int PowerOf10(int i);
// 0, then i = (i + step) % n (remainder with the sign of the dividend) until
// it comes back to 0, which is not produced again: (5, 2) gives 0 2 4 1 3.
// Empty for n == 0.
TESSEL_API Iterator<int> ModuloIteration(int n, int step);

TESSEL_API bool IsCollinear3D(const Vector3d& a, const Vector3d& b, const Vector3d& c, double eps = 0x1p-52);
TESSEL_API bool IsCollinear2D(const Vector2d& a, const Vector2d& b, const Vector2d& c, double eps = 0x1p-52);
// The measure is |b - a| times the absolute triple product, compared with <=.
TESSEL_API bool IsCoplanar3D(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d,
                             double eps = 0x1p-52);
// True when all four points lie on one line.
TESSEL_API bool IsCoplanar2D(const Vector2d& a, const Vector2d& b, const Vector2d& c, const Vector2d& d,
                             double eps = 0x1p-52);

}  // namespace wold::math

namespace wold {

// Circumradius over twice the inradius: 1 for an equilateral triangle,
// growing as it flattens; DBL_MAX for a degenerate one.
TESSEL_API double triangleAspectRatio(const Vector3d& a, const Vector3d& b, const Vector3d& c);

// (nA x nB) . unit(d): the signed sine of the dihedral angle when nA and nB
// are unit normals and d runs along the shared edge; 0 for a zero d.
TESSEL_API double dihedralSinFromNormals(const Vector3d& nA, const Vector3d& nB, const Vector3d& d);

}  // namespace wold
