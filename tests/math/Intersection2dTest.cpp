/*
 * Exercises the planar intersection queries, from interval overlap through line and segment
 * against triangle to the overlap polygon of two triangles. The line and segment queries report
 * parameters as lengths along a unit direction. Query objects keep their outcome in Status: Find
 * works once, later calls repeat the answer, and a setter puts the query back to NotComputed.
 * Quantity tells how many result points are valid, which can be fewer than the storage holds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tessel/math/Intersector1.h"
#include "Tessel/math/IntrLine2Triangle2.h"
#include "Tessel/math/IntrSegment2Triangle2.h"
#include "Tessel/math/IntrTriangle2Triangle2.h"
#include "Tessel/math/Query2d.h"

using namespace wold;

namespace {

// Counter-clockwise, with its long edge on x + y = 4. The expected crossings below follow from
// that line and the two axes.
const Triangle2d kTri({0, 0}, {4, 0}, {0, 4});

void expectNear(const Vector2d& a, const Vector2d& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

// Inside or on the border of a counter-clockwise triangle, within tol.
bool onTriangle(const Triangle2d& t, const Vector2d& p, double tol = 1e-12) {
  // The cross product is the distance from the edge times the edge length. Scaling tol by that
  // length makes it a plain distance. A clockwise triangle would have its interior rejected.
  for (int i = 0; i < 3; ++i) {
    const Vector2d e = t.V[(i + 1) % 3] - t.V[i];
    if (cross(e, p - t.V[i]) < -tol * e.length()) return false;
  }
  return true;
}

}  // namespace

// Intervals are closed: [0, 1] and [1, 2] share the single value 1, and an interval of no length
// inside another also counts once. Results are end values of the inputs, so exact comparison is
// fine.
TEST(Intersector1, OverlapCountsAndValues) {
  const struct {
    double a0, a1, b0, b1;
    int count;
    double v0, v1;
  } cases[] = {{0, 1, 1, 2, 1, 1, 0}, {0, 2, 1, 1, 1, 1, 0}, {0, 1, 2, 3, 0, 0, 0},
               {0, 3, 1, 2, 2, 1, 2}, {1, 2, 0, 1, 1, 1, 0}, {-1, 5, 2, 9, 2, 2, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.a0 << ", " << c.a1 << "] [" << c.b0 << ", " << c.b1 << "]");
    Intersector1 i(Interval1d{c.a0, c.a1}, Interval1d{c.b0, c.b1});
    EXPECT_EQ(i.Test(), c.count > 0);
    EXPECT_EQ(i.Find(), c.count > 0);
    EXPECT_EQ(i.GetCount(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(i.GetIntersection(0), c.v0);
    }
    if (c.count > 1) {
      EXPECT_EQ(i.GetIntersection(1), c.v1);
    }
  }
}

// The line x = 1 starting at y = -1 meets the triangle at y = 0 and y = 3, so its parameters are 1
// and 4. On the hypotenuse row the direction runs from (4, 0) to (0, 4), and the points come out
// in that order, by rising parameter.
TEST(IntrLine2Triangle2, CrossingGrazingAlongAnEdgeAndMissing) {
  const double r = std::sqrt(0.5);
  const struct {
    const char* what;
    Line2d line;
    IntersectionType type;
    Vector2d p0, p1;
    double t0, t1;
  } cases[] = {{"through the middle", {{1, -1}, {0, 1}}, IntersectionType::Segment, {1, 0}, {1, 3}, 1, 4},
               {"grazing a corner", {{4, -1}, {0, 1}}, IntersectionType::Point, {4, 0}, {}, 1, 0},
               {"along an edge", {{-1, 0}, {1, 0}}, IntersectionType::Segment, {0, 0}, {4, 0}, 1, 5},
               {"backwards along the hypotenuse", {{5, -1}, {-r, r}}, IntersectionType::Segment, {4, 0}, {0, 4},
                std::sqrt(2.0), 5 * std::sqrt(2.0)},
               {"outside", {{5, 0}, {0, 1}}, IntersectionType::Empty, {}, {}, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IntrLine2Triangle2 q(c.line, kTri);
    const bool hit = c.type != IntersectionType::Empty;
    EXPECT_EQ(q.Find(), hit);
    EXPECT_EQ(q.Type, c.type);
    EXPECT_EQ(q.Status, hit ? IntersectionResult::Intersects : IntersectionResult::NoIntersection);
    EXPECT_EQ(q.IsSimpleIntersection(), c.type == IntersectionType::Point);
    // A miss promises nothing about points or parameters, so the checks stop here.
    if (!hit) continue;
    expectNear(q.Point0, c.p0);
    EXPECT_NEAR(q.Parameter0, c.t0, 1e-12);
    if (c.type == IntersectionType::Segment) {
      EXPECT_EQ(q.Quantity, 2);
      expectNear(q.Point1, c.p1);
      EXPECT_NEAR(q.Parameter1, c.t1, 1e-12);
    } else {
      EXPECT_EQ(q.Quantity, 1);
    }
  }
}

TEST(IntrLine2Triangle2, InvalidDirectionStaysInvalidUntilASetter) {
  IntrLine2Triangle2 q(Line2d({1, -1}, {0, 2}), kTri);
  // A marker value: the refused query must return before it touches Quantity. The direction (0, 2)
  // is refused because its length is not 1.
  q.Quantity = 7;
  EXPECT_FALSE(q.Find());
  EXPECT_EQ(q.Status, IntersectionResult::InvalidQuery);
  EXPECT_EQ(q.Type, IntersectionType::Empty);
  EXPECT_EQ(q.Quantity, 7);
  EXPECT_FALSE(q.Find());
  // Changing an input is what clears the InvalidQuery state. Calling Find again is not enough.
  q.SetLine(Line2d({1, -1}, {0, 1}));
  EXPECT_EQ(q.Status, IntersectionResult::NotComputed);
  EXPECT_TRUE(q.Find());
  EXPECT_EQ(q.GetLine().direction, Vector2d(0, 1));

  // A cached answer is returned without looking at the triangle again.
  q.Status = IntersectionResult::NoIntersection;
  EXPECT_FALSE(q.Find());
  // The line x = 1 also misses this triangle, which starts at x = 10, so the answer stays false.
  q.SetTriangle(Triangle2d({10, 10}, {11, 10}, {10, 11}));
  EXPECT_FALSE(q.Find());
  EXPECT_EQ(q.Status, IntersectionResult::NoIntersection);
}

TEST(IntrLine2Triangle2, TriangleOnTheLineThrows) {
  // The corner at height 1e-9 counts as lying on the line too. With three corners on it there is
  // no pair of crossings to form an interval, so the query throws.
  IntrLine2Triangle2 q(Line2d({0, 0}, {1, 0}), Triangle2d({1, 0}, {2, 0}, {3, 1e-9}));
  try {
    q.Find();
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "IntrLine2Triangle2.GetInterval: too many intersections!");
  }
  // The exception leaves the query uncomputed, so a later Find does not return a stale answer.
  EXPECT_EQ(q.Status, IntersectionResult::NotComputed);

  Vector2d param;
  try {
    // Three positive values place the whole triangle on one side of the line. GetInterval expects
    // its caller to have ruled that out.
    IntrLine2Triangle2::GetInterval({0, 0}, {1, 0}, kTri, {1, 1, 1}, {1, 1, 1}, param);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "IntrLine2Triangle2.GetInterval: need at least one intersection");
  }
}

// Parameters run from minus to plus the half length, measured from the centre. The segment from
// (-1, 1) to (5, 1) has its centre at x = 2, and the triangle covers x from 0 to 3 at that height,
// which gives -2 and 1.
TEST(IntrSegment2Triangle2, ParametersAreClippedToTheSegment) {
  const struct {
    const char* what;
    Segment2d seg;
    IntersectionType type;
    double t0, t1;
  } cases[] = {{"inside", {{1, 1}, {2, 1}}, IntersectionType::Segment, -0.5, 0.5},
               {"starts outside", {{-1, 1}, {1, 1}}, IntersectionType::Segment, 0, 1},
               {"crosses both ways", {{-1, 1}, {5, 1}}, IntersectionType::Segment, -2, 1},
               {"ends at a corner", {{5, 1}, {4, 0}}, IntersectionType::Point, std::sqrt(0.5), 0},
               {"stops short", {{-3, 1}, {-1, 1}}, IntersectionType::Empty, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IntrSegment2Triangle2 q(c.seg, kTri);
    EXPECT_EQ(q.Find(), c.type != IntersectionType::Empty);
    EXPECT_EQ(q.Type, c.type);
    if (c.type == IntersectionType::Empty) continue;
    EXPECT_NEAR(q.Parameter0, c.t0, 1e-12);
    expectNear(q.Point0, c.seg.center + q.Parameter0 * c.seg.direction);
    if (c.type == IntersectionType::Segment) {
      EXPECT_NEAR(q.Parameter1, c.t1, 1e-12);
    }
  }

  // A segment of no length has no unit direction, so the query is invalid even though the point
  // lies inside the triangle.
  IntrSegment2Triangle2 point(Segment2d({1, 1}, {1, 1}), kTri);
  EXPECT_FALSE(point.Find());
  EXPECT_EQ(point.Status, IntersectionResult::InvalidQuery);
}

// Keeps the part of the polygon where n . p >= c. For n = (1, 1) and c = 3 the corner (2, 2)
// survives, and the edges next to it are cut at (2, 1) and (1, 2). The expected lists are compared
// index by index, so the starting vertex matters as well as the order. A polygon that merely
// touches the line from outside is dropped completely.
TEST(IntrTriangle2Triangle2, ClipKeepsThePositiveSideInOrder) {
  const std::vector<Vector2d> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const struct {
    const char* what;
    Vector2d n;
    double c;
    std::vector<Vector2d> out;
  } cases[] = {{"first positive inside the list", {1, 0}, 1, {{1, 0}, {2, 0}, {2, 2}, {1, 2}}},
               {"first vertex positive", {-1, 0}, -1, {{0, 0}, {1, 0}, {1, 2}, {0, 2}}},
               {"run wraps to the start", {0, -1}, -1, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
               {"cut off a corner", {1, 1}, 3, {{2, 1}, {2, 2}, {1, 2}}},
               {"all kept", {1, 0}, -1, square},
               {"touching from outside vanishes", {-1, 0}, 0, {}},
               {"run reaches the end", {0, 1}, 0.5, {{2, 0.5}, {2, 2}, {0, 2}, {0, 0.5}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Vector2d> v = square;
    // Clipping can add a vertex, so the vector needs spare room beyond the count. Six is enough
    // for a triangle cut by three lines.
    v.resize(6);
    int count = 4;
    IntrTriangle2Triangle2::ClipConvexPolygonAgainstLine(c.n, c.c, count, v);
    ASSERT_EQ(count, static_cast<int>(c.out.size()));
    for (int i = 0; i < count; ++i) expectNear(v[i], c.out[i]);
  }
  // The count claims three vertices but the storage is empty. The result must be zero vertices,
  // without reading any.
  std::vector<Vector2d> none;
  int count = 3;
  IntrTriangle2Triangle2::ClipConvexPolygonAgainstLine({1, 0}, 0, count, none);
  EXPECT_EQ(count, 0);
}

TEST(IntrTriangle2Triangle2, IdenticalInsideStarTouchingAndApart) {
  {
    IntrTriangle2Triangle2 q(kTri, kTri);
    EXPECT_TRUE(q.Find());
    EXPECT_EQ(q.Type, IntersectionType::Polygon);
    ASSERT_EQ(q.Quantity, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.Points[i], kTri.V[i]);
    // Storage stays at six entries even when three are valid, so loop to Quantity and not to
    // size().
    EXPECT_EQ(q.Points.size(), 6u);
  }
  {
    const Triangle2d inner({1, 1}, {2, 1}, {1, 2});
    IntrTriangle2Triangle2 q(kTri, inner);
    EXPECT_TRUE(q.Find());
    ASSERT_EQ(q.Quantity, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.Points[i], inner.V[i]);
  }
  {
    // A six-pointed star: the overlap is a hexagon inside both triangles.
    const Triangle2d up({0, 0}, {6, 0}, {3, 6}), down({3, -2}, {6, 4}, {0, 4});
    IntrTriangle2Triangle2 q(up, down);
    EXPECT_TRUE(q.Test());
    EXPECT_TRUE(q.Find());
    EXPECT_EQ(q.Type, IntersectionType::Polygon);
    ASSERT_EQ(q.Quantity, 6);
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(onTriangle(up, q.Points[i])) << i;
      EXPECT_TRUE(onTriangle(down, q.Points[i])) << i;
      const Vector2d a = q.Points[(i + 1) % 6] - q.Points[i], b = q.Points[(i + 2) % 6] - q.Points[(i + 1) % 6];
      // A strictly positive turn rules out clockwise order, straight corners and edges of zero
      // length in one check.
      EXPECT_GT(cross(a, b), 0) << i;  // convex, counter-clockwise, no repeated point
    }
  }
  {
    // Shares the edge from (4, 0) to (0, 4). Test counts touching as contact, while Find wants an
    // area, so the two answers differ on purpose.
    const Triangle2d neighbour({4, 0}, {4, 4}, {0, 4});
    IntrTriangle2Triangle2 q(kTri, neighbour);
    EXPECT_TRUE(q.Test());
    EXPECT_FALSE(q.Find());
    EXPECT_EQ(q.Quantity, 0);
    EXPECT_EQ(q.Status, IntersectionResult::NoIntersection);
  }
  {
    const Triangle2d apart({5, 5}, {6, 5}, {5, 6});
    IntrTriangle2Triangle2 q(kTri, apart);
    EXPECT_FALSE(q.Test());
    EXPECT_FALSE(q.Find());
    // The setter must discard the cached miss. The new overlap has corners (1, 1), (3, 1) and (1,
    // 3).
    q.setTriangle1(Triangle2d({1, 1}, {5, 1}, {1, 5}));
    EXPECT_TRUE(q.Test());
    EXPECT_TRUE(q.Find());
    EXPECT_EQ(q.Quantity, 3);
  }
  // The sign tells where the triangle lies relative to the line through the point with that
  // normal. 0 means it straddles or touches the line: with the point (0, 0), two corners lie on x
  // = 0 and one at x = 4.
  EXPECT_EQ(IntrTriangle2Triangle2::WhichSide(kTri, {5, 0}, {1, 0}), -1);
  EXPECT_EQ(IntrTriangle2Triangle2::WhichSide(kTri, {-1, 0}, {1, 0}), 1);
  EXPECT_EQ(IntrTriangle2Triangle2::WhichSide(kTri, {0, 0}, {1, 0}), 0);
  EXPECT_EQ(IntrTriangle2Triangle2::WhichSide(kTri, {2, 0}, {1, 0}), 0);
}
