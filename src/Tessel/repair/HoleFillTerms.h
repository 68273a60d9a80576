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

// The angle between the normals of a-b-c and b-a-d, in [0, pi].
inline double fillDihedralAngle(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  const Vector3d w1 = cross(c - a, b - a), w2 = cross(b - a, d - a);
  return std::fabs(std::atan2(dihedralSinFromNormals(w1, w2, b - a), dot(w1, w2)));
}

// Never below the edge's length: the exponent is not negative.
inline double universalEdgeTerm(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  return distance(a, b) * std::exp(5 * fillDihedralAngle(a, b, c, d));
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
