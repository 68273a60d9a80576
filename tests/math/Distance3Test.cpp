/*
 * Checks the closest-point queries between lines, segments and triangles against distances that
 * can be read off the coordinates. The tests build up from line against segment to triangle
 * against triangle, mostly against one unit right triangle in the plane z = 0. They ask for
 * GetSquared first and read the closest points, parameters and weights afterwards, so keep that
 * order when adding cases. Results are squared distances: a gap of 2 shows up as 4.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Tessel/math/Distance3.h"
#include "support/VectorExpect.h"

using namespace wold;

namespace {

const Triangle3d kUnit({0, 0, 0}, {1, 0, 0}, {0, 1, 0});

}  // namespace

TEST(LineSegment3Distance, SkewClampedAndParallel) {
  // The segment parameter is a signed length from the segment's midpoint, not a fraction from its
  // first end. Here the midpoint (0.5, 0, 1) is itself the nearest point, hence 0.
  LineSegment3Distance skew({0, 0, 0}, {1, 0, 0}, Segment3d({0.5, -1, 1}, {0.5, 1, 1}));
  EXPECT_NEAR(skew.GetSquared(), 1, 1e-12);
  expectNear(skew.ClosestPointOnLine, {0.5, 0, 0});
  expectNear(skew.ClosestPointOnSegment, {0.5, 0, 1});
  EXPECT_NEAR(skew.SegmentParameter, 0, 1e-12);

  // The free minimum would lie at y = 0, outside the segment, so the parameter is clamped to minus
  // the half length, -0.5. That is the end (0, 2, 1), with squared distance 4 + 1 = 5.
  LineSegment3Distance clamped({0, 0, 0}, {1, 0, 0}, Segment3d({0, 2, 1}, {0, 3, 1}));
  EXPECT_NEAR(clamped.GetSquared(), 5, 1e-12);
  EXPECT_NEAR(clamped.SegmentParameter, -0.5, 1e-12);
  expectNear(clamped.ClosestPointOnSegment, {0, 2, 1});

  // Every point of a parallel segment is equally near, so the choice is a convention: the
  // midpoint, parameter 0, matched with (4, 0, 0) on the line.
  LineSegment3Distance parallel({0, 0, 0}, {1, 0, 0}, Segment3d({3, 0, 2}, {5, 0, 2}));
  EXPECT_NEAR(parallel.GetSquared(), 4, 1e-12);
  EXPECT_EQ(parallel.SegmentParameter, 0);
  expectNear(parallel.ClosestPointOnLine, {4, 0, 0});
}

TEST(LineTriangle3Distance, ThroughTheInteriorAndParallel) {
  LineTriangle3Distance through({0.2, 0.3, 5}, {0, 0, -1}, kUnit);
  EXPECT_EQ(through.GetSquared(), 0);
  const Vector3d& w = through.TriangleBaryCoords;
  // Weights x, y, z belong to corners 0, 1, 2, so the weighted sum of corners must rebuild the hit
  // point.
  expectNear(w.x * kUnit[0] + w.y * kUnit[1] + w.z * kUnit[2], {0.2, 0.3, 0});
  EXPECT_NEAR(through.LineParameter, 5, 1e-12);
  expectNear(through.ClosestPointOnLine, {0.2, 0.3, 0});

  // Parallel, 2 above: the nearest of the three edge results.
  LineTriangle3Distance parallel({-1, 0.25, 2}, {1, 0, 0}, kUnit);
  // Several points tie here, such as (0, 0.25, 0) and (0.75, 0.25, 0), so the test fixes the
  // height and the weight sum but not the point.
  EXPECT_NEAR(parallel.GetSquared(), 4, 1e-12);
  EXPECT_NEAR(parallel.ClosestPointOnTriangle.z, 0, 1e-12);
  EXPECT_NEAR(parallel.TriangleBaryCoords.x + parallel.TriangleBaryCoords.y + parallel.TriangleBaryCoords.z, 1,
              1e-12);
  // Beside the triangle: nearest to the edge from (1, 0) to (0, 1).
  LineTriangle3Distance beside({1, 1, -3}, {0, 0, 1}, kUnit);
  EXPECT_NEAR(beside.GetSquared(), 0.5, 1e-12);
  expectNear(beside.ClosestPointOnTriangle, {0.5, 0.5, 0});
  expectNear(beside.TriangleBaryCoords, {0, 0.5, 0.5});
}

TEST(SegmentTriangle3Distance, EndsAndInterior) {
  // The supporting line crosses the triangle, the segment stops short of it.
  SegmentTriangle3Distance above(Segment3d({0.2, 0.2, 3}, {0.2, 0.2, 1}), kUnit);
  // The crossing at z = 0 lies beyond the segment, so the end at z = 1 takes over and leaves a gap
  // of 1.
  EXPECT_NEAR(above.GetSquared(), 1, 1e-12);
  expectNear(above.ClosestPointOnSegment, {0.2, 0.2, 1});
  expectNear(above.ClosestPointOnTriangle, {0.2, 0.2, 0});
  SegmentTriangle3Distance crossing(Segment3d({0.2, 0.2, 1}, {0.2, 0.2, -1}), kUnit);
  EXPECT_EQ(crossing.GetSquared(), 0);
}

TEST(TriangleTriangle3Distance, TouchingApartAndCached) {
  // The first corner lies inside the face of kUnit, away from its edges, so comparing edges with
  // edges alone would not find the contact.
  const Triangle3d touching({0.2, 0.2, 0}, {0.2, 0.2, 1}, {1, 1, 1});
  TriangleTriangle3Distance touch(kUnit, touching);
  EXPECT_EQ(touch.GetSquared(), 0);

  const Triangle3d above({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
  TriangleTriangle3Distance apart(kUnit, above);
  EXPECT_NEAR(apart.GetSquared(), 4, 1e-12);
  EXPECT_NEAR(apart.ClosestPoint1.z - apart.ClosestPoint0.z, 2, 1e-12);
  const Vector3d& w0 = apart.BaryCoords0;
  expectNear(w0.x * kUnit[0] + w0.y * kUnit[1] + w0.z * kUnit[2], apart.ClosestPoint0);
  EXPECT_EQ(apart.GetSquared(), apart.GetSquared());

  const Triangle3d side({3, 0, 0}, {4, 0, 0}, {3, 0, 1});
  // Index 0 refers to the first argument and 1 to the second, so ClosestPoint1 lies on kUnit here.
  // The nearest corners are (3, 0, 0) and (1, 0, 0).
  TriangleTriangle3Distance gap(side, kUnit);
  EXPECT_NEAR(gap.GetSquared(), 4, 1e-12);
  expectNear(gap.ClosestPoint1, {1, 0, 0});
}

TEST(TriangleTriangle3Distance, ADegenerateEdgeGivesFiniteWeights) {
  // Corners 2 and 0 coincide, so the first edge measured has length 0 and is
  // also the nearest.
  const Triangle3d sliver({0, 0, 1}, {5, 5, 9}, {0, 0, 1});
  // Dividing by the edge's zero length would turn the weights into NaN. How the weight is shared
  // between the coinciding corners 2 and 0 is left open, so only finiteness and the sum are
  // checked.
  TriangleTriangle3Distance d(sliver, kUnit);
  EXPECT_NEAR(d.GetSquared(), 1, 1e-12);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::isfinite(d.BaryCoords0[k]));
    EXPECT_TRUE(std::isfinite(d.BaryCoords1[k]));
  }
  EXPECT_NEAR(d.BaryCoords0.x + d.BaryCoords0.y + d.BaryCoords0.z, 1, 1e-12);
}
