/*
 * Finds closest points by reducing each query to a simpler one: two triangles become edges against
 * faces, a segment against a triangle becomes its whole line with the result clamped, and a line
 * that misses the face is measured against the three edges. Each object computes once, on the
 * first GetSquared, and keeps the answer in squared_; the closest points and parameters are filled
 * in by that call. The formulas need unit direction vectors, and segment parameters run from
 * -extent to extent around the centre.
 */
#include "Tessel/geometry/Distance3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Tessel/geometry/VectorMath.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

namespace {

// Compared with a squared sine in the line-segment case, about 1e-4 radians, but with a plain sine
// in the line-triangle case, about 1e-8 radians.
constexpr double kParallel = 1e-8;
// A squared distance, so triangles within 1e-4 of each other count as touching.
constexpr double kTouching = 1e-8;
constexpr int kEdges[3][2] = {{2, 0}, {0, 1}, {1, 2}};

// Weights of an edge's ends at segment parameter s; a zero-length edge has
// no direction, so its single point splits evenly.
void edgeWeights(Vector3d& w, int i0, int i1, double s, double extent) {
  // With extent 2 and s = 1 the first end weighs 0.25 and the second 0.75; the third corner stays
  // at 0.
  const double w0 = extent > 0 ? 0.5 * (1 - s / extent) : 0.5;
  w = Vector3d();
  w[i0] = w0;
  w[i1] = 1 - w0;
}

}  // namespace

LineSegment3Distance::LineSegment3Distance(const Vector3d& lineOrigin, const Vector3d& lineDirection,
                                           const Segment3d& segment)
    : origin_(lineOrigin), direction_(lineDirection), segment_(segment) {}

double LineSegment3Distance::GetSquared() {
  if (squared_ >= 0) return squared_;
  const Vector3d& D = direction_;
  const Vector3d& E = segment_.direction;
  const double e = segment_.extent;
  const Vector3d diff = origin_ - segment_.center;
  const double a01 = -dot(D, E), b0 = dot(D, diff), det = std::abs(1 - a01 * a01);
  double s0, s1, q;
  if (det >= kParallel) {
    const double b1 = -dot(E, diff);
    // This is the unclamped segment parameter still multiplied by det, so it is compared with e *
    // det and divided only when it lies in range.
    s1 = a01 * b0 - b1;
    const double ed = e * det;
    if (s1 >= -ed && s1 <= ed) {
      s0 = (a01 * b1 - b0) / det;
      s1 /= det;
      q = s0 * (s0 + a01 * s1 + 2 * b0) + s1 * (a01 * s0 + s1 + 2 * b1);
    } else {
      // The segment's end is nearest, and s0 is then solved again for that fixed end. For a line
      // along x through (0,0,3) and a segment along y with centre (0,5,0) and extent 1, s1 = -5
      // becomes -1, q is -9 and the result 34 - 9 = 25.
      s1 = s1 > ed ? e : -e;
      s0 = -(a01 * s1 + b0);
      q = -s0 * s0 + s1 * (s1 + 2 * b1);
    }
  } else {
    // Nearly parallel: no segment point is clearly nearer than another, so the centre is taken.
    s1 = 0;
    s0 = -b0;
    q = -b0 * b0;
  }
  ClosestPointOnLine = origin_ + s0 * D;
  ClosestPointOnSegment = segment_.center + s1 * E;
  LineParameter = s0;
  SegmentParameter = s1;
  // Rounding can push the sum slightly below 0, which would also read as not yet computed on the
  // next call.
  squared_ = std::max(0.0, dot(diff, diff) + q);
  return squared_;
}

LineTriangle3Distance::LineTriangle3Distance(const Vector3d& lineOrigin, const Vector3d& lineDirection,
                                             const Triangle3d& triangle)
    : origin_(lineOrigin), direction_(lineDirection), triangle_(triangle) {}

