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
inline DihedralParts dihedralParts(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  const Vector3d w1 = cross(c - a, b - a), w2 = cross(b - a, d - a);
  return {dihedralSinFromNormals(w1, w2, b - a), dot(w1, w2)};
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
// exp: the angle is at least 3x / (1 + 2 sqrt(1 + x^2)) for x = |tan| when
// the cosine is positive and at least 1.5 when it is not (0 when both parts
// are 0, as atan2 answers), and exp(y) is at least 1 + y + y^2/2 + y^3/6.
// The last factor covers the rounding of both sides many times over.
inline double universalEdgeTermFloor(double length, const DihedralParts& p) {
  double angle = 0;
  if (p.cosine > 0) {
    const double x = std::fabs(p.sine) / p.cosine;
    angle = 3 * x / (1 + 2 * std::sqrt(1 + x * x));
  } else if (p.sine != 0 || p.cosine < 0) {
    angle = 1.5;
  }
  if (!(angle >= 0)) angle = 0;
  const double y = 5 * angle;
  const double floor = length * (1 + y * (1 + y * (0.5 + y / 6))) * (1 - 1e-12);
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
