#pragma once

#include <algorithm>
#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Circumcircle.h"
#include "Tessel/math/MathFunctions.h"
#include "Tessel/math/Vector3.h"

// The named fill metrics' terms on positions, and the callables the metric
// factories store. The planner recognises those callables (made for its own
// mesh) and evaluates the same terms on a copy of the rim's positions, which
// gives the same numbers without a call through the member or a checked
// vertex lookup per corner.
namespace wold::alg::detail {

inline double circumscribedTerm(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  return std::sqrt(circumcircleDiameterSq(a, b, c));
}

inline double minAreaTerm(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  return cross(b - a, c - a).length();
}

inline double minTriAngleTerm(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  const double l1 = distance(a, b), l2 = distance(b, c), l3 = distance(c, a);
  double sinMin = 0;
  if (l1 > 0 && l2 > 0 && l3 > 0) sinMin = cross(b - a, c - a).length() * std::min({l1, l2, l3}) / (l1 * l2 * l3);
  return std::exp(25 * (0.8660254037844386 - sinMin));
}

// The sine and cosine (both scaled alike) of the angle between the normals
// of a-b-c and b-a-d.
struct DihedralParts {
  double sine, cosine;
};
// dihedralSinFromNormals(w1, w2, b - a) written out here, so that it
// inlines.
inline DihedralParts dihedralParts(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  const Vector3d w1 = cross(c - a, b - a), w2 = cross(b - a, d - a);
  return {dot(cross(w1, w2), (b - a).normalized()), dot(w1, w2)};
}

// dihedralParts(a, b, c, d) given w2 = cross(b - a, d - a) and
// length = distance(a, b): the same numbers, one root fewer (normalized()
// scales by 1 / length when it is above 0 and leaves the vector otherwise).
inline DihedralParts dihedralParts(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& w2,
                                   double length) {
  const Vector3d ab = b - a, w1 = cross(c - a, ab);
  const Vector3d u = length > 0 ? ab * (1 / length) : ab;
  return {dot(cross(w1, w2), u), dot(w1, w2)};
}

// circumscribedTerm(p, q, r) from the squared distances pq, pr, qr and the
// squared length of cross(r - p, q - p), as circumcircleDiameterSq takes
// them.
inline double circumscribedTerm(double pq, double pr, double qr, double crossSq) {
  double sq;
  if (pq == 0) sq = pr;
  else if (pr == 0) sq = qr;
  else if (qr == 0) sq = pq;
  else if (crossSq == 0) sq = HUGE_VAL;
  else sq = pq * pr * qr / crossSq;
  return std::sqrt(sq);
}

// The angle between the normals of a-b-c and b-a-d, in [0, pi].
inline double fillDihedralAngle(const DihedralParts& p) { return std::fabs(std::atan2(p.sine, p.cosine)); }
inline double fillDihedralAngle(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  return fillDihedralAngle(dihedralParts(a, b, c, d));
}

inline double universalEdgeTerm(double length, const DihedralParts& p) {
  return length * std::exp(5 * fillDihedralAngle(p));
}
inline double universalEdgeTerm(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  return universalEdgeTerm(distance(a, b), dihedralParts(a, b, c, d));
}

// A value never above universalEdgeTerm(length, p), without its atan2 and
// exp. The angle is at least 3x / (1 + 2 sqrt(1 + x^2)) for x = |tan| when
// the cosine is positive, at least pi - |tan| and pi / 2 when it is
// negative, pi / 2 when it is 0 (0 when both parts are, as atan2 answers).
// With y log2(e) = m + f, exp(y) = 2^m 2^f >= 2^m (1 + f ln 2). The last
// factor covers the rounding of both sides many times over.
inline double universalEdgeTermFloor(double length, const DihedralParts& p) {
  constexpr double kPi = 3.141592653589793, kHalfPi = 1.5707963267948966;
  double angle = 0;
  if (p.cosine > 0) {
    const double x = std::fabs(p.sine) / p.cosine;
    angle = 3 * x / (1 + 2 * std::sqrt(1 + x * x));
  } else if (p.cosine < 0) {
    angle = std::max(kHalfPi, kPi - std::fabs(p.sine) / -p.cosine);
  } else if (p.sine != 0) {
    angle = kHalfPi;
  }
  if (!(angle >= 0 && angle <= kPi)) return 0;
  // At most 5 pi log2(e) < 23: 2^m is exact as an integer.
  const double power = 5 * angle * 1.4426950408889634;
  const int whole = int(power);
  const double twoToWhole = double(1u << whole);
  const double floor = length * (twoToWhole * (1 + (power - whole) * 0.6931471805599453)) * (1 - 1e-12);
  return floor >= 0 ? floor : 0;
}

template <double (*Term)(const Vector3d&, const Vector3d&, const Vector3d&)>
struct TriangleTermOf {
  const Tessel* mesh;
  double operator()(VertId a, VertId b, VertId c) const {
    return Term(mesh->GetVertex(a), mesh->GetVertex(b), mesh->GetVertex(c));
  }
};
using CircumscribedMember = TriangleTermOf<&circumscribedTerm>;
using MinAreaMember = TriangleTermOf<&minAreaTerm>;
using MinTriAngleMember = TriangleTermOf<&minTriAngleTerm>;

struct UniversalEdgeMember {
  const Tessel* mesh;
  double operator()(VertId a, VertId b, VertId c, VertId d) const {
    return universalEdgeTerm(mesh->GetVertex(a), mesh->GetVertex(b), mesh->GetVertex(c), mesh->GetVertex(d));
  }
};

}  // namespace wold::alg::detail
