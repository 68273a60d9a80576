#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "TreeFixtures.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"
#include "support/VectorExpect.h"

using namespace wold;
using alg::findProjectionOnMesh;
using alg::MeshProjectionResult;

namespace {

// Square pyramid: apex 4 over the unit square 0..3 (z = 0), four outward side
// faces and the two faces of the bottom.
Tessel pyramid(double height) {
  return Tessel(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, height}},
                std::vector<Vector3i>{{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 2, 1}, {0, 3, 2}});
}

}  // namespace

TEST(NearestTrianglePoint, EveryRegion) {
  const Vector3d a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
  const struct {
    const char* where;
    Vector3d p, q;
    double wa, wb;
  } cases[] = {{"past A", {-1, -1, 3}, a, 0, 0},      {"past B", {3, -1, 1}, b, 1, 0},
               {"past C", {-1, 3, 0}, c, 0, 1},       {"beyond AB", {1, -2, 0}, {1, 0, 0}, 0.5, 0},
               {"beyond AC", {-2, 0.5, 0}, {0, 0.5, 0}, 0, 0.25}, {"beyond BC", {2, 2, 1}, {1, 1, 0}, 0.5, 0.5},
               {"above", {0.5, 0.5, 4}, {0.5, 0.5, 0}, 0.25, 0.25}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.where);
    const auto [q, w] = alg::nearestTrianglePoint(t.p, a, b, c);
    expectNear(q, t.q);
    EXPECT_NEAR(w.a, t.wa, 1e-12);
    EXPECT_NEAR(w.b, t.wb, 1e-12);
  }
}

TEST(FindProjectionOnMesh, LimitsFiltersAndRegion) {
  const Tessel grid = testmesh::grid(4);
  const AABBTree& tree = grid.GetAlgAABBTree(true);
  int visited = 0;
  auto counting = [&visited](FaceId) {
    ++visited;
    return true;
  };

  // On a face: distance 0 (up to rounding).
  const MeshProjectionResult on = findProjectionOnMesh({1.3, 2.6, 0}, grid, tree);
  EXPECT_TRUE(on.valid());
  EXPECT_NEAR(on.distSq, 0, 1e-24);
  expectNear(alg::facePoint(grid, on.facePoint), on.point);
  EXPECT_EQ(grid.HEOrg(on.facePoint.hedge), grid.GetFaceVerts(on.face)[0]);
  // A candidate at or below the lower limit ends the search at once.
  findProjectionOnMesh({1.3, 2.6, 0.5}, grid, tree, DBL_MAX, DBL_MAX, counting);
  EXPECT_EQ(visited, 1);
  visited = 0;
  findProjectionOnMesh({1.3, 2.6, 0.5}, grid, tree, DBL_MAX, 0, counting);
  EXPECT_GT(visited, 1);

  // Upper limit below the root box's distance: fresh result, no face looked at.
  visited = 0;
  const MeshProjectionResult far = findProjectionOnMesh({2, 2, 5}, grid, tree, 24.9, 0, counting);
  EXPECT_EQ(visited, 0);
  EXPECT_FALSE(far.valid());
  EXPECT_EQ(far.distSq, 24.9);
  EXPECT_EQ(far.point, Vector3d());
  EXPECT_FALSE(far.facePoint.valid());
  EXPECT_TRUE(findProjectionOnMesh({2, 2, 5}, grid, tree, 25.1, 0).valid());

  // Region, face filter and result filter each pass faces over.
  FaceBitSet region(grid.RawFaceCount());
  region.set(FaceId(31));
  const Vector3d p(0.2, 0.2, 1);
  EXPECT_EQ(findProjectionOnMesh(p, {grid, &region}, tree).face, FaceId(31));
  EXPECT_EQ(findProjectionOnMesh(p, grid, tree, DBL_MAX, 0, [](FaceId f) { return f.id == 30; }).face, FaceId(30));
  const MeshProjectionResult nearBy = findProjectionOnMesh(
      p, grid, tree, DBL_MAX, 0, {}, [](const MeshProjectionResult& r) { return r.point.x >= 1; });
  EXPECT_EQ(nearBy.point.x, 1);
  EXPECT_NEAR(nearBy.distSq, 1 + 0.8 * 0.8, 1e-12);
}

TEST(FindProjectionOnMesh, EqualBoxDistancesExamineTheRightChildFirst) {
  // Two mirrored faces left and right of x = 0.
  const Tessel mesh(std::vector<Vector3d>{{-2, 0, 0}, {-1, 0, 0}, {-1, 1, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}},
                    std::vector<Vector3i>{{0, 1, 2}, {3, 4, 5}});
  const AABBTree& tree = mesh.GetAlgAABBTree(true);
  ASSERT_EQ(tree.nodes().size(), 3u);
  EXPECT_EQ(findProjectionOnMesh({0, 0.5, 0}, mesh, tree).face, FaceId(tree[2].l));
}

