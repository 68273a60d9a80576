/*
 * Tests Curve3, a list of points with a flag that says whether the last one joins back to the
 * first. Table-driven cases run the same queries on open and closed curves, where the flag decides
 * on segment counts, neighbours and the closing side. Editing, nearest-point searches and the
 * resampling of corners are checked on small shapes with hand-computed results. Empty and
 * one-point curves appear throughout because they have no ordinary segment.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "CurveFixtures.h"
#include "Tessel/math/Curve3.h"

using namespace wold;
using curvetest::expectNear;
using curvetest::kSquare;

namespace {

// Gathers what the iterator yields into a vector, so the test can count the segments and index
// them.
std::vector<Segment3d> segmentsOf(const Curve3& c) {
  std::vector<Segment3d> out;
  for (const Segment3d& s : c.SegmentItr()) out.push_back(s);
  return out;
}

}  // namespace

TEST(Curve3, SegmentCountsOfClosedAndOpenCurves) {
  // The count of an open curve is its points minus one, hence -1 when it is empty, while iterating
  // yields nothing. That is why count and yielded are separate columns.
  const struct {
    const char* what;
    std::vector<Vector3d> pts;
    bool closed;
    int count;
    int yielded;
  } cases[] = {
      {"empty open", {}, false, -1, 0},
      {"empty closed", {}, true, 0, 0},
      {"one point open", {{1, 2, 3}}, false, 0, 0},
      {"one point closed", {{1, 2, 3}}, true, 1, 1},
      {"square open", kSquare, false, 3, 3},
      {"square closed", kSquare, true, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Curve3 curve(c.pts, c.closed);
    EXPECT_EQ(curve.SegmentCount(), c.count);
    const std::vector<Segment3d> segs = segmentsOf(curve);
    ASSERT_EQ(int(segs.size()), c.yielded);
    for (int i = 0; i < c.yielded; ++i) {
      // The modulo leads the last segment of a closed curve back to point 0, and a single closed
      // point to itself. Empty curves yield no segment, so it never divides by zero.
      const Vector3d a = c.pts[size_t(i)], b = c.pts[size_t(i + 1) % c.pts.size()];
      expectNear(segs[size_t(i)].endPoint0(), a);
      expectNear(segs[size_t(i)].center, (a + b) / 2.0);
      expectNear(curve.GetSegment(i).center, segs[size_t(i)].center);
    }
  }

  const Curve3 triangle({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, true);
  const std::vector<Segment3d> segs = segmentsOf(triangle);
  ASSERT_EQ(segs.size(), 3u);
  expectNear(segs[2].endPoint0(), {0, 2, 0});
  expectNear(segs[2].endPoint1(), {0, 0, 0});
}

TEST(Curve3, EditingKeepsOrderAndFlag) {
  Curve3 c;
  EXPECT_FALSE(c.Closed());
  EXPECT_EQ(c.VertexCount(), 0);
  for (const Vector3d& p : kSquare) c.AppendVertex(p);
  c.SetVertex(1, {5, 0, 0});
  EXPECT_EQ(c.GetVertex(1), Vector3d(5, 0, 0));
  // The index operator gives write access. This restores the point that SetVertex moved.
  c[1] = {1, 0, 0};
  EXPECT_EQ(c.Start(), kSquare.front());
  EXPECT_EQ(c.End(), kSquare.back());

  c.RemoveVertex(1);
  EXPECT_EQ(c.VertexCount(), 3);
  // Removal shifts the later points down, so the former point 2 is now at index 1.
  EXPECT_EQ(c[1], Vector3d(1, 1, 0));
  c.Reverse();
  EXPECT_EQ(c.Start(), Vector3d(0, 1, 0));
  EXPECT_EQ(c.End(), Vector3d(0, 0, 0));

  Curve3 closed(kSquare, true);
  closed.SetVertices(std::vector<Vector3d>{{0, 0, 0}, {3, 0, 0}, {0, 3, 0}});
  // Replacing the vertices keeps the closed flag, whereas ClearVertices at the end of this test
  // resets it.
  EXPECT_TRUE(closed.Closed());
  EXPECT_EQ(closed.VertexCount(), 3);

  Curve3 copy(closed);
  copy.SetVertices(closed.Vertices());
  EXPECT_EQ(copy.VertexCount(), 3);
  EXPECT_EQ(copy[1], Vector3d(3, 0, 0));
  const Curve3 moved(std::move(copy));
  EXPECT_TRUE(moved.Closed());
  EXPECT_EQ(moved.VertexCount(), 3);

  closed.ClearVertices();
  EXPECT_EQ(closed.VertexCount(), 0);
  EXPECT_FALSE(closed.Closed());
}

TEST(Curve3, PointAtInterpolatesAndWrapsEvenWhenOpen) {
  const Curve3 open(kSquare, false);
  expectNear(open.PointAt(0, 0), {0, 0, 0});
  expectNear(open.PointAt(0, 1), {1, 0, 0});
  expectNear(open.PointAt(1, 0.25), {1, 0.25, 0});
  expectNear(open.PointAt(0, 2), {2, 0, 0});       // not clamped
  expectNear(open.PointAt(3, 0.5), {0, 0.5, 0});   // last back to first
  // Both points coincide, so the segment has length 0. Interpolation must still return the point
  // and not NaN from a division by that length.
  const Curve3 repeated({{1, 1, 1}, {1, 1, 1}}, false);
  expectNear(repeated.PointAt(0, 0.9), {1, 1, 1});
}

TEST(Curve3, BoundingBoxArcLengthAndTangent) {
  EXPECT_EQ(Curve3().GetBoundingBox(), Box3d::empty());
  const Curve3 c({{0, 0, 0}, {3, 0, 0}, {3, 4, -1}}, false);
  // The smallest z comes from the last point and the largest from the first two.
  EXPECT_EQ(c.GetBoundingBox(), Box3d({0, 0, -1}, {3, 4, 0}));
  const Curve3 square(kSquare, true);
  EXPECT_DOUBLE_EQ(square.ArcLength(), 4);
  EXPECT_DOUBLE_EQ(Curve3(kSquare, false).ArcLength(), 3);
  const double r = 1 / std::sqrt(2.0);
  expectNear(square.Tangent(0), {r, -r, 0});  // from point 3 to point 1
}

TEST(Curve3, NeighboursAndCentroids) {
  const Curve3 open(kSquare, false), closed(kSquare, true);
  // A missing neighbour is -1. The centroid is the midpoint of the two neighbours, for point 1
  // between (0, 0, 0) and (1, 1, 0), but an end of an open curve returns its own position.
  const struct {
    const char* what;
    const Curve3* curve;
    int i;
    Vector2i nb;
    Vector3d centroid;
  } cases[] = {
      {"open first", &open, 0, {-1, 1}, {0, 0, 0}},
      {"open inner", &open, 1, {0, 2}, {0.5, 0.5, 0}},
      {"open last", &open, 3, {2, -1}, {0, 1, 0}},
      {"closed first", &closed, 0, {3, 1}, {0.5, 0.5, 0}},
      {"closed last", &closed, 3, {2, 0}, {0.5, 0.5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.curve->Neighbours(c.i), c.nb);
    expectNear(c.curve->Centroid(c.i), c.centroid);
  }
  EXPECT_EQ(Curve3({{1, 0, 0}}, false).Neighbours(0), Vector2i(-1, 1));
  // A one-point closed curve is its own neighbour rather than reading past its end.
  const Curve3 single({{1, 2, 3}}, true);
  EXPECT_EQ(single.Neighbours(0), Vector2i(0, 0));
  EXPECT_EQ(single.Centroid(0), Vector3d(1, 2, 3));
  // Both neighbours are the point itself, so there is no direction and the tangent is zero.
  EXPECT_EQ(single.Tangent(0), Vector3d());
}

TEST(Curve3, OpeningAngles) {
  // The angle lies between the directions to the two neighbours, so 180 is straight and 0 doubles
  // back. Ends of an open curve count as 180, and a neighbour at the same position gives 0.
  const struct {
    const char* what;
    std::vector<Vector3d> pts;
    bool closed;
    int i;
    double deg;
  } cases[] = {
      {"straight", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false, 1, 180},
      {"right angle", {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, false, 1, 90},
      {"reversal", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, false, 1, 0},
      {"open end", {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, false, 0, 180},
      {"open last", {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, false, 2, 180},
      {"closed corner", kSquare, true, 0, 90},
      {"repeated neighbour", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, false, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(Curve3(c.pts, c.closed).OpeningAngleDeg(c.i), c.deg, 1e-12);
  }
  // The directions are (1, 0, 0) and (-1, 1, 0). Their cosine is -1 / sqrt(2), which is 135
  // degrees.
  EXPECT_NEAR(Curve3({{1, 0, 0}, {0, 0, 0}, {-1, 1, 0}}, false).OpeningAngleDeg(1), 135, 1e-12);
}

TEST(Curve3, NearestVertexTakesTheFirstOfEqualOnes) {
  // -1 stands for no vertex, so callers must check it before indexing.
  EXPECT_EQ(Curve3().NearestVertex({0, 0, 0}), -1);
  const Curve3 c(kSquare, false);
  EXPECT_EQ(c.NearestVertex({0.5, -1, 0}), 0);   // 0 and 1 equally near
  EXPECT_EQ(c.NearestVertex({1.5, 0.5, 0}), 1);  // 1 and 2 equally near
  EXPECT_EQ(c.NearestVertex({-0.1, 0.9, 0}), 3);
}

TEST(Curve3, DistanceSquaredToSegments) {
  int seg = 0;
  double t = 0;
  const Curve3 line({{0, 0, 0}, {2, 0, 0}}, false);
  EXPECT_DOUBLE_EQ(line.DistanceSquared({5, 4, 0}, seg, t), 9 + 16);  // beyond the end
  EXPECT_EQ(seg, 0);
  // The distance is taken to the clamped end point (2, 0, 0), yet t keeps the unclamped position
  // on the line: 5 minus the centre 1 is 4.
  EXPECT_DOUBLE_EQ(t, 4);  // from the centre, past the half length 1
  EXPECT_DOUBLE_EQ(line.DistanceSquared({0.5, 0, -3}, seg, t), 9);
  EXPECT_DOUBLE_EQ(t, -0.5);

  // The centre of the closed square is equally near all four sides.
  const Curve3 square(kSquare, true);
  EXPECT_DOUBLE_EQ(square.DistanceSquared({0.5, 0.5, 0}, seg, t), 0.25);
  // On a tie the lowest segment index wins.
  EXPECT_EQ(seg, 0);
  EXPECT_DOUBLE_EQ(square.DistanceSquared({-0.5, 0.5, 0}, seg, t), 0.25);
  EXPECT_EQ(seg, 3);  // the closing side
  // Without the side from point 3 to point 0, the nearest places are those two corners: 0.25 +
  // 0.25 = 0.5.
  EXPECT_DOUBLE_EQ(Curve3(kSquare, false).DistanceSquared({-0.5, 0.5, 0}), 0.5);  // no closing side

  for (const Curve3& none : {Curve3(), Curve3({{1, 1, 1}}, false)}) {
    // Starting values that differ from the expected ones prove that both outputs are written even
    // though there is no segment.
    seg = 7;
    t = 0;
    EXPECT_EQ(none.DistanceSquared({0, 0, 0}, seg, t), DBL_MAX);
    EXPECT_EQ(seg, -1);
    EXPECT_EQ(t, DBL_MAX);
  }
}

TEST(Curve3, ResampleSharpTurnsSplitsCornersAndDropsStraightPoints) {
  // A closed square with a straight midpoint on its first side.
  const Curve3 c({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, true);
  // Corners up to 100 degrees become three points, and points straighter than 170 are dropped. The
  // side points sit a quarter of the way to the original neighbours: from (0, 0, 0) that is 0.25
  // towards (1, 0, 0), even though that point is itself dropped, and 0.5 towards (0, 2, 0). The
  // result is open although the source is closed.
  const Curve3 r = c.ResampleSharpTurns(100, 170, 0.25);
  EXPECT_FALSE(r.Closed());
  const std::vector<Vector3d> expected = {
      {0, 0.5, 0}, {0, 0, 0}, {0.25, 0, 0},  // point 0: a corner, neighbours across the seam
      {1.75, 0, 0}, {2, 0, 0}, {2, 0.5, 0},  // point 1 (straight) dropped
      {2, 1.5, 0},    {2, 2, 0}, {1.5, 2, 0},
      {0.5, 2, 0},    {0, 2, 0}, {0, 1.5, 0},
  };
  ASSERT_EQ(r.VertexCount(), int(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) expectNear(r[i], expected[i]);

  // Fraction 0 repeats the sharp point; 1 lands on its neighbours.
  const Curve3 corner({{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, false);
  // Both limits are met exactly. The 90 degree corner still counts as sharp, and the ends at 180
  // are not above 180 and stay, which makes 1 + 3 + 1 points.
  const Curve3 f0 = corner.ResampleSharpTurns(90, 180, 0);
  ASSERT_EQ(f0.VertexCount(), 5);
  EXPECT_EQ(f0[1], Vector3d(0, 0, 0));
  EXPECT_EQ(f0[2], Vector3d(0, 0, 0));
  EXPECT_EQ(f0[3], Vector3d(0, 0, 0));
  const Curve3 f1 = corner.ResampleSharpTurns(90, 180, 1);
  EXPECT_EQ(f1[1], Vector3d(1, 0, 0));
  EXPECT_EQ(f1[3], Vector3d(0, 1, 0));

  // The ends of an open curve count as straight: the last goes, the first stays.
  const Curve3 kept = corner.ResampleSharpTurns(45, 170, 0.5);
  ASSERT_EQ(kept.VertexCount(), 2);
  EXPECT_EQ(kept[0], Vector3d(1, 0, 0));
  EXPECT_EQ(kept[1], Vector3d(0, 0, 0));
  EXPECT_EQ(Curve3().ResampleSharpTurns(90, 170, 0.5).VertexCount(), 0);
}
