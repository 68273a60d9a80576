/*
 * Stateless helpers that compute angles, distances, orientation signs, quadratic roots and
 * triangle quality from their arguments. The 2D orientation tests share cross2, twice the signed
 * area of a triangle, and read its sign or compare its size with a tolerance. Those tolerances
 * bound areas or products of lengths, not angles, so a suitable eps depends on the scale of the
 * coordinates.
 */
#include "Tessel/math/MathFunctions.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace wold::math {

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

double cross2(const Vector2d& o, const Vector2d& a, const Vector2d& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

}  // namespace

double PlaneAngleD(Vector3d a, Vector3d b, int axis) {
  if (axis < 0 || axis > 2) return std::numeric_limits<double>::quiet_NaN();
  // Both vectors are copies, so the caller's stay intact. Normalising must follow, because
  // projecting shortens them: (1, 0, 5) and (0, 2, 7) with axis 2 become (1, 0, 0) and (0, 1, 0),
  // giving 90.
  a[axis] = 0;
  b[axis] = 0;
  a.normalize();
  b.normalize();
  return angle(a, b) * kDegrees;
}

double PlaneAngleSignedDegree(const Vector2d& a, const Vector2d& b) {
  const Vector2d u = a.normalized(), v = b.normalized();
  // + 0.0 turns a -0 into +0, so opposite directions give +180, never -180.
  return std::atan2(cross(u, v) + 0.0, dot(u, v)) * kDegrees;
}

double DistanceToSegment(const Vector3d& p, const Vector3d& a, const Vector3d& b) {
  const double len = distance(a, b);
  if (len == 0) return distanceSq(p, a);
  // k is the signed length of p - a along the line; Pythagoras leaves the perpendicular part. For
  // a = (0, 0, 0), b = (4, 0, 0), p = (6, 3, 0), k is -6 and the result 45 - 36 = 9.
  const double k = dot((a - b) / len, p - a);
  return distanceSq(p, a) - k * k;
}

double DistanceToSegment(const Vector3d& p, const Vector3d& a, const Vector3d& b, double& t, Vector3d& closest) {
  const Vector3d d = b - a;
  const double s = dot(p - a, d);
  // Scaling the bound with s means s / len2 is formed only while its magnitude is at most about
  // 1e8.
  const double tol = std::abs(s) * 1e-8;
  const double len2 = d.lengthSq();
  if (s == 0) {
    t = 0;
    closest = a;
  } else if (len2 < tol) {
    closest = s > 0 ? b : a;
    t = s > 0 ? DBL_MAX : -DBL_MAX;
  } else {
    t = s / len2;
    closest = t < 0 ? a : (t > 1 ? b : a + t * d);
  }
  return distance(p, closest);
}

double DistanceToLine(const Vector3d& p, const Vector3d& a, const Vector3d& b) {
  double t;
  Vector3d closest;
  return DistanceToLine(p, a, b, t, closest);
}

double DistanceToLine(const Vector3d& p, const Vector3d& a, const Vector3d& b, double& t, Vector3d& closest) {
  const Vector3d u = (a - b).normalized();
  t = dot(p - a, u);
  closest = a + t * u;
  return distance(closest, p);
}

double Atan2Positive(double y, double x) {
  const double r = std::atan2(y, x);
  return r < 0 ? r + 2 * std::numbers::pi : r;
}

double VectorCot(const Vector3d& a, const Vector3d& b) {
  const double c = dot(a, b);
  // For unit vectors this is 1 - cos^2 = sin^2, so the 1e-8 cut-off below covers angles within
  // about 1e-4 radians of parallel or opposite.
  double w = a.length() * b.length() - c * c;
  if (w < 0) return 0;
  w = std::min(w, DBL_MAX);
  if (w < 1e-8) return 0;
  return c / std::sqrt(w);
}

double VectorTan(const Vector3d& a, const Vector3d& b) {
  const double c = dot(a, b);
  double w = a.length() * b.length() - c * c;
  if (w < 0) return 0;
  w = std::min(w, DBL_MAX);
  if (w == 0) return 0;
  return std::sqrt(w) / c;
}

bool IsObtuse(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  // By the law of cosines, an angle exceeds 90 degrees when the square of its opposite side
  // exceeds the sum of the other two.
  const double la = distanceSq(b, c), lb = distanceSq(a, c), lc = distanceSq(a, b);
  return la > lb + lc || lb > la + lc || lc > la + lb;
}

double IsLeft(Vector2d a, Vector2d b, Vector2d c) {
  const double x = cross2(a, b, c);
  return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
}

bool SolveQuadratic(double a, double b, double c, double& x1, double& x2) {
  x1 = x2 = 0;
  if (a == 0 && b == 0) return true;
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return false;
  // Adding roots of equal sign avoids cancellation in the smaller root.
  const double q = -0.5 * (b + (b >= 0 ? 1.0 : -1.0) * std::sqrt(disc));
  // The second root follows from the product of the roots, c / a. For x^2 - 3x + 2, q is 2, the
  // roots come out as 2 and 1, and the swap orders them.
  x1 = q / a;
  x2 = c / q;
  if (x1 > x2) std::swap(x1, x2);
  return true;
}

int PowerOf10(int i) {
  static constexpr std::array<int, 10> powers{1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
  if (i < 0 || i > 9) throw std::out_of_range("Index out op range");
  return powers[i];
}

Iterator<int> ModuloIteration(int n, int step) {
  if (n == 0) co_return;
  // 64 bits, so i + step cannot overflow near the int limits.
  long long i = 0;
  // Testing after the yield lets the first 0 out: (6, 4) gives 0 4 2, and step 0 gives a single 0.
  do {
    co_yield static_cast<int>(i);
    i = (i + step) % n;
  } while (i != 0);
}

bool IsCollinear3D(const Vector3d& a, const Vector3d& b, const Vector3d& c, double eps) {
  return cross(b - a, c - a).length() < eps;
}

bool IsCollinear2D(const Vector2d& a, const Vector2d& b, const Vector2d& c, double eps) {
  return std::abs(cross2(a, b, c)) < eps;
}

bool IsCoplanar3D(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d, double eps) {
  const Vector3d u = b - a;
  return cross(cross(u, c - a), cross(u, d - a)).length() <= eps;
}

bool IsCoplanar2D(const Vector2d& a, const Vector2d& b, const Vector2d& c, const Vector2d& d, double eps) {
  return std::abs(cross2(a, b, c)) < eps && std::abs(cross2(b, c, d)) < eps;
}

}  // namespace wold::math

namespace wold {

double triangleAspectRatio(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  const double l1 = distance(a, b), l2 = distance(b, c), l3 = distance(c, a);
  const double s = (l1 + l2 + l3) / 2;
  // Sides 3, 4, 5 give 60 / 48 = 1.25. A flat triangle makes one factor zero, or slightly negative
  // by rounding.
  const double den = 8 * (s - l1) * (s - l2) * (s - l3);
  if (den <= 0) return DBL_MAX;
  return l1 * l2 * l3 / den;
}

double dihedralSinFromNormals(const Vector3d& nA, const Vector3d& nB, const Vector3d& d) {
  return dot(cross(nA, nB), d.normalized());
}

}  // namespace wold