TEST(FindProjectionOnMesh, FarPointsBeyondTheFloatRangeAreFound) {
  const Tessel cube = testmesh::cube();
  const MeshProjectionResult r = findProjectionOnMesh({0.5, 0.5, 1e20}, cube, cube.GetAlgAABBTree(true));
  ASSERT_TRUE(r.valid());  // every face is about as far; one of them
  EXPECT_NEAR(std::sqrt(r.distSq), 1e20, 1e6);
}

TEST(FindProjectionOnMesh, AStaleTreeNeverAnswersWithAFreedFace) {
  Tessel grid = testmesh::grid(2);
  const AABBTree& stale = grid.GetAlgAABBTree(true);
  ASSERT_EQ(grid.RemoveFace(FaceId(0)), MeshResult::Ok);
  const MeshProjectionResult r = findProjectionOnMesh({0.8, 0.2, 0.1}, grid, stale);
  ASSERT_TRUE(r.valid());
  EXPECT_NE(r.face, FaceId(0));
  EXPECT_TRUE(grid.Valid(r.face));
  EXPECT_TRUE(r.facePoint.valid());
}

TEST(Pseudonormal, VertexEdgeAndSurfacePoint) {
  const Tessel p = pyramid(0.5);
  // Apex: each side face weighted by its corner angle; here all equal, so the
  // sum points straight up.
  expectNear(alg::pseudonormal(p, VertId(4)), {0, 0, 1});
  // With only the faces 0 (normal -y, up) and 1 (+x, up) the result lies between them.
  FaceBitSet two(p.RawFaceCount());
  two.set(FaceId(0));
  two.set(FaceId(1));
  const Vector3d n01 = alg::pseudonormal(p, VertId(4), &two);
  const Vector3d f0 = p.GetFaceNormal(FaceId(0), true), f1 = p.GetFaceNormal(FaceId(1), true);
  expectNear(n01, (f0 + f1).normalized());
  // A base corner: angles differ (90 degrees in the base, less on the sides).
  const Tessel tall = pyramid(3);
  Vector3d sum;
  for (int f = 0; f < 6; ++f) {
    const auto c = tall.GetFaceVerts(FaceId(f));
    for (int k = 0; k < 3; ++k)
      if (c[k] == VertId(0)) sum += tall.GetTriangleInternalAngleRadian(FaceId(f), k) * tall.GetFaceNormal(FaceId(f), true);
  }
  expectNear(alg::pseudonormal(tall, VertId(0)), sum.normalized());
  EXPECT_EQ(alg::pseudonormal(p, VertId(9)), Vector3d());

  // Edges: two faces, a boundary edge, folded flat back to back.
  const EdgeId side = p.FindEdge(VertId(1), VertId(4));
  expectNear(alg::pseudonormal(p, side), (f0 + f1).normalized());
  const Tessel open = testmesh::triangle();
  expectNear(alg::pseudonormal(open, EdgeId(0)), open.GetFaceNormal(FaceId(0), true));
  EXPECT_EQ(alg::pseudonormal(p, side, &two) == alg::pseudonormal(p, side), true);
  FaceBitSet none(p.RawFaceCount());
  EXPECT_EQ(alg::pseudonormal(p, side, &none), Vector3d());
  const Tessel folded(std::vector<Vector3d>{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 1, 0}},
                      std::vector<Vector3i>{{0, 1, 2}, {1, 0, 3}});
  EXPECT_EQ(alg::pseudonormal(folded, folded.FindEdge(VertId(0), VertId(1))), Vector3d());

  // Surface points: at a corner, on an edge, inside.
  const HEdgeId h = p.HalfEdge(FaceId(0), 0);  // corner 0 = vertex 0, corner 1 = vertex 1, corner 2 = apex
  expectNear(alg::pseudonormal(p, alg::MeshFacePoint(h, {0, 1})), alg::pseudonormal(p, VertId(4)));
  expectNear(alg::pseudonormal(p, alg::MeshFacePoint(h, {0.5, 0.5})), alg::pseudonormal(p, side));
  expectNear(alg::pseudonormal(p, alg::MeshFacePoint(h, {0.3, 0.3})), f0);
}

