/*
 * Builds the cost functions that hole filling and stitching use to choose among candidate
 * triangles, and totals such a cost over faces already in a mesh. Each factory fills in some
 * members of a metric and leaves the rest empty, which users take as no such term, or as plain
 * addition for the combining step. The functions look up vertex positions when called, whereas
 * values from a reference triangle are fixed when the metric is made.
 */
#include "Tessel/repair/AlgMetric.h"

#include <algorithm>
#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Circumcircle.h"
#include "Tessel/math/MathFunctions.h"
#include "Tessel/math/WoldAssert.h"
#include "Tessel/repair/HoleFillTerms.h"

namespace wold::alg {

namespace {

// A finite number, so totals holding a forbidden term can still be added and compared.
constexpr double P = kForbiddenFillCost;

double diameter(const Vector3d& a, const Vector3d& b, const Vector3d& c) { return detail::circumscribedTerm(a, b, c); }

double dihedralAngle(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  return detail::fillDihedralAngle(a, b, c, d);
}

// Corners of the face left of h (origin, destination, the third); false when
// h has no face there.
bool referenceTriangle(const Tessel& mesh, HEdgeId h, Vector3d& a, Vector3d& b, Vector3d& c) {
  if (!mesh.Valid(h) || !mesh.HELeft(h).isValid()) return false;
  a = mesh.HEOrgPos(h);
  b = mesh.HEDestPos(h);
  c = mesh.HEDestPos(mesh.HENext(h));
  return true;
}

// The zero vector when h has no face; each metric below meets that case in its own way.
Vector3d referenceNormal(const Tessel& mesh, HEdgeId h) {
  Vector3d a, b, c;
  if (!referenceTriangle(mesh, h, a, b, c)) return {};
  return cross(b - a, c - a).normalized();
}

}  // namespace

FillHoleMetric getCircumscribedMetric(const Tessel& mesh) {
  FillHoleMetric m;
  m.triangleMetric = detail::CircumscribedMember{&mesh};
  return m;
}

FillHoleMetric getPlaneFillMetric(const Tessel& mesh, HEdgeId h) {
  FillHoleMetric m;
  m.triangleMetric = [&mesh, N = referenceNormal(mesh, h)](VertId a, VertId b, VertId c) {
    const Vector3d A = mesh.GetVertex(a), B = mesh.GetVertex(b), C = mesh.GetVertex(c);
    // Forbids triangles that face away from the reference normal; one at a right angle to it still
    // passes. With a zero normal the product is 0, so nothing is forbidden here.
    if (dot(cross(B - A, C - A), N) < 0) return P;
    return diameter(A, B, C);
  };
  return m;
}

FillHoleMetric getPlaneNormalizedFillMetric(const Tessel& mesh, HEdgeId h) {
  FillHoleMetric m;
  m.triangleMetric = [&mesh, N = referenceNormal(mesh, h)](VertId a, VertId b, VertId c) {
    const Vector3d A = mesh.GetVertex(a), B = mesh.GetVertex(b), C = mesh.GetVertex(c);
    const Vector3d n = cross(B - A, C - A);
    const double nn = n.lengthSq(), nN = dot(n, N);
    // N has unit length, so nn > 4 nN^2 means a cosine below 1/2, a tilt of more than 60 degrees.
    // For a normal of length 2, nn is 4: at 60 degrees nN is 1 and 4 > 4 fails, so it passes; at
    // 70 degrees nN is about 0.68 and 4 > 1.87 forbids it. A zero reference normal forbids every
    // triangle.
    if (nn == 0 || nN < 0 || nn > 4 * nN * nN) return P;
    const double aspect = triangleAspectRatio(A, B, C);
    // Caps the ratio of a near-degenerate triangle before it enters the product.
    if (aspect > P) return P;
    return diameter(A, B, C) * aspect;
  };
  return m;
}

FillHoleMetric getComplexFillMetric(const Tessel& mesh, HEdgeId h) {
  double k = 1;
  Vector3d a, b, c;
  if (referenceTriangle(mesh, h, a, b, c)) {
    // Scales areas by the longest reference edge squared, so the cost does not depend on the
    // model's units. If that length is 0, k stays 1 and the division is avoided.
    const double L = std::max({distanceSq(a, b), distanceSq(b, c), distanceSq(c, a)});
    if (L > 0) k = 1 / L;
  }
  FillHoleMetric m;
  m.triangleMetric = [&mesh, k](VertId x, VertId y, VertId z) {
    const Vector3d A = mesh.GetVertex(x), B = mesh.GetVertex(y), C = mesh.GetVertex(z);
    const double aspect = triangleAspectRatio(A, B, C);
    if (aspect > P) return P;
    // The cross product's length is twice the area. With a 3-4-5 reference triangle k is 1/25, and
    // a candidate of the same size adds 100 * 12 / 25 = 48 to its aspect ratio.
    return aspect + 100 * cross(B - A, C - A).length() * k;
  };
  m.edgeMetric = [&mesh](VertId x, VertId y, VertId z, VertId w) {
    const Vector3d A = mesh.GetVertex(x), B = mesh.GetVertex(y), C = mesh.GetVertex(z), D = mesh.GetVertex(w);
    // The factor orders make both normals point the same way when the two triangles lie flat side
    // by side, so a cosine of 1 means no bend.
    const Vector3d w1 = cross(C - A, B - A), w2 = cross(B - A, D - A);
    const double lengths = w1.length() * w2.length();
    // A triangle without area has no normal, and the cosine would divide by 0.
    if (lengths == 0) return P;
    const double cosine = dot(w1, w2) / lengths;
    // A full fold would make the divisor 1 + cosine zero.
    if (cosine <= -1) return P;
    // This is the squared tangent of half the bend, and its fourth power punishes sharp bends
    // steeply: 60 degrees cost 1/81, 90 degrees 1 and 120 degrees 81.
    const double t = (1 - cosine) / (1 + cosine);
    return t * t * t * t;
  };
  return m;
}

FillHoleMetric getComplexStitchMetric(const Tessel& mesh) {
  FillHoleMetric m;
  m.triangleMetric = [&mesh](VertId a, VertId b, VertId c) {
    // An aspect ratio of 1 costs nothing and one of 3 costs 0.02, so shape decides mainly between
    // strips that bend alike.
    return (triangleAspectRatio(mesh.GetVertex(a), mesh.GetVertex(b), mesh.GetVertex(c)) - 1) * 0.01;
  };
  m.edgeMetric = [&mesh](VertId a, VertId b, VertId c, VertId d) {
    const Vector3d A = mesh.GetVertex(a), B = mesh.GetVertex(b), C = mesh.GetVertex(c), D = mesh.GetVertex(d);
    const Vector3d u1 = cross(C - A, B - A).normalized(), u2 = cross(B - A, D - A).normalized();
    // A flat joint costs 0, a bend of 60 degrees 5000 and one of 90 degrees 10000, far above the
    // usual triangle terms.
    return (1 - dot(u1, u2)) * 10000;
  };
  return m;
}

FillHoleMetric getEdgeLengthFillMetric(const Tessel& mesh) {
  FillHoleMetric m;
  // Only the shared edge counts; the opposite corners are ignored, so the total is a sum of edge
  // lengths.
  m.edgeMetric = [&mesh](VertId a, VertId b, VertId, VertId) { return distance(mesh.GetVertex(a), mesh.GetVertex(b)); };
  return m;
}

FillHoleMetric getEdgeLengthStitchMetric(const Tessel& mesh) {
  FillHoleMetric m;
  // Measures just the side between the first and third corner, so the caller's corner order
  // decides which edge is paid for.
  m.triangleMetric = [&mesh](VertId a, VertId, VertId c) { return distance(mesh.GetVertex(a), mesh.GetVertex(c)); };
  return m;
}

FillHoleMetric getParallelPlaneFillMetric(const Tessel&, HEdgeId, const Plane3d*) {
  assertFailedMessage("false", "AlgMetric.cpp", 238, "not implemented");
  FillHoleMetric m;
  m.edgeMetric = [](VertId, VertId, VertId, VertId) { return 0.0; };
  return m;
}

FillHoleMetric getMaxDihedralAngleMetric(const Tessel& mesh) {
  FillHoleMetric m;
  m.edgeMetric = [&mesh](VertId a, VertId b, VertId c, VertId d) {
    return dihedralAngle(mesh.GetVertex(a), mesh.GetVertex(b), mesh.GetVertex(c), mesh.GetVertex(d));
  };
  // Keeps the worst angle instead of a sum: terms 0.2, 0.9 and 0.5 total 0.9.
  m.combineMetric = [](double total, double term) { return std::max(total, term); };
  return m;
}

FillHoleMetric getUniversalMetric(const Tessel& mesh) {
  // Starts from the circumscribed triangle cost and adds an edge cost; with no combining member
  // the two are summed.
  FillHoleMetric m = getCircumscribedMetric(mesh);
  m.edgeMetric = detail::UniversalEdgeMember{&mesh};
  return m;
}

FillHoleMetric getMinTriAngleMetric(const Tessel& mesh) {
  FillHoleMetric m;
  m.triangleMetric = detail::MinTriAngleMember{&mesh};
  return m;
}

FillHoleMetric getMinAreaMetric(const Tessel& mesh) {
  FillHoleMetric m;
  m.triangleMetric = detail::MinAreaMember{&mesh};
  return m;
}

double calcCombinedFillMetric(const Tessel& mesh, const FaceBitSet& faces, const FillHoleMetric& metric) {
  const auto combine = [&metric](double total, double term) {
    return metric.combineMetric ? metric.combineMetric(total, term) : total + term;
  };
  double total = 0;
  for (FaceId f : faces) {
    const Index<VertId, 3> c = mesh.GetFaceVerts(f);
    if (metric.triangleMetric) total = combine(total, metric.triangleMetric(c[0], c[1], c[2]));
    if (!metric.edgeMetric || !mesh.Valid(f)) continue;
    for (HEdgeId e : mesh.HETriangleEdges(f)) {
      const FaceId g = mesh.HERight(e);
      // Skips mesh boundary edges, and inside the set leaves the edge to the larger id: between
      // faces 4 and 7 it is passed over at 4 and counted at 7. Without this, shared edges would
      // count twice.
      if (!g.isValid() || (faces.test(g) && g > f)) continue;
      // The two ring neighbours of e around its origin lead to the corners opposite the edge,
      // first that of f, then that of g, as the edge member expects.
      total = combine(total, metric.edgeMetric(mesh.HEOrg(e), mesh.HEDest(e), mesh.HEDest(mesh.HENextOneRing(e)),
                                               mesh.HEDest(mesh.HEPrevOneRing(e))));
    }
  }
  return total;
}

}  // namespace wold::alg
