/*
 * Pins down how CurveUtils measures, searches and smooths point lists, using small curves whose
 * answers can be worked out by hand. Case tables run through one loop, and SCOPED_TRACE names the
 * row that failed. The measuring and searching tests only read their points, while the smoothing
 * tests change a copy in place. The expected values rest on kSquare running (0,0,0), (1,0,0),
 * (1,1,0), (0,1,0), so reordering that fixture breaks them.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "CurveFixtures.h"
#include "Tessel/math/Curve3.h"
#include "Tessel/math/CurveUtils.h"

using namespace wold;
using curvetest::expectNear;
using curvetest::kSquare;

// A lone closed point gains no length from closing. The closed 3-4-5 pair counts its one segment
// out and back, 5 + 5 = 10.
TEST(CurveUtils, ArcLengthOpenClosedAndFromASequence) {
  const struct {
    const char* what;
    std::vector<Vector3d> pts;
    bool closed;
    double length;
  } cases[] = {
      {"empty", {}, false, 0},          {"empty closed", {}, true, 0},
      {"one point", {{1, 1, 1}}, true, 0}, {"open square", kSquare, false, 3},
      {"closed square", kSquare, true, 4}, {"3-4-5", {{0, 0, 0}, {3, 4, 0}}, true, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(CurveUtils::ArcLength(c.pts, c.closed), c.length);
  }
  // A sequence never closes the loop, even over a closed curve's points.
  const Curve3 closed(kSquare, true);
  EXPECT_DOUBLE_EQ(CurveUtils::ArcLength(closed.Vertices()), 3);
  EXPECT_EQ(CurveUtils::ArcLength(Iterator<Vector3d>()), 0);
}

// The tangent is the next point minus the previous one, scaled to length 1. At an open end the
// point itself stands in for the missing neighbour, so the last one is (2,2,0) - (2,0,0) =
// (0,2,0), scaled to (0,1,0). Where the two neighbours coincide there is no direction, and the
// result must be the zero vector rather than NaN.
TEST(CurveUtils, TangentIsANormalisedCentralDifference) {
  const std::vector<Vector3d> bent = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  const double r = 1 / std::sqrt(2.0);
  const struct {
    const char* what;
    std::vector<Vector3d> pts;
    bool closed;
    int i;
    Vector3d tangent;
  } cases[] = {
      {"open first", bent, false, 0, {1, 0, 0}},
      {"open inner", bent, false, 1, {r, r, 0}},
      {"open last", bent, false, 2, {0, 1, 0}},
      {"closed first", bent, true, 0, {0, -1, 0}},  // point 1 minus point 2
      {"closed last", bent, true, 2, {-1, 0, 0}},   // point 0 minus point 1
      {"identical points", {{1, 1, 1}, {1, 1, 1}}, false, 1, {0, 0, 0}},
      {"single point", {{1, 1, 1}}, false, 0, {0, 0, 0}},
      {"single point closed", {{1, 1, 1}}, true, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectNear(CurveUtils::GetTangent(c.pts, c.i, c.closed), c.tangent);
  }
}

TEST(CurveUtils, FindNearestIndexTakesTheFirstOfEqualOnes) {
  EXPECT_EQ(CurveUtils::FindNearestIndex(Curve3(), {0, 0, 0}), -1);
  const Curve3 c(kSquare, true);
  // The centre is equally far from the four corners, so index 0 wins. The next query ties corners
  // 1 and 2, so 1 wins.
  EXPECT_EQ(CurveUtils::FindNearestIndex(c, {0.5, 0.5, 0}), 0);
  EXPECT_EQ(CurveUtils::FindNearestIndex(c, {1, 0.5, 0}), 1);
  EXPECT_EQ(CurveUtils::FindNearestIndex(c, {0.1, 2, 0}), 3);
}

TEST(CurveUtils, ClosestRayIntersectionPicksTheNearestSegmentSphere) {
  // Three segments stacked along z at 10, 7 (a long side) and 4; the last is nearest the ray origin.
  const Curve3 c({{0, 0, 10}, {2, 0, 10}, {2, 0, 4}, {0, 0, 4}}, false);
  double d = 0;
  // The long side's sphere has radius 3 + 0.5 around (2, 0, 7) and is entered at 7 - sqrt(12.25 -
  // 1), about 3.65, so it loses to 2.5 from the last segment.
  EXPECT_TRUE(CurveUtils::FindClosestRayIntersection(c, 0.5, Ray3d({1, 0, 0}, {0, 0, 1}), d));
  EXPECT_DOUBLE_EQ(d, 4 - 1.5);  // entry into the sphere of radius 1 + 0.5 around (1, 0, 4)
  // The distance is a length, whatever the direction's scale.
  EXPECT_TRUE(CurveUtils::FindClosestRayIntersection(c, 0.5, Ray3d({1, 0, 0}, {0, 0, 2}), d));
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_TRUE(CurveUtils::FindClosestRayIntersection(c, 0.5, Ray3d({1, 0, 4}, {1, 0, 0}), d));
  EXPECT_EQ(d, 0);  // starts inside a sphere

  // The zero radius row is no geometric miss: the half length alone would give a sphere of radius
  // 1 in the ray's path. A radius of 0 has to be refused outright.
  const struct {
    const char* what;
    Curve3 curve;
    double radius;
    Ray3d ray;
  } misses[] = {
      {"pointing away", c, 0.5, {{1, 0, 20}, {0, 0, 1}}},
      {"passing beside", c, 0.5, {{10, 0, 0}, {0, 0, 1}}},
      {"zero radius", c, 0, {{1, 0, 0}, {0, 0, 1}}},
      {"no segments", Curve3({{1, 0, 4}}, false), 0.5, {{1, 0, 0}, {0, 0, 1}}},
  };
  for (const auto& m : misses) {
    SCOPED_TRACE(m.what);
    // Starts from a plausible distance, so the check below proves that a miss overwrites it with
    // DBL_MAX.
    d = 0;
    EXPECT_FALSE(CurveUtils::FindClosestRayIntersection(m.curve, m.radius, m.ray, d));
    EXPECT_EQ(d, DBL_MAX);
  }
}

TEST(CurveUtils, InPlaceSmoothOpenSeesEarlierUpdatesAndKeepsItsEnds) {
  const std::vector<Vector3d> zigzag = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
  std::vector<Vector3d> p = zigzag;
  CurveUtils::InPlaceSmooth(p, 0.0, 5, false);
  EXPECT_EQ(p, zigzag);

  // With weight 1 a point moves fully to the midpoint of its neighbours. Point 3 sees the new
  // point 2: (2, 0.5) and (4, 0) give (3, 0.25).
  CurveUtils::InPlaceSmooth(p, 1.0, 1, false);
  EXPECT_EQ(p[0], zigzag[0]);
  expectNear(p[1], {1, 0, 0});
  expectNear(p[2], {2, 0.5, 0});  // midpoint of the new point 1 and point 3
  expectNear(p[3], {3, 0.25, 0});
  EXPECT_EQ(p[4], zigzag[4]);

  // Repeated passes straighten the inner points onto the chord of the ends.
  p = zigzag;
  CurveUtils::InPlaceSmooth(p, 1.0, 200, false);
  for (int i = 0; i < 5; ++i) expectNear(p[size_t(i)], {double(i), 0, 0}, 1e-9);

  // An explicit range: only its inner points move; a reversed range does nothing.
  p = zigzag;
  // The start index is included and the end index is not: points 2 and 3 move, point 4 stays.
  CurveUtils::InPlaceSmooth(p, 2, 4, 1.0, 1, false);
  EXPECT_EQ(p[1], zigzag[1]);
  expectNear(p[2], {2, 1, 0});
  expectNear(p[3], {3, 0.5, 0});
  EXPECT_EQ(p[4], zigzag[4]);
  p = zigzag;
  CurveUtils::InPlaceSmooth(p, 3, 1, 1.0, 1, false);
  EXPECT_EQ(p, zigzag);
}

TEST(CurveUtils, InPlaceSmoothClosedWrapsAroundTheSeam) {
  std::vector<Vector3d> p = kSquare;
  CurveUtils::InPlaceSmooth(p, 0.5, 1, true);
  // Weight 0.5 goes halfway to the neighbours' midpoint: (0, 0) towards (0.5, 0.5) gives (0.25,
  // 0.25). Point 1 then uses this new value.
  expectNear(p[0], {0.25, 0.25, 0});  // from points 3 and 1
  expectNear(p[1], {0.8125, 0.3125, 0});
  expectNear(p[2], {0.703125, 0.828125, 0});
  expectNear(p[3], {0.23828125, 0.76953125, 0});  // sees the new point 0

  p = kSquare;
  CurveUtils::InPlaceSmooth(p, 1, 3, 0.5, 1, true);
  EXPECT_EQ(p[0], kSquare[0]);
  EXPECT_EQ(p[3], kSquare[3]);
  expectNear(p[1], {0.75, 0.25, 0});
  EXPECT_NE(p[2], kSquare[2]);

  std::vector<Vector3d> none;
  // The range 0 to 3 reaches past an empty list and must not be followed.
  CurveUtils::InPlaceSmooth(none, 0, 3, 0.5, 1, true);
  EXPECT_TRUE(none.empty());
}
