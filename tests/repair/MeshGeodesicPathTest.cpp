/*
 * Runs MeshGeodesicPath over flat grids, a sphere and two separate triangles, and checks the path
 * it lays through control points. Points are set first, then options such as loop, end exclusion
 * or untangling, and Update projects the points and joins them span by span. Results are read back
 * as projected points, plain path points and contours. Failures are recognised by their status
 * code, by outputs left empty and by the captured log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshGeodesicPath.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/PathFixtures.h"

using namespace wold;

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The comparison is strict, so a tolerance of 0 would match nothing, not even an identical point.
bool hasPoint(const std::vector<Vector3d>& pts, const Vector3d& p, double tol) {
  return std::any_of(pts.begin(), pts.end(), [&](const Vector3d& q) { return distance(p, q) < tol; });
}

// Points on the unit sphere at latitude lat (radians) and the given longitudes.
std::vector<Vector3d> ring(double lat, std::initializer_list<double> lons) {
  // For latitude 0.3 every point gets z = sin(0.3), about 0.296, and lies on a circle of radius
  // cos(0.3), about 0.955.
  std::vector<Vector3d> out;
  for (double lon : lons)
    out.emplace_back(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
  return out;
}

}  // namespace

TEST(MeshGeodesicPath, SettersClampAndStatusTextsStand) {
  const Tessel mesh = testmesh::grid(2);
  MeshGeodesicPath op(mesh);
  EXPECT_EQ(op.GetReduceIter(), 20);
  EXPECT_EQ(op.GetPathFindMethod(), 0);
  // One input goes to both setters, which clamp to different ranges: 0 to 100 for the iterations
  // and 0 to 2 for the method. So 250 becomes 100 and 2, while 7 stays 7 for the first and becomes
  // 2 for the second.
  const struct {
    int in, iter, method;
  } cases[] = {{-5, 0, 0}, {250, 100, 2}, {7, 7, 2}, {-1, 0, 0}, {1, 1, 1}};
  for (const auto& c : cases) {
    op.SetReduceIter(c.in);
    op.SetPathFindMethod(c.in);
    EXPECT_EQ(op.GetReduceIter(), c.iter) << c.in;
    EXPECT_EQ(op.GetPathFindMethod(), c.method) << c.in;
  }
  const char* texts[] = {"SmallControlPoints", "DulpicateControlPoints", "FindGeodesicFailed",
                         "ProjectionCollapsed", "Fail5", "Fail6"};
  // The first four codes have names; after them the text is "Fail" and the distance from 1000 plus
  // one, so 1004 gives "Fail5".
  for (int k = 0; k < 6; ++k) EXPECT_EQ(MeshGeodesicOperatorStatus(1000 + k).ToString(), texts[k]);
  EXPECT_EQ(MeshGeodesicOperatorStatus(1).ToString(), "InvalidMesh");
}

TEST(MeshGeodesicPath, TooFewDuplicateAndFacelessInputsFail) {
  testlog::LogCapture log;
  const Tessel mesh = testmesh::grid(3);
  MeshGeodesicPath op(mesh);
  // The vector type is spelled out to select the overload for a list of points. A refused list is
  // not stored, so the Update below sees no points and answers 1000.
  EXPECT_FALSE(op.SetPoints(std::vector<Vector3d>{{1, 1, 0}}));
  EXPECT_TRUE(op.GetControlPoints().empty());
  EXPECT_TRUE(contains(log.texts(), "MeshGeodesicPath::SetPoints: Not enough control points (need at least 2)."));
  EXPECT_EQ(op.Update({})->code, 1000);

  // Equal neighbours would make a span of no length, which is refused as a whole, with both
  // outputs left empty.
  ASSERT_TRUE(op.SetPoints(std::vector<Vector3d>{{0.5, 0.5, 0}, {0.5, 0.5, 0}, {2, 2, 0}}));
  EXPECT_EQ(op.Update({})->code, 1001);
  EXPECT_TRUE(op.GetProjectedControlPoints().empty());
  EXPECT_TRUE(op.GetContours().empty());
  // The same two equal points are accepted once another lies between them: the check concerns
  // neighbours, not the list as a whole.
  ASSERT_TRUE(op.SetPoints(std::vector<Vector3d>{{0.5, 0.5, 0}, {2, 2, 0}, {0.5, 0.5, 0}}));
  EXPECT_EQ(op.Update({})->code, 0);

  const Tessel empty;
  MeshGeodesicPath none(empty);
  ASSERT_TRUE(none.SetPoints({0, 0, 0}, {1, 0, 0}));
  // With no faces there is nothing to project on, so the general code 1 comes back, not one from
  // the path range.
  EXPECT_EQ(none.Update({})->code, 1);
  EXPECT_TRUE(none.GetProjectedControlPoints().empty());
}

TEST(MeshGeodesicPath, SpanAcrossComponentsReportsThePathError) {
  testlog::LogCapture log;
  const Tessel mesh = testmesh::twoTriangles();
  MeshGeodesicPath op(mesh);
  // The points project well, one on each triangle; the failure comes from the search between them,
  // hence 1002 and the reason in the log.
  ASSERT_TRUE(op.SetPoints({0.2, 0.2, 0}, {5.2, 0.2, 0}));
  EXPECT_EQ(op.Update({})->code, 1002);
  EXPECT_TRUE(op.GetPathPoints().empty());
  EXPECT_TRUE(contains(log.texts(), "Geodesic path computation failed: No path can be found from start to end, "
                                    "because they are not from the same connected component"));
}

TEST(MeshGeodesicPath, ClosedLoopOnASphereIsClosedAndPassesEveryPoint) {
  const Tessel mesh = testmesh::sphere(24, 48);
  MeshGeodesicPath op(mesh);
  const std::vector<Vector3d> pts = ring(0.3, {0.1, 1.7, 3.3, 4.9});
  ASSERT_TRUE(op.SetPoints(pts));
  op.SetLoop(true);
  ASSERT_EQ(op.Update({})->code, 0);
  ASSERT_EQ(op.GetContours().size(), 1u);
  const alg::OneMeshContour& c = op.GetContours().front();
  EXPECT_TRUE(c.closed);
  // Four control points plus the first one repeated at the end make at least five records.
  ASSERT_GE(c.points.size(), 5u);
  EXPECT_EQ(c.points.front().element, c.points.back().element);
  const std::vector<Vector3d> path = op.GetPathPoints();
  // Compares with the projected points, not with the input: the ring lies on the round sphere
  // while the mesh has flat facets, so the inputs can be off the surface by far more than 1e-12.
  for (const Vector3d& p : op.GetProjectedControlPoints()) EXPECT_TRUE(hasPoint(path, p, 1e-12));
  // Consecutive records are distinct points.
  for (size_t k = 1; k < c.points.size(); ++k) EXPECT_GT(distance(c.points[k].position, c.points[k - 1].position), 0);
}

TEST(MeshGeodesicPath, OpenPathEndsFollowTheExcludeFlags) {
  const Tessel mesh = testmesh::grid(6);
  const Vector3d a(0.4, 0.3, 0), b(5.6, 4.2, 0);
  // The last case asks for a loop through just two points; it is expected to give the same open
  // path as the first.
  const struct {
    bool excludeStart, excludeEnd, loop;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, false},
               {false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.excludeStart << c.excludeEnd << c.loop);
    MeshGeodesicPath op(mesh);
    op.SetPoints(a, b);
    op.excludeStart = c.excludeStart;
    op.excludeEnd = c.excludeEnd;
    op.loop = c.loop;
    ASSERT_EQ(op.Update({})->code, 0);
    const std::vector<Vector3d> path = op.GetPathPoints();
    ASSERT_GE(path.size(), 3u);
    // Compares two truth values, so an excluded end that still appears fails just as a missing one
    // does.
    EXPECT_EQ(distance(path.front(), a) < 1e-12, !c.excludeStart);
    EXPECT_EQ(distance(path.back(), b) < 1e-12, !c.excludeEnd);
    EXPECT_FALSE(op.GetContours().front().closed);
    // The cross product is the distance from the line a-b times its length. Here b - a = (5.2,
    // 3.9) has length 6.5, so 1e-5 allows a point to stray about 1.5e-6.
    for (const Vector3d& p : path) EXPECT_NEAR(cross(p - a, b - a).length(), 0, 1e-5);
  }
}

TEST(MeshGeodesicPath, ControlPointAtAVertexIsWrittenOnce) {
  const Tessel mesh = testmesh::grid(4);
  MeshGeodesicPath op(mesh);
  ASSERT_TRUE(op.SetPoints(std::vector<Vector3d>{{0.3, 0.3, 0}, {2, 2, 0}, {3.7, 3.7, 0}}));
  ASSERT_EQ(op.Update({})->code, 0);
  const std::vector<Vector3d> path = op.GetPathPoints();
  // The middle point is a grid vertex that ends the first span and starts the second. Counting
  // exact matches shows both that it is hit without rounding and that the joint is not written
  // twice.
  EXPECT_EQ(std::count(path.begin(), path.end(), Vector3d(2, 2, 0)), 1);
}

TEST(MeshGeodesicPath, UntangleDropsASpikeAndCutsASelfCrossing) {
  const Tessel mesh = testmesh::grid(10);
  // The spike runs up to (5.4, 1.5) and straight back to the line y = 1.1. In the crossing, the
  // leg from (4, 3.1) to (4.1, 0.1) meets y = 1.1 at x of about 4.07, on the earlier leg from 3 to
  // 5, so the loop through (5, 3.1) is cut off there.
  const struct {
    const char* what;
    std::vector<Vector3d> pts;
    // A control point on the part to be removed; the final path must no longer pass it.
    Vector3d gone;
  } cases[] = {
      {"spike", {{1, 1.1, 0}, {3, 1.1, 0}, {5, 1.1, 0}, {5.4, 1.5, 0}, {5.2, 1.1, 0}, {7, 1.1, 0}, {9, 1.1, 0}},
       {5.4, 1.5, 0}},
      {"crossing",
       {{1, 1.1, 0}, {3, 1.1, 0}, {5, 1.1, 0}, {5, 3.1, 0}, {4, 3.1, 0}, {4.1, 0.1, 0}, {6, 0.3, 0}, {8, 0.3, 0},
        {9, 0.3, 0}},
       {5, 3.1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testlog::LogCapture log;
    MeshGeodesicPath op(mesh);
    op.SetPoints(c.pts);
    op.SetUntangleProjection(true);
    ASSERT_EQ(op.Update({})->code, 0);
    EXPECT_FALSE(hasPoint(op.GetPathPoints(), c.gone, 1e-9));
    bool logged = false;
    // Tests for a prefix: searching backwards from position 0 can match at the start alone. The
    // text after the bracket varies and is not compared.
    for (const std::string& t : log.texts()) logged |= t.rfind("MeshGeodesicPath: untangled projected path (", 0) == 0;
    EXPECT_TRUE(logged);
  }
}
