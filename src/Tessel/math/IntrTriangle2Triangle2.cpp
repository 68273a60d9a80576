/*
 * Computes the overlap of two planar triangles by clipping, and separately answers whether they
 * meet with a separating-line test. Find copies triangle 1 into Points and passes it through
 * ClipConvexPolygonAgainstLine once per edge of triangle 0, with Quantity carrying the live corner
 * count from clip to clip. The setters reset Status, which makes the next Find recompute. Test
 * works on the stored triangles alone and neither reads nor writes the cached result.
 */
#include "Tessel/math/IntrTriangle2Triangle2.h"

namespace wold {

IntrTriangle2Triangle2::IntrTriangle2Triangle2(Triangle2d triangle0, Triangle2d triangle1)
    : triangle0_(triangle0), triangle1_(triangle1) {}

void IntrTriangle2Triangle2::setTriangle0(const Triangle2d& triangle) {
  triangle0_ = triangle;
  Status = IntersectionResult::NotComputed;
}

void IntrTriangle2Triangle2::setTriangle1(const Triangle2d& triangle) {
  triangle1_ = triangle;
  Status = IntersectionResult::NotComputed;
}

bool IntrTriangle2Triangle2::IsSimpleIntersection() const {
  return Status == IntersectionResult::Intersects && Type == IntersectionType::Point;
}

int IntrTriangle2Triangle2::WhichSide(const Triangle2d& triangle, const Vector2d& P, const Vector2d& D) {
  int positive = 0, negative = 0, zero = 0;
  for (const Vector2d& v : triangle.V) {
    const double t = dot(D, v - P);
    if (t > 0)
      ++positive;
    else if (t < 0)
      ++negative;
    else
      ++zero;
    if (positive > 0 && negative > 0) return 0;
  }
  return zero > 0 ? 0 : (positive > 0 ? 1 : -1);
}

bool IntrTriangle2Triangle2::Test() const {
  const auto separates = [](const Triangle2d& a, const Triangle2d& b) {
    for (int i0 = 0, i1 = 2; i0 < 3; i1 = i0++) {
      // D is the edge from i1 to i0 turned clockwise, which points out of a counter-clockwise
      // triangle: the edge (0,0) to (1,0) gives (0,-1). A result of +1 thus means that b lies
      // strictly outside this edge, while a touching corner gives 0 and does not separate.
      const Vector2d D(a.V[i0].y - a.V[i1].y, a.V[i1].x - a.V[i0].x);
      if (WhichSide(b, a.V[i1], D) > 0) return true;
    }
    return false;
  };
  return !separates(triangle0_, triangle1_) && !separates(triangle1_, triangle0_);
}

void IntrTriangle2Triangle2::ClipConvexPolygonAgainstLine(const Vector2d& N, double c, int& count,
                                                          std::vector<Vector2d>& V) {
  if (count > static_cast<int>(V.size())) count = static_cast<int>(V.size());
  if (count <= 0) {
    count = 0;
    return;
  }
  std::vector<double> t(count);
  int positive = 0, negative = 0, first = -1;
  for (int i = 0; i < count; ++i) {
    t[i] = dot(N, V[i]) - c;
    if (t[i] > 0) {
      ++positive;
      if (first < 0) first = i;
    } else if (t[i] < 0) {
      ++negative;
    }
  }
  if (positive == 0) {
    count = 0;
    return;
  }
  // Corners on the line do not cause a cut by themselves: unless some corner is strictly outside,
  // the polygon stays whole, those corners included.
  if (negative == 0) return;

  std::vector<Vector2d> out;
  // At least one corner is dropped and two crossings are added, so a clip adds at most one point.
  // Three clips of a triangle therefore need no more than the six slots Find sets up.
  out.reserve(count + 1);
  // k lies on one side and j on the other (or on the line), so t[k] != t[j].
  const auto crossing = [&](int k, int j) { return V[k] + (t[k] / (t[k] - t[j])) * (V[j] - V[k]); };
  int cur = first;
  // Here corner 0 is not inside, so the kept corners form one unbroken run between two crossings.
  // Clipping (0,0), (2,0), (0,2) with N = (1,0), c = 1 gives t = -1, 1, -1 and the output (1,0),
  // (2,0), (1,1).
  if (first > 0) {
    out.push_back(crossing(first, first - 1));
    while (cur < count && t[cur] > 0) out.push_back(V[cur++]);
    out.push_back(cur < count ? crossing(cur, cur - 1) : crossing(0, count - 1));
  } else {
    while (cur < count && t[cur] > 0) out.push_back(V[cur++]);
    // Corner 0 is inside, so the kept run may wrap past the end of the array; the cut is written
    // where the run stops and again where it resumes.
    out.push_back(crossing(cur, cur - 1));
    while (cur < count && t[cur] <= 0) ++cur;
    if (cur < count) {
      out.push_back(crossing(cur, cur - 1));
      while (cur < count && t[cur] > 0) out.push_back(V[cur++]);
    } else {
      out.push_back(crossing(0, count - 1));
    }
  }
  count = static_cast<int>(out.size());
  if (V.size() < out.size()) V.resize(out.size());
  // V is never shrunk, so entries from count onwards are leftovers and only count tells the
  // polygon's length.
  for (int i = 0; i < count; ++i) V[i] = out[i];
}

bool IntrTriangle2Triangle2::Find() {
  if (Status != IntersectionResult::NotComputed) return Status == IntersectionResult::Intersects;
  Points.assign(6, Vector2d());
  for (int i = 0; i < 3; ++i) Points[i] = triangle1_.V[i];
  Quantity = 3;
  const Vector2d* v = triangle0_.V;
  for (int i1 = 2, i0 = 0; i0 < 3; i1 = i0++) {
    // Opposite in sign to the D used by Test: this normal points into a counter-clockwise triangle
    // 0, because the clip keeps the positive side.
    const Vector2d N(v[i1].y - v[i0].y, v[i0].x - v[i1].x);
    ClipConvexPolygonAgainstLine(N, dot(N, v[i1]), Quantity, Points);
    Type = Quantity == 0   ? IntersectionType::Empty
           : Quantity == 1 ? IntersectionType::Point
           : Quantity == 2 ? IntersectionType::Segment
                           : IntersectionType::Polygon;
  }
  Status = Type != IntersectionType::Empty ? IntersectionResult::Intersects : IntersectionResult::NoIntersection;
  return Status == IntersectionResult::Intersects;
}

}  // namespace wold
