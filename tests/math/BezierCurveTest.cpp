/*
 * Tests the two steps that turn a list of points into a smooth curve. computeCubicBezierNodes
 * gives each point a tangent handle derived from its neighbours and a tension, and
 * computeBezierCurvePoints samples the cubics between consecutive nodes. A list whose last point
 * repeats the first is treated as closed in both steps. Invalid ranges and counts are expected to
 * give an empty result.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "CurveFixtures.h"
#include "Tessel/math/BezierCurve.h"

using namespace wold;
using curvetest::expectNear;

namespace {

// Compares with exact equality, so it suits results that must come from the same arithmetic, not
// merely close ones.
bool sameNodes(const std::vector<CubicBezierNode>& a, const std::vector<CubicBezierNode>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i].position == b[i].position && a[i].tangent == b[i].tangent)) return false;
  return true;
}

const std::vector<Vector3d> kZigzag = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}};

}  // namespace

TEST(CubicBezierNodes, HandlesFollowTheNeighbours) {
  const std::vector<CubicBezierNode> line = computeCubicBezierNodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 1.0);
  ASSERT_EQ(line.size(), 3u);
  expectNear(line[0].tangent, {0.5, 0, 0});
  expectNear(line[1].tangent, {1, 0, 0});  // half the distance from the first to the last point
  expectNear(line[2].tangent, {0.5, 0, 0});
  EXPECT_EQ(line[1].position, Vector3d(1, 0, 0));

  // Unequal sides: the handle bisects the two directions and scales with their lengths.
  const std::vector<CubicBezierNode> bend = computeCubicBezierNodes({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 0.5);
  const double r = 1 / std::sqrt(2.0);
  // The tension 0.5 times one half is 0.25, and 3 is the sum of the side lengths 2 and 1. The
  // directions (1, 0, 0) and (0, 1, 0) bisect to (r, r, 0).
  expectNear(bend[1].tangent, 0.25 * 3 * Vector3d(r, r, 0));

  // A full reversal has no direction to follow.
  const std::vector<CubicBezierNode> back = computeCubicBezierNodes({{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}, 1.0);
  // The two unit directions cancel to zero, and normalising that sum would give NaN. The handle
  // has to be exactly zero.
  EXPECT_EQ(back[1].tangent, Vector3d());
}

TEST(CubicBezierNodes, TensionIsClampedToTheUnitRange) {
  EXPECT_TRUE(sameNodes(computeCubicBezierNodes(kZigzag, 5.0), computeCubicBezierNodes(kZigzag, 1.0)));
  const std::vector<CubicBezierNode> flat = computeCubicBezierNodes(kZigzag, -2.0);
  ASSERT_EQ(flat.size(), kZigzag.size());
  for (const CubicBezierNode& n : flat) EXPECT_EQ(n.tangent, Vector3d());

  // Without handles the sampled curve is the polyline itself.
  const std::vector<Vector3d> pts = computeBezierCurvePoints(flat, 4);
  // Six nodes make five segments. Each gives its start node and 4 samples, and the final node is
  // added once: 5 * 5 + 1 = 26.
  ASSERT_EQ(pts.size(), 5 * 5 + 1u);
  for (size_t i = 0; i < pts.size(); ++i) {
    // Point i belongs to segment i / 5. The last point, i = 25, would give 5, so it is held to the
    // last segment, 4.
    const size_t k = std::min(i / 5, kZigzag.size() - 2);
    const Vector3d a = kZigzag[k], b = kZigzag[k + 1];
    // Zero handles bunch the samples towards the segment ends, so the test asks that they lie on
    // the segment and not that they are evenly spaced.
    EXPECT_NEAR(cross(pts[i] - a, b - a).length(), 0, 1e-12) << i;
    EXPECT_LE(dot(pts[i] - a, b - a), dot(b - a, b - a) + 1e-12) << i;
    EXPECT_GE(dot(pts[i] - a, b - a), -1e-12) << i;
  }
}

TEST(CubicBezierNodes, ClosedListsWrapAcrossTheRepeatedPoint) {
  const std::vector<Vector3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  const std::vector<CubicBezierNode> nodes = computeCubicBezierNodes(square, 1.0);
  ASSERT_EQ(nodes.size(), 5u);
  const double r = 1 / std::sqrt(2.0);
  // The neighbours of the seam are (0, 1, 0) and (1, 0, 0). Half the sum of the two unit sides
  // gives a handle of length 1.
  expectNear(nodes[0].tangent, {r, -r, 0});  // from point 3 towards point 1
  EXPECT_TRUE(nodes[4].position == nodes[0].position && nodes[4].tangent == nodes[0].tangent);
  expectNear(nodes[2].tangent, {-r, r, 0});

  // Without the repeated point just two distinct points remain, too few for a closed curve.
  EXPECT_TRUE(computeCubicBezierNodes({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 1.0).empty());
}

TEST(CubicBezierNodes, SubRangeAndEmptyResults) {
  const std::vector<CubicBezierNode> all = computeCubicBezierNodes(kZigzag, 0.7);
  const std::vector<CubicBezierNode> part = computeCubicBezierNodes(kZigzag, 0.7, 2, 3);
  // Nodes 2 to 4 keep the handles from the full list. The ends of the range are not treated as
  // ends of the curve.
  EXPECT_TRUE(sameNodes(part, {all.begin() + 2, all.begin() + 5}));

  // In the last row first + count is 1 + INT_MAX, which does not fit an int, so a range check must
  // not rely on that sum.
  const struct {
    const char* what;
    std::vector<Vector3d> pts;
    int first, count;
  } empty[] = {
      {"no points", {}, 0, 0},
      {"one point", {{1, 0, 0}}, 0, 1},
      {"one node asked", kZigzag, 2, 1},
      {"negative first", kZigzag, -1, 3},
      {"past the end", kZigzag, 4, 3},
      {"huge count", kZigzag, 1, INT_MAX},
  };
  for (const auto& e : empty) {
    SCOPED_TRACE(e.what);
    EXPECT_TRUE(computeCubicBezierNodes(e.pts, 1.0, e.first, e.count).empty());
  }
}

TEST(BezierCurvePoints, SamplesTheCubicBetweenNodes) {
  // Handles of a third of the chord make the cubic a uniform walk along it.
  const std::vector<CubicBezierNode> straight = {{{0, 0, 0}, {1, 0, 0}}, {{3, 0, 0}, {1, 0, 0}}};
  const std::vector<Vector3d> pts = computeBezierCurvePoints(straight, 3);
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts[0], Vector3d(0, 0, 0));
  expectNear(pts[1], {0.75, 0, 0});
  expectNear(pts[2], {1.5, 0, 0});
  expectNear(pts[3], {2.25, 0, 0});
  EXPECT_EQ(pts[4], Vector3d(3, 0, 0));

  const std::vector<CubicBezierNode> arch = {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, -1, 0}}};
  // The inner control points are (0, 1, 0) and (1, 1, 0), since the second node's handle is
  // subtracted. At the middle, y is 3/8 + 3/8 = 0.75.
  expectNear(computeBezierCurvePoints(arch, 1)[1], {0.5, 0.75, 0});

  const std::vector<Vector3d> nodesOnly = computeBezierCurvePoints(arch, 0);
  ASSERT_EQ(nodesOnly.size(), 2u);
  EXPECT_EQ(nodesOnly[1], Vector3d(1, 0, 0));
}

TEST(BezierCurvePoints, FitThroughPointsOfACircle) {
  const double pi = 3.141592653589793;
  std::vector<Vector3d> ring;
  for (int i = 0; i <= 12; ++i) {
    const double a = 2 * pi * (i % 12) / 12;  // the last point repeats the first exactly
    ring.emplace_back(std::cos(a), std::sin(a), 1);
  }
  const int s = 7;
  // Neighbouring points are 0.518 apart, so a third gives handles of 0.1725. The usual arc
  // formula, 4/3 * tan(7.5 degrees), asks for 0.1755, which is why the fit is close.
  const std::vector<Vector3d> pts = computeBezierCurvePoints(computeCubicBezierNodes(ring, 1.0 / 3), s);
  // A tension of a third keeps the samples within 0.2% of the circle (0.3 or
  // 0.4 already leave it by more). Closed: the first node is not repeated.
  ASSERT_EQ(pts.size(), size_t(12 * (s + 1)));
  // Each node is followed by its 7 samples, so nodes recur every 8 points and are passed through
  // exactly.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(pts[size_t(k * (s + 1))], ring[size_t(k)]);
  for (const Vector3d& p : pts) {
    EXPECT_NEAR(std::hypot(p.x, p.y), 1, 2e-3);
    EXPECT_EQ(p.z, 1);
  }
  EXPECT_NE(pts.back(), ring.front());
}

TEST(BezierCurvePoints, SubRangesStayOpen) {
  std::vector<Vector3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  const std::vector<CubicBezierNode> nodes = computeCubicBezierNodes(square, 1.0);
  const std::vector<Vector3d> part = computeBezierCurvePoints(nodes, 2, 1, 3);
  // The arguments are samples, first node and node count. Nodes 1 to 3 span two segments of 3
  // points each, plus the end node.
  ASSERT_EQ(part.size(), 2 * 3 + 1u);
  EXPECT_EQ(part.front(), square[1]);
  EXPECT_EQ(part[3], square[2]);
  EXPECT_EQ(part.back(), square[3]);
  // Dropping the repeated last node leaves an open curve that ends on its own last node.
  const std::vector<Vector3d> head = computeBezierCurvePoints(nodes, 2, 0, 4);
  ASSERT_EQ(head.size(), 3 * 3 + 1u);
  EXPECT_EQ(head.back(), square[3]);
}

TEST(BezierCurvePoints, RangesOutsideTheNodesGiveNothing) {
  const std::vector<CubicBezierNode> nodes = computeCubicBezierNodes(kZigzag, 1.0);
  // The range starting at 3 with 4 nodes would need 7 of the 6 available. INT_MAX samples would
  // overflow as soon as one is added for the node.
  const struct {
    const char* what;
    int samples, first, count;
  } empty[] = {
      {"one node", 3, 0, 1},         {"past the end", 3, 3, 4},
      {"negative first", 3, -1, 3},  {"negative samples", -1, 0, 3},
      {"huge sample count", INT_MAX, 0, 6},
  };
  for (const auto& e : empty) {
    SCOPED_TRACE(e.what);
    EXPECT_TRUE(computeBezierCurvePoints(nodes, e.samples, e.first, e.count).empty());
  }
  EXPECT_TRUE(computeBezierCurvePoints({}, 3).empty());
  EXPECT_TRUE(computeBezierCurvePoints({nodes[0]}, 3).empty());
}
