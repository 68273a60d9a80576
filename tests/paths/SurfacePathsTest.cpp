/*
 * Checks paths across a triangle mesh from several sides: walking down a distance field, coarse
 * vertex chains, straightened geodesics and walks shot in a given direction. A path lists only the
 * edge crossings between its two end points, so an empty path is a success when both share a
 * triangle, and failures come back as an error code. Flat grids give exact straight-line answers
 * to compare with, while spheres and a real tooth are bounded by the straight distance below and
 * the shortest edge chain above. Random vertices come from fixed seeds, so the pairs repeat from
 * run to run.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/DijkstraPath.h"
#include "Tessel/paths/SteepestDescent.h"
#include "Tessel/paths/SurfaceDistances.h"
#include "Tessel/paths/SurfacePaths.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/PathFixtures.h"
#include "support/SurfacePointFixtures.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::alg;
using testmesh::locate;
using testmesh::pathLength;

namespace {

constexpr GeodesicPathApprox kApprox[] = {GeodesicPathApprox::DijkstraBiDir, GeodesicPathApprox::DijkstraAStar,
                                          GeodesicPathApprox::FastMarching};

}  // namespace

TEST(PathError, TextsOfEveryCodeAndOfUnknownOnes) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "No path can be found from start to end, because they are not from the same connected component"},
      {1, "Given direction is invalid (zero-length)"},
      {2, "Path encounter degenerate faces"},
      {3, "Path encounter degenerate edges"},
      {4, "Path computation failed to find exit intersection in a triangle"},
      {5, "Report to developers for further investigations"},
      {6, "Unknown error. Please, report to developers for further investigations"},
      {-1, "Unknown error. Please, report to developers for further investigations"}};
  // The codes 6 and -1 are cast on purpose: values without a text of their own must fall back to
  // the general message.
  for (const auto& c : cases) EXPECT_EQ(toString(PathError(c.code)), c.text) << c.code;
}

TEST(SteepestDescent, GeometricHelpers) {
  // The third corner is the origin with value 0, so the gradient g must satisfy g.(1,0,0) = 3 and
  // g.(0,2,0) = 4, which gives (3, 2, 0).
  const Vector3d g = linearGradient({1, 0, 0}, {0, 2, 0}, 3, 4);
  EXPECT_EQ(g, Vector3d(3, 2, 0));
  // Both edges lie on one line, so there is no plane to solve in and the zero vector is returned.
  EXPECT_EQ(linearGradient({1, 0, 0}, {2, 0, 0}, 1, 2), Vector3d());
  EXPECT_TRUE(pointsIntoTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 1, 0}));
  EXPECT_FALSE(pointsIntoTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, -1, 0}));
  double t = -1;
  // The line runs through the origin along y and meets the segment at x = 0, one unit along its
  // length of 4, hence t = 0.25.
  ASSERT_TRUE(lineCrossingOnSegment({-1, 2, 0}, {3, 2, 0}, {0, 1, 0}, t));
  EXPECT_DOUBLE_EQ(t, 0.25);
  // This segment lies along the line itself, so there is no single crossing to report.
  EXPECT_FALSE(lineCrossingOnSegment({0, 1, 0}, {0, 2, 0}, {0, 1, 0}, t));
}

TEST(SteepestDescent, FlatFieldPicksCornerAAndAMinimumStopsTheWalk) {
  const Tessel mesh = testmesh::grid(2);
  const std::vector<double> flat(mesh.RawVertexCount(), 1.0);
  const MeshFacePoint inside = locate(mesh, {0.7, 0.2, 0});
  const MeshEdgePoint step = descendFromFacePoint(mesh, flat, inside);
  ASSERT_TRUE(step.valid());
  // Without a slope there is no direction to follow; the step goes to the origin of the point's
  // own half-edge, which is t = 0.
  EXPECT_EQ(step.hedge, inside.hedge);
  EXPECT_EQ(step.t, 0);

  std::vector<double> bowl(mesh.RawVertexCount());
  // The field is the distance to (1, 1), where vertex 4 sits, so every neighbour of 4 is higher
  // and no descent step exists there.
  for (int v = 0; v < int(bowl.size()); ++v) bowl[v] = distance(mesh.GetVertex(VertId(v)), Vector3d(1, 1, 0));
  EXPECT_FALSE(descendFromVertex(mesh, bowl, VertId(4)).valid());
  EXPECT_TRUE(descendFromVertex(mesh, bowl, VertId(0)).valid());
}

TEST(SteepestDescent, WalkEndsOnceItSharesATriangleWithTheEnd) {
  const Tessel mesh = testmesh::grid(6);
  const MeshFacePoint start = locate(mesh, {0.3, 0.4, 0}), end = locate(mesh, {5.6, 4.7, 0});
  bool reached = false;
  // The field is measured from the end, so that going downhill from the start leads to it.
  // Swapping the two points would turn the walk away from its goal.
  const std::vector<double> d = computeSurfaceDistances(mesh, end, start, &reached);
  ASSERT_TRUE(reached);
  const std::vector<MeshEdgePoint> path = traceDescentPath(mesh, d, start, end);
  ASSERT_FALSE(path.empty());
  MeshFacePoint e = end, last(path.back());
  EXPECT_TRUE(fromSameTriangle(mesh, e, last));
  // The interpolated field bends the walk slightly, so up to 2 percent over the straight distance
  // is accepted.
  EXPECT_LT(pathLength(mesh, start, path, end), 1.02 * distance(Vector3d(0.3, 0.4, 0), Vector3d(5.6, 4.7, 0)));

  const MeshFacePoint near = locate(mesh, {0.35, 0.45, 0});
  // Both points already share a triangle, yet one crossing is recorded: it lies on the border of
  // that triangle, and so the walk can end there.
  EXPECT_EQ(traceDescentPath(mesh, d, near, start).size(), 1u);
}

TEST(SurfacePaths, PointsInOneTriangleGiveAnEmptyPath) {
  const Tessel mesh = testmesh::grid(2);
  // Both points have y below x in the first grid cell, which puts them on the same side of its
  // diagonal.
  const MeshFacePoint a = locate(mesh, {0.7, 0.1, 0}), b = locate(mesh, {0.9, 0.6, 0});
  for (GeodesicPathApprox m : kApprox) {
    const auto r = computeGeodesicPath(mesh, a, b, m, 10);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
  }
  const auto fm = computeFastMarchingPath(mesh, a, b);
  ASSERT_TRUE(fm.has_value());
  EXPECT_TRUE(fm->empty());
}

TEST(SurfacePaths, SeparateComponentsAndDeadPointsFail) {
  const Tessel two = testmesh::twoTriangles();
  const MeshFacePoint a(two, VertId(0)), b(two, VertId(4));
  for (GeodesicPathApprox m : kApprox) {
    const auto r = computeGeodesicPathApprox(two, a, b, m);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), PathError::NoPath);
  }
  const Tessel grid = testmesh::grid(2);
  const MeshFacePoint good = locate(grid, {0.5, 0.2, 0});
  // One handle is negative and the other lies past the last half-edge, so both ends of the valid
  // range are covered, for the start as well as for the end.
  const MeshFacePoint bad[] = {MeshFacePoint(HEdgeId(-1), {}), MeshFacePoint(HEdgeId(999), {0.1, 0.1})};
  for (const MeshFacePoint& p : bad) {
    for (GeodesicPathApprox m : kApprox) {
      EXPECT_EQ(computeGeodesicPath(grid, p, good, m).error(), PathError::Internal);
      EXPECT_EQ(computeGeodesicPath(grid, good, p, m).error(), PathError::Internal);
    }
    MeshFacePoint end;
    EXPECT_EQ(computeGeodsicShootingPath(grid, p, end, {1, 0, 0}, 1).error(), PathError::Internal);
  }
}

// Vertices 0 and 8 of grid(2) are opposite corners, so the two triangles at
// 0 share no vertex with those at 8 and the chain has inner vertices.
TEST(SurfacePaths, ApproximationsGiveVertexChainsAndValueSevenActsAsOne) {
  const Tessel mesh = testmesh::grid(3);
  const MeshFacePoint a = locate(mesh, {0.2, 0.1, 0}), b = locate(mesh, {2.9, 2.4, 0});
  const auto one = computeGeodesicPathApprox(mesh, a, b, GeodesicPathApprox(1));
  const auto seven = computeGeodesicPathApprox(mesh, a, b, GeodesicPathApprox(7));
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(seven.has_value());
  EXPECT_EQ(*one, *seven);
  // The coarse result has not been straightened, so it still runs from vertex to vertex instead of
  // crossing edges between them.
  for (const MeshEdgePoint& e : *one) EXPECT_TRUE(e.inVertex());

  // Triangles that share only vertex (1, 1): the chain is trimmed to it.
  const Tessel g2 = testmesh::grid(2);
  // The first triangle has corners 0, 1 and 4, the second 4, 7 and 8, so vertex 4 alone is enough
  // to join them.
  const MeshFacePoint c = locate(g2, {0.7, 0.2, 0}), d = locate(g2, {1.3, 1.8, 0});
  const auto r = computeGeodesicPathApprox(g2, c, d, GeodesicPathApprox::DijkstraBiDir);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].inVertex(g2), VertId(4));
}

TEST(SurfacePaths, FlatGridPathsAreStraight) {
  const Tessel mesh = testmesh::grid(6);
  const Vector3d pa(0.3, 0.6, 0), pb(5.7, 4.1, 0);
  const MeshFacePoint a = locate(mesh, pa), b = locate(mesh, pb);
  for (GeodesicPathApprox m : kApprox) {
    SCOPED_TRACE(int(m));
    const auto r = computeGeodesicPath(mesh, a, b, m, 50);
    ASSERT_TRUE(r.has_value());
    // On a flat mesh the geodesic is the straight segment, here sqrt(5.4^2 + 3.5^2), about 6.435,
    // whichever method supplied the first chain.
    EXPECT_NEAR(pathLength(mesh, a, *r, b), distance(pa, pb), 1e-5);
  }
  // For these points the field argument is left alone here, whereas the fast marching call below
  // fills it with one value per vertex slot. Callers cannot count on getting a field from the
  // first.
  std::vector<double> untouched{1, 2, 3};
  ASSERT_TRUE(computeSurfacePath(mesh, a, b, 5, &untouched).has_value());
  EXPECT_EQ(untouched, (std::vector<double>{1, 2, 3}));
  std::vector<double> field;
  ASSERT_TRUE(computeFastMarchingPath(mesh, a, b, &field).has_value());
  EXPECT_EQ(field.size(), mesh.RawVertexCount());
}

TEST(SurfacePaths, SphereGeodesicsLieBetweenChordAndEdgePath) {
  const Tessel mesh = testmesh::sphere(24, 48);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(0, int(mesh.RawVertexCount()) - 1);
  for (int k = 0; k < 12; ++k) {
    const VertId u(pick(rng)), w(pick(rng));
    if (u == w) continue;
    const MeshFacePoint a(mesh, u), b(mesh, w);
    const auto r = computeGeodesicPath(mesh, a, b, GeodesicPathApprox::DijkstraBiDir, 100);
    ASSERT_TRUE(r.has_value());
    const double len = pathLength(mesh, a, *r, b);
    const double chord = distance(mesh.GetVertex(u), mesh.GetVertex(w));
    // Arc length on a unit sphere: a chord of 1 gives 2 asin(0.5), about 1.047. Rounding can push
    // chord / 2 just above 1 for opposite points, where asin would return NaN, hence the clamp.
    const double arc = 2 * std::asin(std::min(1.0, chord / 2));
    // Straightening starts from a chain of edges and may only shorten it; the small allowance
    // covers rounding in the sums.
    EXPECT_LE(len, computePathLength(mesh, findDijkstraPath(mesh, u, w)) + 1e-9);
    EXPECT_GE(len, chord - 1e-9);
    // The flat facets only approximate the sphere, so the length may differ from the true arc by 3
    // percent.
    EXPECT_NEAR(len, arc, 0.03 * arc) << u.id << " " << w.id;
  }
}

TEST(SurfacePaths, StraighteningDoesNotDependOnTheThreadCount) {
  const Tessel mesh = testmesh::sphere(30, 60);
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> pick(0, int(mesh.RawVertexCount()) - 1);
  for (int k = 0; k < 6; ++k) {
    const MeshFacePoint a(mesh, VertId(pick(rng))), b(mesh, VertId(pick(rng)));
    const auto many = computeGeodesicPath(mesh, a, b, GeodesicPathApprox::DijkstraBiDir, 30);
    // The limit holds for as long as this object lives, so it is created after the parallel run
    // and is lifted again at the end of each round.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    const auto single = computeGeodesicPath(mesh, a, b, GeodesicPathApprox::DijkstraBiDir, 30);
    ASSERT_TRUE(many.has_value() && single.has_value());
    // The comparison is exact, without a tolerance: even a last-digit difference caused by the
    // order of work would fail.
    EXPECT_EQ(*many, *single);
  }
}

TEST(GeodesicShooting, DegenerateRequestsAndStraightFlatWalks) {
  const Tessel mesh = testmesh::grid(4);
  const Vector3d p0(0.3, 0.5, 0);
  const MeshFacePoint start = locate(mesh, p0);
  MeshFacePoint end;
  // A length of 0 is a valid request with nothing to walk, and end is not set.
  const auto none = computeGeodsicShootingPath(mesh, start, end, {1, 0, 0}, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(end.valid());
  EXPECT_EQ(computeGeodsicShootingPath(mesh, start, end, {0, 0, 0}, 1).error(), PathError::Internal);
  // This direction is not zero, but it stands upright on the grid and leaves nothing once
  // projected into the triangle, so it gets a different error from the zero vector above.
  EXPECT_EQ(computeGeodsicShootingPath(mesh, start, end, {0, 0, 2}, 1).error(), PathError::InvalidDirection);

  // Deliberately not of unit length: the walk must cover 3 units whatever the length of dir,
  // ending near (3.242, 1.088), well inside the grid.
  Vector3d dir(1, 0.2, 0);
  const auto walk = computeGeodsicShootingPath(mesh, start, end, dir, 3);
  ASSERT_TRUE(walk.has_value());
  ASSERT_TRUE(end.valid());
  dir.normalize();
  const Vector3d target = p0 + 3 * dir, reached = facePoint(mesh, end);
  EXPECT_NEAR(reached.x, target.x, 1e-5);
  EXPECT_NEAR(reached.y, target.y, 1e-5);
  for (const MeshEdgePoint& e : *walk) {
    const Vector3d q = edgePoint(mesh, e) - p0;
    // Since dir has unit length by now, the length of the cross product is the distance of the
    // crossing from the straight ray.
    EXPECT_NEAR(cross(q, dir).length(), 0, 1e-5);
  }

  // The grid ends at x = 4, long before 100 units are used up. The walk then succeeds with its
  // last crossing on the border, and an end that is still invalid tells the caller that the length
  // was not reached.
  MeshFacePoint untouched;
  const auto out = computeGeodsicShootingPath(mesh, start, untouched, {1, 0, 0}, 100);
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(untouched.valid());
  EXPECT_NEAR(edgePoint(mesh, out->back()).x, 4, 1e-12);
}

TEST(GeodesicShooting, AnEndlessWalkOnAClosedSurfaceStops) {
  const Tessel cube = testmesh::cube();
  const MeshFacePoint start(cube.HalfEdge(FaceId(0), 0), {0.3, 0.3});
  testlog::LogCapture log;
  MeshFacePoint end;
  // A closed surface has no border to stop at, and steps of the size of a cube cannot change a
  // double as large as 1e300, so the step limit alone ends this walk.
  const auto walk = computeGeodsicShootingPath(cube, start, end, {1, 0.3, 0.1}, 1e300);
  ASSERT_TRUE(walk.has_value());
  // The limit grows with the mesh: 12 faces would allow 16 * 12 + 1024 = 1216 crossings. The
  // crossings found so far are returned as a success, with end left invalid.
  EXPECT_EQ(walk->size(), 16 * cube.ValidFaceCount() + 1024);
  EXPECT_FALSE(end.valid());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 3);
  EXPECT_EQ(lines[0].second.rfind("Geodesic shooting stopped after", 0), 0u) << lines[0].second;
}

TEST(SurfacePaths, ToothGeodesicsLieBetweenStraightAndDijkstraLengths) {
  TESSEL_REQUIRE_DATA(file, "dental/case0_tooth16.obj");
  const Tessel mesh = testdata::readObj(file);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, int(mesh.RawVertexCount()) - 1);
  int tried = 0;
  // Rejected draws do not count, so the loop needs a mesh with enough connected vertex pairs to
  // finish.
  while (tried < 15) {
    const VertId u(pick(rng)), w(pick(rng));
    // The draw covers all vertex slots, including any without a valid vertex, so these are skipped
    // before they are used.
    if (u == w || !mesh.Valid(u) || !mesh.Valid(w)) continue;
    const std::vector<HEdgeId> edges = findDijkstraPath(mesh, u, w);
    if (edges.empty()) continue;
    ++tried;
    const MeshFacePoint a(mesh, u), b(mesh, w);
    const auto r = computeGeodesicPath(mesh, a, b, GeodesicPathApprox::DijkstraBiDir, 100);
    ASSERT_TRUE(r.has_value()) << toString(r.error());
    const double len = pathLength(mesh, a, *r, b);
    // The tolerances here are relative, so they do not depend on the units or the size of the
    // scanned model.
    EXPECT_LE(len, computePathLength(mesh, edges) * (1 + 1e-9)) << u.id << " " << w.id;
    EXPECT_GE(len, distance(mesh.GetVertex(u), mesh.GetVertex(w)) * (1 - 1e-9));
  }
}
