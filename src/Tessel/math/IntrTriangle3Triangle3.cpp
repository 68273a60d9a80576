/*
 * Decides whether two triangles in space meet, and computes the point, segment or polygon they
 * share. Test and Intersects look for a separating axis and touch no members. Find instead sorts
 * the corners of one triangle by their side of the other's plane, which reduces the problem to a
 * point, a segment or a triangle against a triangle in that plane. The planar queries run on
 * coordinates with one axis dropped, and their results are lifted back onto the plane. The helpers
 * store a hit directly in the public result fields, and Find itself writes only the empty result.
 */
#include "Tessel/math/IntrTriangle3Triangle3.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "Tessel/math/IntrSegment2Triangle2.h"
#include "Tessel/math/IntrTriangle2Triangle2.h"
#include "Tessel/math/Query2d.h"
#include "Tessel/math/Segment.h"
#include "Tessel/math/VectorMath.h"
#include "Tessel/math/WoldAssert.h"

namespace wold {

namespace {

constexpr double kZeroTolerance = 1e-8;
constexpr double kParallelTolerance = 1e-8;

// The axis of the normal's largest component, ties to the earlier axis;
// dropping it is a one-to-one map of the plane.
int dominantAxis(const Vector3d& n) {
  const double ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
  if (az > std::max(ax, ay)) return 2;
  return ay > ax ? 1 : 0;
}

Vector2d project(const Vector3d& p, int axis) {
  if (axis == 0) return {p.y, p.z};
  if (axis == 1) return {p.x, p.z};
  return {p.x, p.y};
}

// Solves the plane equation for the dropped coordinate.
Vector3d lift(const Vector2d& q, int axis, const Plane3d& plane) {
  // Points of the plane satisfy dot(n, x) = d. The divisor is the component chosen by
  // dominantAxis, so it is nonzero for any nonzero normal and as large as the normal allows, which
  // limits rounding error. With n = (0, 0.6, 0.8), d = 4 and axis 2, q = (5, 4) gives z = (4 -
  // 2.4) / 0.8 = 2.
  const Vector3d& n = plane.normal;
  if (axis == 0) return {(plane.d - n.y * q.x - n.z * q.y) / n.x, q.x, q.y};
  if (axis == 1) return {q.x, (plane.d - n.x * q.x - n.z * q.y) / n.y, q.y};
  return {q.x, q.y, (plane.d - n.x * q.x - n.y * q.y) / n.z};
}

Triangle2d project(const Triangle3d& t, int axis) {
  return {project(t[0], axis), project(t[1], axis), project(t[2], axis)};
}

// Projection can reverse the winding, since it ignores the normal's sign and axis 1 maps to (x,
// z), a mirrored order. Swapping two corners restores the order that the planar clipper requires;
// a zero-area triangle is left as it is.
Triangle2d counterClockwise(Triangle2d t) {
  const Vector2d a = t.V[1] - t.V[0], b = t.V[2] - t.V[0];
  if (a.x * b.y - a.y * b.x < 0) std::swap(t.V[1], t.V[2]);
  return t;
}

void edges(const Triangle3d& t, Vector3d e[3]) {
  e[0] = t[1] - t[0];
  e[1] = t[2] - t[1];
  e[2] = t[0] - t[2];
}

bool separatedOn(const Triangle3d& a, const Triangle3d& b, const Vector3d& axis) {
  double minA, maxA, minB, maxB;
  IntrTriangle3Triangle3::ProjectOntoAxis(a, axis, minA, maxA);
  IntrTriangle3Triangle3::ProjectOntoAxis(b, axis, minB, maxB);
  // The strict comparisons let intervals that share just an end value count as touching, not
  // separated. A zero axis projects everything to 0 and so separates nothing.
  return maxA < minB || minA > maxB;
}

// b's corners all beyond one side of a's plane (through a0 with normal n).
bool separatedByPlane(const Vector3d& n, const Vector3d& a0, const Triangle3d& b) {
  double min, max;
  IntrTriangle3Triangle3::ProjectOntoAxis(b, n, min, max);
  // All of a projects to this one value along its own normal, so a single number replaces its
  // interval.
  const double d = dot(n, a0);
  return d < min || d > max;
}

// Point where the edge from corner i to corner j meets the plane. The two distances must differ in
// sign, which keeps the divisor nonzero; distances 2 and -1 put the point 2/3 of the way from i to
// j.
Vector3d crossing(const Triangle3d& t, const Vector3d& dist, int i, int j) {
  return t[i] + (dist[i] / (dist[i] - dist[j])) * (t[j] - t[i]);
}

}  // namespace

IntrTriangle3Triangle3::IntrTriangle3Triangle3(const Triangle3d& triangle0, const Triangle3d& triangle1)
    : triangle0_(triangle0), triangle1_(triangle1) {}

bool IntrTriangle3Triangle3::Test() const { return Intersects(triangle0_, triangle1_); }

bool IntrTriangle3Triangle3::Intersects(const Triangle3d& a, const Triangle3d& b) {
  Vector3d ea[3], eb[3];
  edges(a, ea);
  const Vector3d na = cross(ea[0], ea[1]).normalized();
  if (separatedByPlane(na, a[0], b)) return false;
  edges(b, eb);
  const Vector3d nb = cross(eb[0], eb[1]).normalized();
  const Vector3d c = cross(na, nb);
  // For unit normals dot(c, c) is the squared sine of the angle between the planes, so planes
  // within about 1e-4 radians count as parallel. Otherwise the candidates are both normals and the
  // nine cross products of edge pairs.
  if (dot(c, c) >= kParallelTolerance) {
    if (separatedByPlane(nb, b[0], a)) return false;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        if (separatedOn(a, b, cross(ea[i], eb[j]).normalized())) return false;
  } else {
    // Between parallel planes those cross products all point along the shared normal and say
    // nothing about positions within the plane. The in-plane normals of the six edges take their
    // place; the offset between the planes was already checked with na.
    for (int i = 0; i < 3; ++i)
      if (separatedOn(a, b, cross(na, ea[i]).normalized())) return false;
    for (int j = 0; j < 3; ++j)
      if (separatedOn(a, b, cross(nb, eb[j]).normalized())) return false;
  }
  return true;
}

void IntrTriangle3Triangle3::ProjectOntoAxis(const Triangle3d& triangle, const Vector3d& axis, double& min,
                                             double& max) {
  min = max = dot(axis, triangle[0]);
  for (int i = 1; i < 3; ++i) {
    const double d = dot(axis, triangle[i]);
    if (d < min)
      min = d;
    else if (d > max)
      max = d;
  }
}

void IntrTriangle3Triangle3::TrianglePlaneRelations(const Triangle3d& triangle, const Plane3d& plane,
                                                    Vector3d& distance, Vector3i& sign, int& positive,
                                                    int& negative, int& zero) {
  for (int i = 0; i < 3; ++i) distance[i] = plane.distance(triangle[i]);
  classifyDistances(distance, sign, positive, negative, zero, kZeroTolerance);
}

bool IntrTriangle3Triangle3::Find() {
  if (Status != IntersectionResult::NotComputed) return Status == IntersectionResult::Intersects;
  // The set is symmetric, so the computation runs in the plane of the
  // triangle with the larger area. A sliver that a line meets along its whole
  // width makes the planar segment query throw; the other plane then serves.
  const Triangle3d* first = &triangle0_;
  const Triangle3d* second = &triangle1_;
  // Equal areas keep triangle 0 first, as the comparison is strict. If even the larger area is
  // zero there is no plane to work in, and the result is empty.
  if (triangle1_.areaVector().lengthSq() > triangle0_.areaVector().lengthSq()) std::swap(first, second);
  bool found = false;
  if (first->areaVector().lengthSq() > 0) {
    try {
      found = findInPlaneOf(*first, *second);
    } catch (const std::runtime_error&) {
      if (second->areaVector().lengthSq() > 0) {
        try {
          found = findInPlaneOf(*second, *first);
        } catch (const std::runtime_error&) {
          found = false;
        }
      }
    }
  }
  // A contact may already have been stored before a later edge query threw, so an unsuccessful run
  // overwrites these fields explicitly. Points and Polygon keep their old contents, which Quantity
  // = 0 marks as unused.
  if (!found) {
    Quantity = 0;
    Type = IntersectionType::Empty;
    Status = IntersectionResult::NoIntersection;
  }
  return found;
}

bool IntrTriangle3Triangle3::findInPlaneOf(const Triangle3d& p, const Triangle3d& q) {
  const Plane3d plane(p.areaVector(), p[0]);
  Vector3d dist;
  Vector3i sign;
  int positive, negative, zero;
  TrianglePlaneRelations(q, plane, dist, sign, positive, negative, zero);
  if (positive == 3 || negative == 3) return false;
  // Clipping drops overlaps without area, so triangles that share only border points need the
  // second query.
  if (zero == 3) return getCoplanarIntersection(plane, p, q) || findCoplanarContact(plane, p, q);
  if (positive == 0 || negative == 0) {
    // q touches the plane from one side, with an edge or a corner.
    if (zero == 2) {
      // off is the one corner away from the plane; the other two span the edge lying in it.
      const int off = sign[0] != 0 ? 0 : (sign[1] != 0 ? 1 : 2);
      return intersectsSegment(plane, p, q[(off + 1) % 3], q[(off + 2) % 3]);
    }
    const int on = sign[0] == 0 ? 0 : (sign[1] == 0 ? 1 : 2);
    return containsPoint(p, plane, q[on]);
  }
  // q crosses the plane: its section is a segment of p's plane.
  if (zero == 0) {
    // With no corner on the plane, one corner stands alone against two, and the section joins the
    // cuts on its two edges. Signs (1, -1, 1) give lone = 1, and the cuts lie on the edges from
    // corner 1 to corners 2 and 0.
    const int lone = sign[0] == sign[1] ? 2 : (sign[0] == sign[2] ? 1 : 0);
    return intersectsSegment(plane, p, crossing(q, dist, lone, (lone + 1) % 3),
                             crossing(q, dist, lone, (lone + 2) % 3));
  }
  // One corner lies on the plane and the other two on opposite sides, so the section runs from
  // that corner to the cut on the opposite edge.
  const int on = sign[0] == 0 ? 0 : (sign[1] == 0 ? 1 : 2);
  return intersectsSegment(plane, p, q[on], crossing(q, dist, (on + 1) % 3, (on + 2) % 3));
}

// Coplanar triangles whose interiors do not overlap meet, if at all, in a
// convex part of q's border: a segment of one edge or a single point.
bool IntrTriangle3Triangle3::findCoplanarContact(const Plane3d& plane, const Triangle3d& p, const Triangle3d& q) {
  bool found = false;
  Vector3d point;
  for (int i = 0; i < 3; ++i) {
    if (!intersectsSegment(plane, p, q[i], q[(i + 1) % 3])) continue;
    // A point does not end the search: when an edge of q lies along p, a neighbouring edge tested
    // earlier may meet p only at the shared corner, and the segment appears later.
    if (Type == IntersectionType::Segment) return true;
    found = true;
    point = Points[0];
  }
  if (found) {
    Type = IntersectionType::Point;
    Quantity = 1;
    Points[0] = point;
  }
  return found;
}

bool IntrTriangle3Triangle3::containsPoint(const Triangle3d& triangle, const Plane3d& plane, const Vector3d& point) {
  Vector3d u, v;
  VectorMath::GenerateComplementBasis(u, v, plane.normal);
  const auto local = [&](const Vector3d& x) {
    const Vector3d r = x - triangle[0];
    return Vector2d(dot(r, u), dot(r, v));
  };
  // Coordinates are measured from corner 0, which is why it appears as the literal (0, 0). Only a
  // positive side value rejects the point, and the stored result is the point passed in, not a
  // copy rebuilt from u and v.
  const Query2d query({Vector2d(0, 0), local(triangle[1]), local(triangle[2])});
  if (query.TriangleSide(local(point), 0, 1, 2) > 0) return false;
  Status = IntersectionResult::Intersects;
  Type = IntersectionType::Point;
  Quantity = 1;
  Points[0] = point;
  return true;
}

bool IntrTriangle3Triangle3::intersectsSegment(const Plane3d& plane, const Triangle3d& triangle,
                                               const Vector3d& end0, const Vector3d& end1) {
  const int axis = dominantAxis(plane.normal);
  const Vector2d a = project(end0, axis), b = project(end1, axis);
  // Ends that meet in the projection leave the segment query no direction.
  if (a == b) return containsPoint(triangle, plane, end0);
  IntrSegment2Triangle2 calc(Segment2d(a, b), project(triangle, axis));
  if (!calc.Find()) return false;
  Status = IntersectionResult::Intersects;
  if (calc.Type == IntersectionType::Segment) {
    Type = IntersectionType::Segment;
    Quantity = 2;
    // Lifting puts both ends on the plane itself, so an input end that was off it by less than the
    // tolerance may move slightly.
    Points[0] = lift(calc.Point0, axis, plane);
    Points[1] = lift(calc.Point1, axis, plane);
  } else {
    WOLD_ASSERT(calc.Type == IntersectionType::Point);
    Type = IntersectionType::Point;
    Quantity = 1;
    Points[0] = lift(calc.Point0, axis, plane);
  }
  return true;
}

bool IntrTriangle3Triangle3::getCoplanarIntersection(const Plane3d& plane, const Triangle3d& tri0,
                                                     const Triangle3d& tri1) {
  const int axis = dominantAxis(plane.normal);
  IntrTriangle2Triangle2 calc(counterClockwise(project(tri0, axis)), counterClockwise(project(tri1, axis)));
  if (!calc.Find()) return false;
  Quantity = calc.Quantity;
  // Clearing first keeps the size of Polygon equal to Quantity. The corners run counter-clockwise
  // in the projection, so in space their order may be opposite to plane.normal.
  Polygon.clear();
  for (int i = 0; i < calc.Quantity; ++i) Polygon.push_back(lift(calc.Points[i], axis, plane));
  Status = IntersectionResult::Intersects;
  // A successful clip leaves at least three points, since each cut yields two crossings and at
  // least one kept corner, so the type needs no case distinction.
  Type = IntersectionType::Polygon;
  return true;
}

}  // namespace wold