TEST(SignedDistance, SignsLimitsAndTheCasesWithoutAFace) {
  const Tessel cube = testmesh::cube();
  const struct {
    Vector3d p;
    double d;
  } cases[] = {{{0.5, 0.5, 3.5}, 2.5},            {{0.5, 0.5, 0.6}, -0.4},
               {{0.3, 0.6, 1}, 0},                {{1.5, 0.5, 1.5}, std::sqrt(0.5)},  // nearest on an edge
               {{2, 2, 2}, std::sqrt(3)},         {{0.5, 0.5, 0.5}, -0.5}};           // nearest at a corner
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    const double d = alg::signedDistance(cube, c.p);
    EXPECT_NEAR(d, c.d, 1e-12);
    EXPECT_FALSE(std::signbit(d) && c.d == 0);  // on the surface: +0, outside
  }
  EXPECT_FALSE(alg::signedDistance(cube, {0.5, 0.5, 4}, 4).has_value());
  ASSERT_TRUE(alg::signedDistance(cube, {0.5, 0.5, 4}, 10).has_value());
  EXPECT_NEAR(*alg::signedDistance(cube, {0.5, 0.5, 4}, 10), 3, 1e-12);
  FaceBitSet top(cube.RawFaceCount());
  for (int f = 0; f < 12; ++f)
    if (cube.GetFaceNormal(FaceId(f), true).z > 0.5) top.set(FaceId(f));
  EXPECT_NEAR(*alg::signedDistance(cube, {0.5, 0.5, 0.1}, DBL_MAX, &top), -0.9, 1e-12);

  // No face to measure against: DBL_MAX (outside), without reading the mesh.
  const Tessel empty;
  EXPECT_EQ(alg::signedDistance(empty, {1, 2, 3}), DBL_MAX);
  EXPECT_FALSE(alg::signedDistance(empty, {1, 2, 3}, DBL_MAX).has_value());
  const MeshProjectionResult nothing;
  EXPECT_EQ(alg::signedDistance(cube, {1, 2, 3}, nothing), DBL_MAX);
  EXPECT_TRUE(alg::isOutsideByProjNorm(cube, {1, 2, 3}, nothing));
}

TEST(SignedDistance, InsideAndOutsideOfARealTooth) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  Tessel mesh = testdata::readObj(path);
  mesh.BuildNormal();
  const WoldAABBTree& tree = mesh.GetAABBTree(true);
  const Box3d box = mesh.ComputeBoundBox();
  // Just off the surface along the vertex normals.
  for (int v = 0; v < int(mesh.RawVertexCount()); v += 7) {
    const Vector3d p = mesh.GetVertex(VertId(v)), n = mesh.GetCachedVertexNormal(VertId(v));
    const double eps = 1e-3 * box.diagonal();
    ASSERT_GT(alg::signedDistance(mesh, p + eps * n), 0) << v;
    ASSERT_LT(alg::signedDistance(mesh, p - eps * n), 0) << v;
  }
  // Random points: the sign agrees with the ray parity of the triangle tree.
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(0, 1);
  int inside = 0;
  for (int i = 0; i < 3000; ++i) {
    const Vector3d p = box.min + mult(box.size(), Vector3d(u(rng), u(rng), u(rng)));
    const bool in = tree.IsInside(p);
    inside += in;
    ASSERT_EQ(alg::signedDistance(mesh, p) < 0, in) << i;
  }
  EXPECT_GT(inside, 300);
  EXPECT_LT(inside, 2700);
}

TEST(FindProjectionOnMesh, ParallelProjectionsEqualSerialOnesAndAFullScan) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel mesh = testdata::readObj(path);
  const AABBTree& tree = mesh.GetAlgAABBTree(true);
  const Box3d box = mesh.ComputeBoundBox();
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-0.2, 1.2);
  std::vector<Vector3d> points(100000);
  for (Vector3d& p : points) p = box.min + mult(box.size(), Vector3d(u(rng), u(rng), u(rng)));
  std::vector<MeshProjectionResult> serial(points.size()), parallel(points.size());
  for (size_t i = 0; i < points.size(); ++i) serial[i] = findProjectionOnMesh(points[i], mesh, tree);
  Parallel::For(size_t(0), points.size(), Parallel::CallSimplyMaker{},
                [&](size_t i) { parallel[i] = findProjectionOnMesh(points[i], mesh, tree); });
  for (size_t i = 0; i < points.size(); ++i) {
    ASSERT_EQ(parallel[i].face, serial[i].face) << i;
    ASSERT_EQ(parallel[i].point, serial[i].point) << i;
    ASSERT_EQ(parallel[i].facePoint, serial[i].facePoint) << i;
  }
  for (size_t i = 0; i < 2000; ++i) ASSERT_NEAR(serial[i].distSq, treetest::bruteNearestSq(mesh, points[i]), 1e-12) << i;
}
