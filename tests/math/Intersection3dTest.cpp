/*
 * Covers the spatial queries: ray against triangle, the raycast record built on it, line clipping
 * against a box, and triangle against triangle. The last has two independent routes, a yes or no
 * axis test and a Find that builds the actual points, and the random test holds them against each
 * other. Find results are cached until a setter is called. Hit points are checked for lying on
 * both inputs where their exact coordinates are not known beforehand.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "Tessel/math/ClipLineAgainstBox.h"
#include "Tessel/math/IntrRay3Triangle3.h"
#include "Tessel/math/IntrTriangle3Triangle3.h"
#include "support/VectorExpect.h"

using namespace wold;

namespace {

const Triangle3d kUnit({0, 0, 0}, {1, 0, 0}, {0, 1, 0});

// Within tol of the solid triangle (in its plane and inside every edge).
bool onTriangle(const Triangle3d& t, const Vector3d& p, double tol) {
  const Vector3d n = t.normal();
  // First the offset from the plane, then the side of each edge. The normal follows the corner
  // order, so both windings work here, unlike in a planar test with a fixed orientation.
  if (std::abs(dot(n, p - t[0])) > tol) return false;
  for (int i = 0; i < 3; ++i) {
    const Vector3d e = t[(i + 1) % 3] - t[i];
    if (dot(cross(e, p - t[i]), n) < -tol * e.length()) return false;
  }
  return true;
}

// Maps planar coordinates into a tilted plane through (1, 2, 3).
Vector3d tilted(double x, double y) {
  // The two axes are perpendicular and of length 1, since -1 + 1 + 0 = 0. Lengths and angles
  // therefore carry over, and a planar figure keeps its shape in the tilted plane.
  const Vector3d u = Vector3d(1, 1, 0).normalized(), v = Vector3d(-1, 1, 1).normalized();
  return Vector3d(1, 2, 3) + x * u + y * v;
}

}  // namespace

// The distance is the ray parameter and not a length: from z = -3 with direction (0, 0, 2) the
// plane is reached at 1.5. Edges, corners and a start on the surface count as hits. A ray within
// the plane is a miss even where it crosses the triangle, and so is the nearly parallel row,
// although that line would reach the border point (0, 0.2, 0) at parameter 1.
TEST(IntrRay3Triangle3, HitsInsideOnEdgesAndAtTheOrigin) {
  const struct {
    const char* what;
    Ray3d ray;
    bool hit;
    double t;
    Vector3d weights;
  } cases[] = {{"from above", {{0.25, 0.25, 1}, {0, 0, -1}}, true, 1, {0.5, 0.25, 0.25}},
               {"from below, long direction", {{0.25, 0.5, -3}, {0, 0, 2}}, true, 1.5, {0.25, 0.25, 0.5}},
               {"through an edge", {{0.5, 0.5, 1}, {0, 0, -1}}, true, 1, {0, 0.5, 0.5}},
               {"through a corner", {{1, 0, 2}, {0, 0, -1}}, true, 2, {0, 1, 0}},
               {"origin on the triangle", {{0.2, 0.2, 0}, {0, 0, 1}}, true, 0, {0.6, 0.2, 0.2}},
               {"pointing away", {{0.25, 0.25, 1}, {0, 0, 1}}, false, 0, {}},
               {"beside", {{1, 1, 1}, {0, 0, -1}}, false, 0, {}},
               {"in the plane, crossing it", {{-1, 0.2, 0}, {1, 0, 0}}, false, 0, {}},
               {"nearly parallel", {{-1, 0.2, 1e-9}, {1, 0, -1e-9}}, false, 0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IntrRay3Triangle3 q(c.ray, kUnit);
    EXPECT_EQ(q.Find(), c.hit);
    // An impossible distance, so the check on a miss proves that DBL_MAX was written.
    double t = -1;
    EXPECT_EQ(IntrRay3Triangle3::Intersects(c.ray, kUnit, t), c.hit);
    if (!c.hit) {
      EXPECT_EQ(q.Status, IntersectionResult::NoIntersection);
      EXPECT_EQ(t, DBL_MAX);
      EXPECT_EQ(q.GetHitPoint(), Vector3d());
      continue;
    }
    EXPECT_TRUE(q.IsSimpleIntersection());
    EXPECT_EQ(q.Quantity, 1);
    EXPECT_DOUBLE_EQ(q.HitDistance(), c.t);
    EXPECT_DOUBLE_EQ(t, c.t);
    expectNear(q.TriangleBaryCoords, c.weights);
    expectNear(q.GetHitPoint(), c.ray.pointAt(c.t));
  }
}

// Neighbours that share an edge both report a ray through it. That leaves no gap between them, but
// a caller counting hits will see two.
TEST(IntrRay3Triangle3, SharedEdgeHitsBothAndTinyTrianglesAreNeverHit) {
  const Triangle3d other({1, 0, 0}, {1, 1, 0}, {0, 1, 0});
  const Ray3d down({0.5, 0.5, 1}, {0, 0, -1});
  double t;
  EXPECT_TRUE(IntrRay3Triangle3::Intersects(down, kUnit, t));
  EXPECT_TRUE(IntrRay3Triangle3::Intersects(down, other, t));

  // |direction . (e1 x e2)| must exceed 1e-8: doubled area 1e-8 head on misses.
  const double s = 1e-4;
  // The small triangle has a doubled area of 2e-8, just over the limit. The limit is absolute, so
  // whether a triangle can be hit depends on the scale of the model.
  const Triangle3d tiny({0, 0, 0}, {s, 0, 0}, {0, s, 0}), small({0, 0, 0}, {2 * s, 0, 0}, {0, s, 0});
  const Ray3d hit({s / 4, s / 4, 1}, {0, 0, -1});
  EXPECT_FALSE(IntrRay3Triangle3::Intersects(hit, tiny, t));
  EXPECT_TRUE(IntrRay3Triangle3::Intersects(hit, small, t));
}

TEST(IntrRay3Triangle3, CachedStateAcrossSetters) {
  IntrRay3Triangle3 q(Ray3d({0.25, 0.25, 1}, {0, 0, -1}), kUnit);
  EXPECT_EQ(q.HitDistance(), DBL_MAX);  // nothing hit yet
  EXPECT_EQ(q.Status, IntersectionResult::NotComputed);
  ASSERT_TRUE(q.Find());
  EXPECT_FALSE(q.HitBackFace());

  q.SetRay(Ray3d({5, 5, 1}, {0, 0, -1}));
  EXPECT_EQ(q.Status, IntersectionResult::NotComputed);
  EXPECT_FALSE(q.Find());
  EXPECT_EQ(q.Status, IntersectionResult::NoIntersection);
  EXPECT_EQ(q.GetHitPoint(), Vector3d());
  EXPECT_FALSE(q.IsSimpleIntersection());
  // HitDistance does not reveal a miss after an earlier hit, so ask Find or Status before using
  // it.
  EXPECT_EQ(q.HitDistance(), 1);  // the old parameter stays
  EXPECT_EQ(q.GetRay().origin, Vector3d(5, 5, 1));

  // A cached miss is not recomputed; a new triangle is.
  EXPECT_FALSE(q.Find());
  // The ray at (5, 5) passes through the middle of the edge from (6, 4) to (4, 6), which counts as
  // a hit.
  q.SetTriangle(Triangle3d({4, 4, 0}, {6, 4, 0}, {4, 6, 0}));
  EXPECT_TRUE(q.Find());
  EXPECT_EQ(q.GetTriangle()[1], Vector3d(6, 4, 0));

  // The back-face flag comes from the inputs alone.
  IntrRay3Triangle3 up(Ray3d({3, 3, -1}, {0, 0, 1}), kUnit);
  EXPECT_TRUE(up.HitBackFace());
  IntrRay3Triangle3 grazing(Ray3d({3, 3, 0}, {1, 0, 0}), kUnit);
  EXPECT_TRUE(grazing.HitBackFace());
  IntrRay3Triangle3 degenerate(Ray3d({0, 0, 1}, {0, 0, -1}), Triangle3d({0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
  EXPECT_TRUE(degenerate.HitBackFace());
  EXPECT_FALSE(degenerate.Find());
}

// The record is written as a whole on a hit and left as it was on a miss, so one record can be
// carried through a loop over many triangles.
TEST(RaycastTriangle, FillsTheRecordOnAHitAndLeavesItOnAMiss) {
  const Triangle3d tri({0, 0, 2}, {4, 0, 2}, {0, 4, 2});
  const Index<VertId, 3> verts{{VertId(7), VertId(8), VertId(9)}};
  const Vector3d n = tri.normal();

  RaycastHitInfo3d front;
  // The direction has length 2, so the plane z = 2 is reached from z = 5 at parameter 1.5, a
  // distance of 3.
  ASSERT_TRUE(raycastTriangle(Ray3d({1, 1, 5}, {0, 0, -2}), tri, FaceId(3), verts, n, front));
  EXPECT_EQ(front.face, FaceId(3));
  expectNear(front.hitPoint, {1, 1, 2});
  expectNear(front.barycentric, {0.5, 0.25, 0.25});
  EXPECT_EQ(front.normal, n);
  EXPECT_EQ(front.triangle, tri);
  EXPECT_EQ(front.verts, verts);
  EXPECT_DOUBLE_EQ(front.distance, 3);  // geometric, not the ray parameter 1.5
  EXPECT_FALSE(front.backFace);
  EXPECT_EQ(front.shared, nullptr);

  RaycastHitInfo3d back;
  ASSERT_TRUE(raycastTriangle(Ray3d({1, 1, -1}, {0, 0, 1}), tri, FaceId(3), verts, n, back));
  EXPECT_TRUE(back.backFace);
  EXPECT_DOUBLE_EQ(back.distance, 3);

  // Filled with values unlike those the call would write, and the call gets empty vertex ids, so a
  // partial update on a miss would show.
  RaycastHitInfo3d kept;
  kept.face = FaceId(42);
  kept.hitPoint = {9, 9, 9};
  kept.distance = 17;
  kept.backFace = true;
  kept.verts = verts;
  EXPECT_FALSE(raycastTriangle(Ray3d({5, 5, 5}, {0, 0, -1}), tri, FaceId(3), {}, n, kept));
  EXPECT_EQ(kept.face, FaceId(42));
  EXPECT_EQ(kept.hitPoint, Vector3d(9, 9, 9));
  EXPECT_EQ(kept.distance, 17);
  EXPECT_TRUE(kept.backFace);
  EXPECT_EQ(kept.verts, verts);
  EXPECT_EQ(kept.normal, Vector3d());
}

// The range t0 to t1 is both input and output: clipping narrows the range it is given. Parameters
// count in multiples of the direction, so (2, 0, 0) from x = -1 enters at 0.5 and leaves at 1. A
// zero component cannot narrow anything and just asks whether the origin lies in that slab, faces
// included. In the corner rows the entry exceeds the exit: by 5e-9 this still counts as a point,
// by 5e-8 it does not.
TEST(ClipLineAgainstBox, EntryExitTouchAndMiss) {
  const Box3d box({0, 0, 0}, {1, 1, 1});
  const struct {
    const char* what;
    Vector3d origin, dir;
    Box3d box;
    IntersectionType type;
    double t0, t1;
  } cases[] = {
      {"starts inside", {0.5, 0.5, 0.5}, {1, 0, 0}, box, IntersectionType::Segment, 0, 0.5},
      {"enters and leaves", {-1, 0.5, 0.5}, {2, 0, 0}, box, IntersectionType::Segment, 0.5, 1},
      {"diagonal", {-1, -1, -1}, {1, 1, 1}, box, IntersectionType::Segment, 1, 2},
      {"zero component inside its slab", {0.3, -2, 1}, {0, 1, 0}, box, IntersectionType::Segment, 2, 3},
      {"zero component outside its slab", {1.5, -2, 0.5}, {0, 1, 0}, box, IntersectionType::Empty, 0, 0},
      {"zero-size box", {-1, 2, 2}, {1, 0, 0}, Box3d({2, 2, 2}, {2, 2, 2}), IntersectionType::Point, 3, 3},
      {"passes the corner by 5e-9", {0, -1 - 5e-9, 0.5}, {1, 1, 0}, box, IntersectionType::Point, 1 + 5e-9, 1},
      {"passes the corner by 5e-8", {0, -1 - 5e-8, 0.5}, {1, 1, 0}, box, IntersectionType::Empty, 0, 0},
      {"behind the origin", {2, 0.5, 0.5}, {1, 0, 0}, box, IntersectionType::Empty, 0, 0},
      {"empty box", {0.5, 0.5, 0.5}, {1, 0, 0}, Box3d(), IntersectionType::Empty, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting at 0 turns the line into a ray, which is why the box behind the origin is missed.
    double t0 = 0, t1 = DBL_MAX;
    int count = -1;
    const Vector3d unset(7, 7, 7);
    Vector3d p0 = unset, p1 = unset;
    // Polygon is no possible answer here, just as -1 is no count and (7, 7, 7) no clipped point,
    // so whatever is left unwritten can be recognised.
    IntersectionType type = IntersectionType::Polygon;
    const bool hit = ClipLineAgainstBox(t0, t1, c.origin, c.dir, c.box, count, p0, p1, type);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(hit, c.type != IntersectionType::Empty);
    if (c.type == IntersectionType::Empty) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(p0, unset);
      EXPECT_EQ(p1, unset);
      continue;
    }
    EXPECT_NEAR(t0, c.t0, 1e-15);
    expectNear(p0, c.origin + t0 * c.dir);
    if (c.type == IntersectionType::Segment) {
      EXPECT_EQ(count, 2);
      EXPECT_NEAR(t1, c.t1, 1e-15);
      expectNear(p1, c.origin + t1 * c.dir);
    } else {
      EXPECT_EQ(count, 1);
      // A single point fills the first output only. The second keeps whatever the caller had in
      // it.
      EXPECT_EQ(p1, unset);
    }
  }
}

// The rows with coplanar triangles need axes within the plane, because cross products of edges all
// point along the common normal there. In the coplanar beside row the x and y ranges overlap, and
// only the direction (1, 1, 0) separates them: 4 at most against 6 at least.
TEST(IntrTriangle3Triangle3, SeparatingAxisTest) {
  const Triangle3d a({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  const struct {
    const char* what;
    Triangle3d b;
    bool intersects;
  } cases[] = {{"piercing", {{1, -1, -1}, {1, 3, -1}, {1, 1, 2}}, true},
               {"one shared corner", {{0, 0, 0}, {-1, -2, 3}, {-2, -1, 1}}, true},
               {"hinged on an edge", {{0, 0, 0}, {4, 0, 0}, {2, 0, 3}}, true},
               {"corner touching the face", {{1, 1, 0}, {1, 2, 3}, {2, 1, 3}}, true},
               {"above", {{1, 1, 1}, {2, 1, 1}, {1, 2, 2}}, false},
               {"beside, tilted", {{5, 5, -1}, {6, 5, 1}, {5, 6, 1}}, false},
               {"coplanar overlapping", {{1, 1, 0}, {5, 1, 0}, {1, 5, 0}}, true},
               {"coplanar sharing an edge", {{4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, true},
               {"coplanar beside", {{3, 3, 0}, {6, 3, 0}, {3, 6, 0}}, false},
               {"parallel plane", {{0, 0, 1}, {4, 0, 1}, {0, 4, 1}}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IntrTriangle3Triangle3::Intersects(a, c.b), c.intersects);
    // Swapping the arguments must not change the answer, which catches an axis taken from one
    // triangle only.
    EXPECT_EQ(IntrTriangle3Triangle3::Intersects(c.b, a), c.intersects);
    EXPECT_EQ(IntrTriangle3Triangle3(a, c.b).Test(), c.intersects);
  }
  double lo, hi;
  // The axis is not scaled to length 1. The corners project to 0, 4 and 4, and ranges are
  // comparable as long as both triangles use the same axis.
  IntrTriangle3Triangle3::ProjectOntoAxis(a, {1, 1, 0}, lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 4);
}

// In the piercing row b cuts the plane z = 0 along x = 1 from y = -1/3 to 7/3, while a covers y
// from 0 to 3 there. The common part is 0 to 7/3. Coplanar triangles that share an edge give that
// edge as a segment, whereas the planar triangle query reports no intersection for such a pair.
TEST(IntrTriangle3Triangle3, FindComputesPointsSegmentsAndPolygons) {
  const Triangle3d a({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  const struct {
    const char* what;
    Triangle3d b;
    IntersectionType type;
    std::vector<Vector3d> points;  // segment ends in either order
  } cases[] = {
      {"piercing", {{1, -1, -1}, {1, 3, -1}, {1, 1, 2}}, IntersectionType::Segment, {{1, 0, 0}, {1, 7.0 / 3, 0}}},
      {"one shared corner", {{0, 0, 0}, {-1, -2, 3}, {-2, -1, 1}}, IntersectionType::Point, {{0, 0, 0}}},
      {"hinged on an edge", {{0, 0, 0}, {4, 0, 0}, {2, 0, 3}}, IntersectionType::Segment, {{0, 0, 0}, {4, 0, 0}}},
      {"corner touching the face", {{1, 1, 0}, {1, 2, 3}, {2, 1, 3}}, IntersectionType::Point, {{1, 1, 0}}},
      {"edge lying on the face", {{1, 1, 0}, {2, 1, 0}, {1, 1, 3}}, IntersectionType::Segment, {{1, 1, 0}, {2, 1, 0}}},
      {"crossing through a corner of b", {{1, 1, 0}, {1, 0.5, 1}, {1, 2, -1}}, IntersectionType::Segment,
       {{1, 1, 0}, {1, 1.25, 0}}},
      {"coplanar sharing an edge", {{4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, IntersectionType::Segment,
       {{4, 0, 0}, {0, 4, 0}}},
      {"above", {{1, 1, 1}, {2, 1, 1}, {1, 2, 2}}, IntersectionType::Empty, {}},
      {"coplanar beside", {{3, 3, 0}, {6, 3, 0}, {3, 6, 0}}, IntersectionType::Empty, {}}};
  for (const auto& c : cases) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (swapped ? ", swapped" : ""));
      IntrTriangle3Triangle3 q = swapped ? IntrTriangle3Triangle3(c.b, a) : IntrTriangle3Triangle3(a, c.b);
      const bool hit = c.type != IntersectionType::Empty;
      EXPECT_EQ(q.Find(), hit);
      EXPECT_EQ(q.Status, hit ? IntersectionResult::Intersects : IntersectionResult::NoIntersection);
      EXPECT_EQ(q.Type, c.type);
      ASSERT_EQ(q.Quantity, static_cast<int>(c.points.size()));
      if (c.points.size() == 1) expectNear(q.Points[0], c.points[0]);
      if (c.points.size() == 2) {
        // Decides which end came first by distance, since swapping the triangles may reverse the
        // segment.
        const bool same = distance(q.Points[0], c.points[0]) < distance(q.Points[0], c.points[1]);
        expectNear(q.Points[0], c.points[same ? 0 : 1]);
        expectNear(q.Points[1], c.points[same ? 1 : 0]);
      }
      EXPECT_EQ(q.Find(), hit);  // cached
    }
  }

  // Coplanar corner to corner: rounding may leave a segment of no length
  // instead of the point.
  IntrTriangle3Triangle3 touch(a, Triangle3d({4, 0, 0}, {6, 0, 0}, {5, -1, 0}));
  ASSERT_TRUE(touch.Find());
  ASSERT_TRUE(touch.Type == IntersectionType::Point || touch.Type == IntersectionType::Segment);
  for (int i = 0; i < touch.Quantity; ++i) expectNear(touch.Points[i], {4, 0, 0});

  // Coplanar star in a tilted plane: a hexagon in the plane, inside both.
  const Triangle3d up(tilted(0, 0), tilted(6, 0), tilted(3, 6)), down(tilted(3, -2), tilted(6, 4), tilted(0, 4));
  IntrTriangle3Triangle3 star(up, down);
  EXPECT_TRUE(star.Test());
  ASSERT_TRUE(star.Find());
  EXPECT_EQ(star.Type, IntersectionType::Polygon);
  ASSERT_EQ(star.Quantity, 6);
  // Polygon corners are stored in a vector of their own, while Points serves the point and segment
  // results.
  ASSERT_EQ(star.Polygon.size(), 6u);
  for (const Vector3d& p : star.Polygon) {
    EXPECT_TRUE(onTriangle(up, p, 1e-12));
    EXPECT_TRUE(onTriangle(down, p, 1e-12));
  }

  IntrTriangle3Triangle3 same(up, up);
  ASSERT_TRUE(same.Find());
  EXPECT_EQ(same.Quantity, 3);

  // Three corners on one line define no plane. The query reports a miss, even for a triangle
  // compared with itself.
  const Triangle3d flat({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  IntrTriangle3Triangle3 degenerate(flat, flat);
  EXPECT_FALSE(degenerate.Find());
  EXPECT_EQ(degenerate.Status, IntersectionResult::NoIntersection);

  IntrTriangle3Triangle3 empty;
  // Points has its three entries from the start, so its size says nothing about a result.
  EXPECT_EQ(empty.Points.size(), 3u);
  EXPECT_TRUE(empty.Polygon.empty());
  EXPECT_EQ(empty.Status, IntersectionResult::NotComputed);
}

// Random corners practically never give coplanar or just touching triangles, so a hit is expected
// to be a segment and both methods must agree on every pair.
TEST(IntrTriangle3Triangle3, FindAgreesWithTheAxisTestOnRandomPairs) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(0, 1);
  // The order in which arguments are evaluated and the method behind the distribution are up to
  // the implementation. The same seed can therefore produce other triangles on another platform,
  // so expect no particular pair by its index.
  const auto corner = [&] { return Vector3d(u(rng), u(rng), u(rng)); };
  int hits = 0;
  for (int k = 0; k < 3000; ++k) {
    const Triangle3d a(corner(), corner(), corner()), b(corner(), corner(), corner());
    IntrTriangle3Triangle3 q(a, b);
    const bool found = q.Find();
    ASSERT_EQ(found, IntrTriangle3Triangle3::Intersects(a, b)) << k;
    if (!found) continue;
    ++hits;
    ASSERT_EQ(q.Type, IntersectionType::Segment) << k;  // generic position
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(onTriangle(a, q.Points[i], 1e-9)) << k;
      EXPECT_TRUE(onTriangle(b, q.Points[i], 1e-9)) << k;
    }
  }
  // Guards against a run in which hardly anything intersects and the checks above prove nothing.
  // The loose bound allows for the platform differences.
  EXPECT_GT(hits, 300);
}

TEST(IntrTriangle3Triangle3, SliverBelowTheToleranceNeverThrows) {
  // Every corner of the long sliver lies within 1e-8 of the line that the
  // small triangle cuts from its plane, where the planar query gives up.
  const Triangle3d sliver({0, 0, 0}, {1e4, 0, 0}, {5e3, 1e-9, 0});
  // Cuts the plane z = 0 from x = 1.25 to 1.75, at y = 0. The sliver's third corner is only 1e-9
  // away from that line.
  const Triangle3d small({1, 0, -1e-6}, {2, 0, -1e-6}, {1.5, 0, 1e-6});
  for (const bool swapped : {false, true}) {
    IntrTriangle3Triangle3 q = swapped ? IntrTriangle3Triangle3(small, sliver) : IntrTriangle3Triangle3(sliver, small);
    // Hit and miss are both acceptable at this size. What counts is that no exception escapes,
    // that a definite status is set, and that points which are reported lie near the small
    // triangle.
    bool found = false;
    EXPECT_NO_THROW(found = q.Find());
    EXPECT_NE(q.Status, IntersectionResult::NotComputed);
    // The type decides which vector holds the result, and Quantity applies to the one chosen.
    const std::vector<Vector3d>& pts = q.Type == IntersectionType::Polygon ? q.Polygon : q.Points;
    for (int i = 0; found && i < q.Quantity; ++i) {
      EXPECT_NEAR(pts[i].y, 0, 1e-6);
      EXPECT_NEAR(pts[i].z, 0, 1e-6);
      EXPECT_GE(pts[i].x, 1 - 1e-6);
      EXPECT_LE(pts[i].x, 2 + 1e-6);
    }
  }
}