double LineTriangle3Distance::GetSquared() {
  if (squared_ >= 0) return squared_;
  const Vector3d& D = direction_;
  const Vector3d e0 = triangle_[1] - triangle_[0], e1 = triangle_[2] - triangle_[0];
  const Vector3d n = cross(e0, e1).normalized();
  if (std::abs(dot(n, D)) > kParallel) {
    Vector3d U, V;
    // U and V span the plane across the line. Seen along D the line is a single point, so a 2x2
    // system gives its barycentric weights in the triangle.
    VectorMath::GenerateComplementBasis(U, V, D);
    const Vector3d diff = origin_ - triangle_[0];
    const double ue0 = dot(U, e0), ue1 = dot(U, e1), ud = dot(U, diff);
    const double ve0 = dot(V, e0), ve1 = dot(V, e1), vd = dot(V, diff);
    const double det = ue0 * ve1 - ue1 * ve0;
    const double b1 = (ve1 * ud - ue1 * vd) / det, b2 = (ue0 * vd - ve0 * ud) / det, b0 = 1 - b1 - b2;
    if (b0 >= 0 && b1 >= 0 && b2 >= 0) {
      LineParameter = b1 * dot(D, e0) + b2 * dot(D, e1) - dot(D, diff);
      ClosestPointOnLine = origin_ + LineParameter * D;
      ClosestPointOnTriangle = triangle_[0] + b1 * e0 + b2 * e1;
      TriangleBaryCoords = {b0, b1, b2};
      squared_ = 0;
      return squared_;
    }
  }
  // The line misses the triangle or runs parallel to its plane, and in both cases an edge holds a
  // closest point.
  double best = DBL_MAX;
  for (const auto& edge : kEdges) {
    const Segment3d segment(triangle_[edge[0]], triangle_[edge[1]]);
    LineSegment3Distance query(origin_, D, segment);
    const double d = query.GetSquared();
    // The negated test also passes over a NaN distance; on a tie the earlier edge stays.
    if (!(d < best)) continue;
    best = d;
    ClosestPointOnLine = query.ClosestPointOnLine;
    ClosestPointOnTriangle = query.ClosestPointOnSegment;
    LineParameter = query.LineParameter;
    edgeWeights(TriangleBaryCoords, edge[0], edge[1], query.SegmentParameter, segment.extent);
  }
  squared_ = best;
  return squared_;
}

SegmentTriangle3Distance::SegmentTriangle3Distance(const Segment3d& segment, const Triangle3d& triangle)
    : segment_(segment), triangle_(triangle) {}

double SegmentTriangle3Distance::GetSquared() {
  if (squared_ >= 0) return squared_;
  LineTriangle3Distance line(segment_.center, segment_.direction, triangle_);
  const double d = line.GetSquared();
  const double e = segment_.extent;
  SegmentParameter = line.LineParameter;
  if (SegmentParameter >= -e && SegmentParameter <= e) {
    ClosestPointOnSegment = line.ClosestPointOnLine;
    ClosestPointOnTriangle = line.ClosestPointOnTriangle;
    TriangleBaryCoords = line.TriangleBaryCoords;
    squared_ = d;
    return squared_;
  }
  // Distance to a convex triangle is convex along the line, so the best segment point is the end
  // nearer to the line's minimum: with e = 2, a parameter of 5 becomes 2.
  SegmentParameter = SegmentParameter > e ? e : -e;
  ClosestPointOnSegment = segment_.center + SegmentParameter * segment_.direction;
  squared_ = MeshUtils::TrianglePointSquaredDistance(triangle_[0], triangle_[1], triangle_[2], ClosestPointOnSegment,
                                                     ClosestPointOnTriangle, TriangleBaryCoords);
  return squared_;
}

TriangleTriangle3Distance::TriangleTriangle3Distance(const Triangle3d& triangle0, const Triangle3d& triangle1)
    : triangle0_(triangle0), triangle1_(triangle1) {}

double TriangleTriangle3Distance::GetSquared() {
  if (squared_ >= 0) return squared_;
  double best = DBL_MAX;
  // Edges of `edges` against the face of `face`; the edge side's outputs go
  // to (pointE, baryE), the face side's to (pointF, baryF).
  auto edgesAgainst = [&](const Triangle3d& edges, const Triangle3d& face, Vector3d& pointE, Vector3d& baryE,
                          Vector3d& pointF, Vector3d& baryF) {
    for (const auto& edge : kEdges) {
      const Segment3d segment(edges[edge[0]], edges[edge[1]]);
      SegmentTriangle3Distance query(segment, face);
      const double d = query.GetSquared();
      if (!(d < best)) continue;
      best = d;
      pointE = query.ClosestPointOnSegment;
      pointF = query.ClosestPointOnTriangle;
      edgeWeights(baryE, edge[0], edge[1], query.SegmentParameter, segment.extent);
      baryF = query.TriangleBaryCoords;
      if (d <= kTouching) {
        best = 0;
        return true;
      }
    }
    return false;
  };
  // Both passes share best, so the second replaces the outputs only with a strictly closer pair.
  // Swapping the output arguments keeps each result with its own triangle.
  if (!edgesAgainst(triangle0_, triangle1_, ClosestPoint0, BaryCoords0, ClosestPoint1, BaryCoords1))
    edgesAgainst(triangle1_, triangle0_, ClosestPoint1, BaryCoords1, ClosestPoint0, BaryCoords0);
  squared_ = best;
  return squared_;
}

}  // namespace wold
