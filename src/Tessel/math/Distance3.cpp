/*
 * Finds nearest points between lines, segments, triangles and single points, with each query built
 * on a simpler one. Triangle pairs are split into edges against faces, a segment is first treated
 * as its whole line, and a line that misses a triangle's inside is measured against the edges.
 * Segment ends that fall outside the line's answer go to the point query. The query objects fill
 * their public outputs on the first GetSquared, so those outputs mean nothing before that call.
 */
#include "Tessel/math/Distance3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Tessel/math/VectorMath.h"

namespace wold {

namespace {

// Compared with the squared sine of the angle between a line and a segment, and with the absolute
// cosine between a line and a triangle's normal.
constexpr double kParallel = 1e-8;
// A squared distance, so it corresponds to a length of 1e-4.
constexpr double kTouching = 1e-8;
// Corner pairs of the three edges. The order also settles ties, because the loops replace their
// best result only on a strictly smaller distance.
constexpr int kEdges[3][2] = {{2, 0}, {0, 1}, {1, 2}};

// Weights of an edge's ends at segment parameter s; a zero-length edge has
// no direction, so its single point splits evenly.
void edgeWeights(Vector3d& w, int i0, int i1, double s, double extent) {
  // s runs from -extent at corner i0 to extent at corner i1. With extent 2 and s = 1, w0 = 0.5 *
  // (1 - 0.5) = 0.25 and the other end gets 0.75.
  const double w0 = extent > 0 ? 0.5 * (1 - s / extent) : 0.5;
  w = Vector3d();
  w[i0] = w0;
  w[i1] = 1 - w0;
}

// Nearest point of the segment from p0 to p1 at parameter u in [0, 1].
double segmentPointSquaredDistance(const Vector3d& p0, const Vector3d& p1, const Vector3d& p, double& u) {
  const Vector3d e = p1 - p0;
  const double len = dot(e, e);
  u = len > 0 ? std::clamp(dot(p - p0, e) / len, 0.0, 1.0) : 0.0;
  return distanceSq(p0 + u * e, p);
}

// Collinear corners: the region method would divide by a zero determinant.
double degenerateTriangleSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& p,
                                         Vector3d& closest, Vector3d& weights) {
  double u;
  double best = segmentPointSquaredDistance(a, b, p, u);
  closest = lerp(a, b, u);
  weights = {1 - u, u, 0};
  if (const double d = segmentPointSquaredDistance(b, c, p, u); d < best) {
    best = d;
    closest = lerp(b, c, u);
    weights = {0, 1 - u, u};
  }
  if (const double d = segmentPointSquaredDistance(c, a, p, u); d < best) {
    best = d;
    closest = lerp(c, a, u);
    // This edge starts at c, so 1 - u belongs to c and u to a.
    weights = {u, 0, 1 - u};
  }
  return best;
}

}  // namespace

