/*
 * Checks distances measured over the surface from start vertices or points, against values known
 * from plane geometry and from arcs on a sphere. Seeding first gives the vertices next to the
 * start their straight distances, then a front spreads outwards until it meets the distance limit,
 * a target or the end of the connected part. A vertex that was not reached keeps DBL_MAX. A limit
 * of 0 shows the seeding alone, which several tests use as their baseline.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/SurfaceDistances.h"
#include "support/MeshBuilders.h"
#include "support/PathFixtures.h"

using namespace wold;
using namespace wold::alg;

namespace {

// A set with one vertex, sized to the mesh's vertex slots.
VertBitSet only(const Tessel& mesh, int v) {
  VertBitSet s(mesh.RawVertexCount());
  s.set(VertId(v));
  return s;
}

}  // namespace

// Grid vertex (i, j) is 5 j + i; the centre 12 joins its four axis neighbours
// and the diagonals 6 and 18.
TEST(SurfaceDistances, SeedingGivesTheOneRingItsEdgeLengthsAndNothingElse) {
  const Tessel mesh = testmesh::grid(4);
  // The limit of 0 stops the front before it moves, yet the neighbours have values, because
  // seeding writes them without regard to the limit.
  const std::vector<double> d = computeSurfaceDistances(mesh, only(mesh, 12), 0.0);
  ASSERT_EQ(d.size(), mesh.RawVertexCount());
  for (int v = 0; v < int(d.size()); ++v) {
    SCOPED_TRACE(v);
    if (v == 12)
      EXPECT_EQ(d[v], 0);
    else if (v == 7 || v == 11 || v == 13 || v == 17)
      EXPECT_EQ(d[v], 1);
    else if (v == 6 || v == 18)
      EXPECT_EQ(d[v], std::sqrt(2.0));
    else
      EXPECT_EQ(d[v], DBL_MAX);
  }
}

// The starts are (0, 0) and (2, 0), both at distance 0. For c = (0.5, 1) the foot of the height
// falls between them, so the path crosses the face and has length 1, less than the edge of about
// 1.118. For c = (-0.5, 1) the foot falls outside, the nearest point is vertex 0, and the edge
// length sqrt(1.25) is right.
TEST(SurfaceDistances, ThirdCornerFromTwoStartsFollowsTheAnglesAtThem) {
  const struct {
    const char* what;
    Vector3d c;
    double expected;
  } cases[] = {{"both acute: distance to the line", {0.5, 1, 0}, 1.0},
               {"right angle: edge length", {0, 1, 0}, 1.0},
               {"obtuse: shorter edge", {-0.5, 1, 0}, std::sqrt(1.25)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {2, 0, 0}, c.c}, std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)}});
    VertBitSet starts(3);
    starts.set(VertId(0));
    starts.set(VertId(1));
    const std::vector<double> d = computeSurfaceDistances(mesh, starts, DBL_MAX);
    EXPECT_NEAR(d[2], c.expected, 1e-12);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 0);
  }
}

// Arc length from the north pole is the exact geodesic distance.
TEST(SurfaceDistances, SphereDistancesFromAPoleAreCloseToArcLengths) {
  const int rings = 40, segments = 80;
  const Tessel mesh = testmesh::sphere(rings, segments);
  const std::vector<double> d = computeSurfaceDistances(mesh, only(mesh, 0), DBL_MAX);
  double worst = 0;
  // Ring 0 is the start itself, where the relative error would divide by zero, so the loop begins
  // at ring 1. Ring r lies at the angle pi * r / rings, which is also the arc length on a unit
  // sphere.
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int v = 1 + (r - 1) * segments + s;
      worst = std::max(worst, std::abs(d[v] - std::numbers::pi * r / rings) / (std::numbers::pi * r / rings));
    }
  EXPECT_LT(worst, 0.01);
}

// Compares whole results: 0 and -4 must act like 1, and 1000 like 255, so a caller cannot switch
// updates off with a zero or negative cap.
TEST(SurfaceDistances, UpdateCapIsClampedTo1Through255) {
  const Tessel mesh = testmesh::sphere(12, 24);
  const VertBitSet s = only(mesh, 5);
  EXPECT_EQ(computeSurfaceDistances(mesh, s, DBL_MAX, 0), computeSurfaceDistances(mesh, s, DBL_MAX, 1));
  EXPECT_EQ(computeSurfaceDistances(mesh, s, DBL_MAX, -4), computeSurfaceDistances(mesh, s, DBL_MAX, 1));
  EXPECT_EQ(computeSurfaceDistances(mesh, s, DBL_MAX, 1000), computeSurfaceDistances(mesh, s, DBL_MAX, 255));
}

TEST(SurfaceDistances, TargetsStopTheFrontAndStartsAreNoTargets) {
  const Tessel mesh = testmesh::grid(8);
  const VertBitSet s = only(mesh, 0);
  // With the starts as the only targets nothing is left to reach, so the result is that of the
  // seeding alone.
  EXPECT_EQ(computeSurfaceDistances(mesh, s, s, DBL_MAX), computeSurfaceDistances(mesh, s, 0.0));
  const VertBitSet far = only(mesh, 80);
  const std::vector<double> toFar = computeSurfaceDistances(mesh, s, far, DBL_MAX);
  // Vertex 80 is the far corner (8, 8), and the grid's diagonals lead straight to it, so the path
  // along edges is already the shortest: eight diagonals of sqrt(2).
  EXPECT_NEAR(toFar[80], 8 * std::sqrt(2.0), 1e-9);
  const VertBitSet near = only(mesh, 10);
  const std::vector<double> toNear = computeSurfaceDistances(mesh, s, near, DBL_MAX);
  EXPECT_LT(toNear[10], DBL_MAX);
  // Vertex 10 is (1, 1), right beside the start. Once it is reached the front stops, so the far
  // corner keeps the unreached value.
  EXPECT_EQ(toNear[80], DBL_MAX);
}

// A start that is also the end counts as reached. The flag still holds true from that call when
// the second one begins, so the second call must write false itself when the end lies on a part of
// the mesh that the front cannot get to.
TEST(SurfaceDistances, PointToPointStopsAtTheEndOrReportsItUnreached) {
  const Tessel grid = testmesh::grid(6);
  const MeshFacePoint v8(grid, VertId(8));
  bool reached = false;
  computeSurfaceDistances(grid, v8, v8, &reached);
  EXPECT_TRUE(reached);

  const Tessel two = testmesh::twoTriangles();
  const std::vector<double> d = computeSurfaceDistances(two, MeshFacePoint(two, VertId(0)),
                                                        MeshFacePoint(two, VertId(4)), &reached);
  EXPECT_FALSE(reached);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 1);
  EXPECT_EQ(d[4], DBL_MAX);
}

// A seed that names no vertex or half-edge, whether negative or past the slots, is skipped without
// an error. With no usable seed the result still has one entry per vertex slot, all unreached.
TEST(SurfaceDistances, SeedsOutsideTheMeshAreIgnored) {
  const Tessel mesh = testmesh::grid(3);
  const std::vector<double> none(mesh.RawVertexCount(), DBL_MAX);
  EXPECT_EQ(computeSurfaceDistances(mesh, HashMap<VertId, double>{}, DBL_MAX), none);
  EXPECT_EQ(computeSurfaceDistances(mesh, std::vector<MeshFacePoint>{}, DBL_MAX), none);
  EXPECT_EQ(computeSurfaceDistances(mesh, HashMap<VertId, double>{{VertId(-3), 0.0}, {VertId(999), 0.0}}, DBL_MAX),
            none);
  const MeshFacePoint dead(HEdgeId(-1), {0.2, 0.2}), beyond(HEdgeId(5000), {0.2, 0.2});
  EXPECT_EQ(computeSurfaceDistances(mesh, dead, DBL_MAX), none);
  EXPECT_EQ(computeSurfaceDistances(mesh, std::vector<MeshFacePoint>{dead, beyond}, DBL_MAX), none);
}

// Vertices 0 and 1 lie at the same place, so adding the edge length would give 0 again. The result
// is the next double above 0, which keeps each distance strictly greater than the one it came
// from.
TEST(SurfaceDistances, ZeroLengthEdgeStillIncreasesTheDistance) {
  const Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                    std::vector<Index<VertId, 3>>{{VertId(0), VertId(2), VertId(1)}, {VertId(1), VertId(2), VertId(3)}});
  const std::vector<double> d = computeSurfaceDistances(mesh, only(mesh, 0), 0.0);
  EXPECT_EQ(d[1], std::nextafter(0.0, DBL_MAX));
}

// The point lies inside face 0, whose corners are (0, 0), (1, 0) and (1, 1). The seeds are the
// straight lines to them, about 0.791, 0.354 and 0.791, and not lengths along edges.
TEST(SurfaceDistances, FacePointSeedsItsCornersByStraightDistance) {
  const Tessel mesh = testmesh::grid(2);
  const MeshFacePoint p = getMeshFacePoint(mesh, FaceId(0), {0.75, 0.25, 0});
  const std::vector<double> d = computeSurfaceDistances(mesh, p, 0.0);
  for (VertId c : mesh.GetFaceVerts(FaceId(0))) EXPECT_NEAR(d[c.id], distance(mesh.GetVertex(c), Vector3d(0.75, 0.25, 0)), 1e-15);
}
