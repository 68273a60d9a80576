/*
 * Clips a 2-D line or segment to a triangle. Both query classes share one routine, which
 * classifies the corners by side, turns the crossings into a parameter interval and overlaps it
 * with the allowed range. They differ only in that range: practically unbounded for a line, the
 * half length either way for a segment. Status caches the outcome, so the outputs are valid only
 * after Find, and a setter makes the next Find compute again.
 */
#include "Tessel/math/IntrLine2Triangle2.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "Tessel/math/Intersector1.h"
#include "Tessel/math/IntrSegment2Triangle2.h"
#include "Tessel/math/VectorMath.h"

namespace wold {

namespace {

// Used both for the direction's deviation from unit length and for a corner's distance from the
// line.
constexpr double kZeroTolerance = 1e-8;

// Carries the outcome from findLinear to storeLinear; only the first quantity entries of the
// arrays are meaningful.
struct LinearResult {
  int quantity = 0;
  IntersectionType type = IntersectionType::Empty;
  Vector2d point[2];
  double param[2] = {0, 0};
};

// The part of the line origin + t direction with t in [lo, hi] inside the
// triangle; false for a direction that is not unit.
bool findLinear(const Vector2d& origin, const Vector2d& direction, const Triangle2d& triangle, double lo, double hi,
                LinearResult& r) {
  if (std::abs(direction.length() - 1) > kZeroTolerance) return false;
  Vector3d dist;
  Vector3i sign;
  int positive, negative, zero;
  IntrLine2Triangle2::TriangleLineRelations(origin, direction, triangle, dist, sign, positive, negative, zero);
  // All corners lie strictly on one side, so the line misses. This exit must come before
  // GetInterval, which throws when it finds no crossing.
  if (positive == 3 || negative == 3) {
    r.quantity = 0;
    r.type = IntersectionType::Empty;
    return true;
  }
  Vector2d param;
  IntrLine2Triangle2::GetInterval(origin, direction, triangle, dist, sign, param);
  // Both intervals use distance along the unit direction from origin. A triangle interval of [1,
  // 5] and a segment range of [-2, 2] leave [1, 2], while touching at one value gives a Point.
  Intersector1 overlap(param.x, param.y, lo, hi);
  overlap.Find();
  r.quantity = overlap.GetCount();
  if (r.quantity == 2) {
    r.type = IntersectionType::Segment;
    for (int k = 0; k < 2; ++k) {
      r.param[k] = overlap.GetIntersection(k);
      r.point[k] = origin + r.param[k] * direction;
    }
  } else if (r.quantity == 1) {
    r.type = IntersectionType::Point;
    r.param[0] = overlap.GetIntersection(0);
    r.point[0] = origin + r.param[0] * direction;
  } else {
    r.type = IntersectionType::Empty;
  }
  return true;
}

// Works for both query classes because they use the same names for their outputs. The second point
// and parameter are written only when there are two, so readers must go by Quantity.
template <class Query>
bool storeLinear(Query& q, bool valid, const LinearResult& r) {
  if (!valid) {
    q.Status = IntersectionResult::InvalidQuery;
    q.Type = IntersectionType::Empty;
    return false;
  }
  q.Quantity = r.quantity;
  q.Type = r.type;
  if (r.quantity >= 1) {
    q.Point0 = r.point[0];
    q.Parameter0 = r.param[0];
  }
  if (r.quantity == 2) {
    q.Point1 = r.point[1];
    q.Parameter1 = r.param[1];
  }
  q.Status = r.type != IntersectionType::Empty ? IntersectionResult::Intersects : IntersectionResult::NoIntersection;
  return q.Status == IntersectionResult::Intersects;
}

}  // namespace

IntrLine2Triangle2::IntrLine2Triangle2(const Line2d& line, const Triangle2d& triangle)
    : line_(line), triangle_(triangle) {}

void IntrLine2Triangle2::SetLine(const Line2d& line) {
  line_ = line;
  Status = IntersectionResult::NotComputed;
}

void IntrLine2Triangle2::SetTriangle(const Triangle2d& triangle) {
  triangle_ = triangle;
  Status = IntersectionResult::NotComputed;
}

bool IntrLine2Triangle2::Find() {
  // An invalid direction is cached too: Find keeps returning false until a setter resets Status.
  if (Status != IntersectionResult::NotComputed) return Status == IntersectionResult::Intersects;
  LinearResult r;
  const bool valid = findLinear(line_.origin, line_.direction, triangle_, -DBL_MAX, DBL_MAX, r);
  return storeLinear(*this, valid, r);
}

bool IntrLine2Triangle2::IsSimpleIntersection() const {
  return Status == IntersectionResult::Intersects && Type == IntersectionType::Point;
}

void IntrLine2Triangle2::TriangleLineRelations(const Vector2d& origin, const Vector2d& direction,
                                               const Triangle2d& triangle, Vector3d& distance, Vector3i& sign,
                                               int& positive, int& negative, int& zero) {
  // With a unit direction this is the signed distance of the corner from the line, so the
  // tolerance acts as a length.
  for (int i = 0; i < 3; ++i) distance[i] = VectorMath::DotPerp(triangle.V[i] - origin, direction);
  classifyDistances(distance, sign, positive, negative, zero, kZeroTolerance);
}

void IntrLine2Triangle2::GetInterval(const Vector2d& origin, const Vector2d& direction, const Triangle2d& triangle,
                                     const Vector3d& distance, const Vector3i& sign, Vector2d& param) {
  double proj[3];
  for (int i = 0; i < 3; ++i) proj[i] = dot(triangle.V[i] - origin, direction);
  int count = 0;
  const auto append = [&](double t) {
    // Reached when all three corners lie within the tolerance of the line, since each of them then
    // adds a value.
    if (count == 2) throw std::runtime_error("IntrLine2Triangle2.GetInterval: too many intersections!");
    param[count++] = t;
  };
  for (int i0 = 2, i1 = 0; i1 < 3; i0 = i1++) {
    // Only edges whose ends lie strictly on opposite sides count, so a corner on the line is not
    // reported by both its edges. Distances 1 and -3 with projections 0 and 4 give (1 * 4 + 3 * 0)
    // / 4 = 1.
    if (sign[i0] * sign[i1] < 0)
      append((distance[i0] * proj[i1] - distance[i1] * proj[i0]) / (distance[i0] - distance[i1]));
  }
  if (count < 2) {
    // Corners on the line supply the ends that no edge crossing gave: one for a line through a
    // corner, two for a line along an edge.
    for (int i = 0; i < 3; ++i)
      if (sign[i] == 0) append(proj[i]);
  }
  if (count == 0) throw std::runtime_error("IntrLine2Triangle2.GetInterval: need at least one intersection");
  if (count == 2) {
    // Intersector1 expects the lower end first, whereas the crossings arrive in edge order.
    if (param[0] > param[1]) std::swap(param[0], param[1]);
  } else {
    // A single touched corner becomes an interval of zero length, which the overlap step reports
    // as one point.
    param[1] = param[0];
  }
}

IntrSegment2Triangle2::IntrSegment2Triangle2(const Segment2d& segment, const Triangle2d& triangle)
    : segment_(segment), triangle_(triangle) {}

void IntrSegment2Triangle2::SetSegment(const Segment2d& segment) {
  segment_ = segment;
  // Without this reset Find would return the answer for the previous segment.
  Status = IntersectionResult::NotComputed;
}

void IntrSegment2Triangle2::SetTriangle(const Triangle2d& triangle) {
  triangle_ = triangle;
  Status = IntersectionResult::NotComputed;
}

bool IntrSegment2Triangle2::Find() {
  if (Status != IntersectionResult::NotComputed) return Status == IntersectionResult::Intersects;
  LinearResult r;
  // Parameters count from the segment's centre, so the range is symmetric about 0.
  const bool valid =
      findLinear(segment_.center, segment_.direction, triangle_, -segment_.extent, segment_.extent, r);
  return storeLinear(*this, valid, r);
}

bool IntrSegment2Triangle2::IsSimpleIntersection() const {
  // False before Find has run, because Status is part of the test.
  return Status == IntersectionResult::Intersects && Type == IntersectionType::Point;
}

}  // namespace wold