// Minimises the squared distance over the triangle's parameters (s, t) region
// by region: the interior, the three edges and the three corners.
double trianglePointSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& p,
                                    Vector3d& closest, Vector3d& weights) {
  const Vector3d e0 = b - a, e1 = c - a, d = a - p;
  const double a00 = dot(e0, e0), a01 = dot(e0, e1), a11 = dot(e1, e1);
  const double b0 = dot(e0, d), b1 = dot(e1, d), c0 = dot(d, d);
  // In exact arithmetic this is the squared length of cross(e0, e1), which is zero for collinear
  // corners. The negated test below also sends a NaN to the edge method.
  const double det = std::abs(a00 * a11 - a01 * a01);
  if (!(det > 0)) return degenerateTriangleSquaredDistance(a, b, c, p, closest, weights);

  // Both values are still multiplied by det, so the region can be chosen by comparing with 0 and
  // det before anything is divided. For corners (0,0,0), (1,0,0), (0,1,0) and p = (0.25, 0.25, 1),
  // det = 1 and s = t = 0.25, which is inside, with a squared distance of 1.
  double s = a01 * b1 - a11 * b0;
  double t = a01 * b0 - a00 * b1;
  // Squared length of the edge from b to c, the divisor for positions along it.
  const double denom = a00 - 2 * a01 + a11;
  auto q = [&] { return s * (a00 * s + a01 * t + 2 * b0) + t * (a01 * s + a11 * t + 2 * b1) + c0; };
  // Along the edge from a where `other` is 0: x in [0, 1] minimises
  // axx x^2 + 2 bx x + c0 (x = s, axx = a00, bx = b0 on the edge to b;
  // x = t, axx = a11, bx = b1 on the edge to c).
  auto alongEdge = [&](double& x, double& other, double axx, double bx) {
    other = 0;
    if (bx >= 0) {
      x = 0;
      return c0;
    }
    // The free minimum -bx / axx lies at or past the far corner, so x stops at 1. Otherwise axx *
    // x equals -bx and the polynomial shortens to bx * x + c0: axx = 4 and bx = -1 give x = 0.25
    // and c0 - 0.25.
    if (axx <= -bx) {
      x = 1;
      return axx + 2 * bx + c0;
    }
    x = -bx / axx;
    return bx * x + c0;
  };
  // Beyond the edge s + t = 1 with y < 0 (y = t when x = s and the other
  // way round): the edge x + y = 1 near corner x = 1, or the edge x = 0.
  auto beyondOppositeEdge = [&](double& x, double& y, double axx, double bx, double ayy, double by) {
    // Half the slopes of the squared distance in x and in y at the corner y = 1. If u1 is larger,
    // moving from that corner along x + y = 1 lowers the distance, and the minimum lies at x = (u1
    // - u0) / denom, capped at 1.
    const double u0 = a01 + bx, u1 = ayy + by;
    if (u1 > u0) {
      const double n = u1 - u0;
      if (n >= denom) {
        x = 1;
        y = 0;
        return axx + 2 * bx + c0;
      }
      x = n / denom;
      y = 1 - x;
      return q();
    }
    x = 0;
    // The distance does not grow towards y = 1, so that corner is nearest on the edge x = 0.
    // Otherwise the minimum is further down the edge.
    if (u1 <= 0) {
      y = 1;
      return ayy + 2 * by + c0;
    }
    return alongEdge(y, x, ayy, by);
  };

  double value;
  if (s + t <= det) {
    // When both parameters are negative, two edges meet at corner a. A negative b0 means the
    // distance falls along the edge to b, so that edge is used; otherwise the edge to c is.
    if (s < 0 && !(t < 0 && b0 < 0)) {
      value = alongEdge(t, s, a11, b1);
    } else if (s < 0 || t < 0) {
      value = alongEdge(s, t, a00, b0);
    } else {
      const double inv = 1 / det;
      s *= inv;
      t *= inv;
      value = q();
    }
  } else if (s < 0) {
    value = beyondOppositeEdge(s, t, a00, b0, a11, b1);
  } else if (t < 0) {
    value = beyondOppositeEdge(t, s, a11, b1, a00, b0);
  } else {
    // Here the minimum lies past the edge from b to c but beyond neither other edge, so only that
    // edge and its two ends remain. n / denom is the position measured from c.
    const double n = a11 + b1 - a01 - b0;
    if (n <= 0) {
      s = 0;
      t = 1;
      value = a11 + 2 * b1 + c0;
    } else if (n >= denom) {
      s = 1;
      t = 0;
      value = a00 + 2 * b0 + c0;
    } else {
      s = n / denom;
      t = 1 - s;
      value = q();
    }
  }

  closest = a + s * e0 + t * e1;
  weights = {1 - s - t, s, t};
  // The polynomial can round to slightly below zero when p lies on the triangle.
  return value < 0 ? 0 : value;
}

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
    // s1 is still multiplied by det, so it is compared with e * det and divided only when it falls
    // within the segment.
    s1 = a01 * b0 - b1;
    const double ed = e * det;
    if (s1 >= -ed && s1 <= ed) {
      s0 = (a01 * b1 - b0) / det;
      s1 /= det;
      q = s0 * (s0 + a01 * s1 + 2 * b0) + s1 * (a01 * s0 + s1 + 2 * b1);
    } else {
      // The segment parameter is fixed at the nearer end, and s0 is then the best line position
      // for that end. If the line passes 3 from the centre of a perpendicular segment with extent
      // 1, pointing at it, the result is 9 - 5 = 4.
      s1 = s1 > ed ? e : -e;
      s0 = -(a01 * s1 + b0);
      q = -s0 * s0 + s1 * (s1 + 2 * b1);
    }
  } else {
    // For nearly parallel directions the distance hardly changes along the segment, so its centre
    // is taken and no division by det is needed.
    s1 = 0;
    s0 = -b0;
    q = -b0 * b0;
  }
  ClosestPointOnLine = origin_ + s0 * D;
  ClosestPointOnSegment = segment_.center + s1 * E;
  LineParameter = s0;
  SegmentParameter = s1;
  // The clamp removes negative rounding and also keeps the cached value distinct from the -1 that
  // marks an uncomputed query.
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
    // Projection onto U and V, which lie across D, shrinks the line to a point. The 2x2 system
    // then finds the weights of the place where the line crosses the triangle's plane.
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
  // Reached when the line misses the triangle or runs nearly parallel to its plane. A nearest
  // point can then be found on the edges.
  double best = DBL_MAX;
  for (const auto& edge : kEdges) {
    const Segment3d segment(triangle_[edge[0]], triangle_[edge[1]]);
    LineSegment3Distance query(origin_, D, segment);
    const double d = query.GetSquared();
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
  // The distance from a point on the line to the triangle is convex in the line parameter. If the
  // best parameter lies outside the segment, the nearer end is therefore the best segment point:
  // with e = 1, a parameter of 3 becomes 1.
  SegmentParameter = SegmentParameter > e ? e : -e;
  ClosestPointOnSegment = segment_.center + SegmentParameter * segment_.direction;
  squared_ = trianglePointSquaredDistance(triangle_[0], triangle_[1], triangle_[2], ClosestPointOnSegment,
                                                     ClosestPointOnTriangle, TriangleBaryCoords);
  return squared_;
}

TriangleTriangle3Distance::TriangleTriangle3Distance(const Triangle3d& triangle0, const Triangle3d& triangle1)
    : triangle0_(triangle0), triangle1_(triangle1) {}

double TriangleTriangle3Distance::GetSquared() {
  if (squared_ >= 0) return squared_;
  // Shared by both passes, so the second replaces the outputs of the first only with a strictly
  // closer pair.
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
      // Only the distance is set to 0. The two stored points remain as found and can still differ
      // slightly.
      if (d <= kTouching) {
        best = 0;
        return true;
      }
    }
    return false;
  };
  // Triangles and outputs are swapped together, so ClosestPoint0 and BaryCoords0 describe
  // triangle0_ in both passes.
  if (!edgesAgainst(triangle0_, triangle1_, ClosestPoint0, BaryCoords0, ClosestPoint1, BaryCoords1))
    edgesAgainst(triangle1_, triangle0_, ClosestPoint1, BaryCoords1, ClosestPoint0, BaryCoords0);
  squared_ = best;
  return squared_;
}

}  // namespace wold
