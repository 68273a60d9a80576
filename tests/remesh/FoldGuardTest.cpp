#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/FoldGuard.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Edge 0-1 with the faces (0, 1, 2) and (1, 0, 3).
Tessel quad(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  return Tessel(std::vector<Vector3d>{a, b, c, d}, std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)},
                                                                                  {VertId(1), VertId(0), VertId(3)}});
}

size_t crossingPairs(const Tessel& m) { return alg::findSelfCollidingTrianglePairs(m)->size(); }

}  // namespace

TEST(FoldGuard, FlipIsRefusedUnlessTheQuadrangleIsConvexAndNoFaceTurnsOver) {
  const Vector3d a{-2, 0, 0}, b{2, 0, 0};
  const struct {
    const char* what;
    Vector3d c, d;
    bool folds;
  } cases[] = {
      {"flat rhombus", {0, 1, 0}, {0, -1, 0}, false},
      {"dart: d beyond the line through a and c", {-1, 1, 0}, {-3, -0.2, 0}, true},
      {"flat but reflex at b", {2.5, 1, 0}, {2.5, -1, 0}, true},
      {"mild ridge", {0, 1, 0.3}, {0, -1, 0.3}, false},
      // Both new faces stay convex in the mean plane, yet one turns 90 degrees
      // or more from an old face: the old faces meet at a sharp crease.
      {"new face turned over against an old one", {0, 0.05, -0.05}, {0, -1, -1.5}, true},
      {"cap: c on the edge, the flip removes it", {0, 0, 0}, {0, -1, 0}, false},
      {"both faces degenerate", {0.5, 0, 0}, {-0.5, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flipWouldFold(a, b, c.c, c.d), c.folds);
    const Tessel m = quad(a, b, c.c, c.d);
    EXPECT_EQ(flipWouldFold(m, m.FindEdge(VertId(0), VertId(1))), c.folds);
  }
  // A boundary edge has nothing to flip to.
  const Tessel m = quad(a, b, {0, 1, 0}, {0, -1, 0});
  EXPECT_TRUE(flipWouldFold(m, m.FindEdge(VertId(0), VertId(2))));
}

TEST(FoldGuard, CollapseThatTurnsASurvivingFaceOverIsRefused) {
  // Fan of 8 around vertex 0 in z = 0; rim vertices 1..8 on the unit circle.
  Tessel fan = testmesh::fan(8, true);
  const VertId centre(0), rim(1);
  EXPECT_FALSE(collapseWouldFold(fan, rim, centre, fan.GetVertex(rim)));
  EXPECT_FALSE(collapseWouldFold(fan, centre, rim, 0.5 * fan.GetVertex(rim)));
  // Pushed past the opposite rim, the far faces turn over.
  EXPECT_TRUE(collapseWouldFold(fan, centre, rim, -1.5 * fan.GetVertex(rim)));
  // A reflex rim: rim vertex 5 (opposite 1) pulled inside beyond the centre
  // makes the collapse of 0 into 1 fold the faces at vertex 5.
  fan.SetVertex(VertId(5), {0.2, 0, 0});
  EXPECT_TRUE(collapseWouldFold(fan, rim, centre, fan.GetVertex(rim)));
}

TEST(FoldGuard, FlipWhoseNewFacePassesThroughANeighbourIsFound) {
  // A valley a-b between c and d whose flip is convex and turns nothing over,
  // and a face hanging from c whose edge e-g pierces the new face (c, d, b).
  const Vector3d a{-2, 0, 0}, b{2, 0, 0}, c{0, 1, 1}, d{0, -1, 1};
  const Vector3d centroid = (c + d + b) / 3.0, n = cross(d - c, b - c).normalized();
  const Vector3d e = centroid + 0.5 * n, g = centroid - 0.5 * n;
  const Tessel m(std::vector<Vector3d>{a, b, c, d, e, g},
                 std::vector<Index<VertId, 3>>{{VertId(0), VertId(1), VertId(2)},
                                               {VertId(1), VertId(0), VertId(3)},
                                               {VertId(2), VertId(4), VertId(5)}});
  ASSERT_EQ(crossingPairs(m), 0u);
  const EdgeId ab = m.FindEdge(VertId(0), VertId(1));
  EXPECT_FALSE(flipWouldFold(m, ab));
  EXPECT_TRUE(flipWouldCross(m, ab));
  // Without the hanging face the same flip is free.
  const Tessel alone = quad(a, b, c, d);
  EXPECT_FALSE(flipWouldCross(alone, alone.FindEdge(VertId(0), VertId(1))));
}

TEST(FoldGuard, UndoShortensOnlyTheMovesThatTurnFacesOver) {
  Tessel grid = testmesh::grid(6);
  const VertId inner(8), other(30);
  const Vector3d p = grid.GetVertex(inner), q = grid.GetVertex(other);
  FoldGuard guard(grid);
  // One vertex thrown three cells sideways: its ring turns over. Another
  // moves a little and stays.
  grid.SetVertex(inner, p + Vector3d{3, 0, 0});
  grid.SetVertex(other, q + Vector3d{0.1, 0.1, 0.05});
  EXPECT_EQ(guard.undo(grid), 1);
  EXPECT_EQ(grid.GetVertex(other), q + Vector3d(0.1, 0.1, 0.05));
  const Vector3d now = grid.GetVertex(inner);
  EXPECT_LT(distance(now, p), 3.0);
  EXPECT_FALSE(moveWouldFold(grid, inner, now));
  for (FaceId f : grid.GetValidFaces()) EXPECT_GT(grid.GetFaceNormal(f, false).z, 0) << f.id;
  EXPECT_EQ(crossingPairs(grid), 0u);
}

TEST(FoldGuard, MoveCrossesExactlyWhenTheSelfIntersectionSearchFindsANearbyPair) {
  // Random moves on a small sphere, many of them far enough to pierce the
  // ring: the guard must agree with the exact search over the pairs it owns,
  // a moved face with another moved face or a face at one of their corners.
  Tessel mesh = testmesh::sphere(8, 12, 1.0);
  ASSERT_EQ(crossingPairs(mesh), 0u);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pick(0, int(mesh.RawVertexCount()) - 1);
  std::uniform_real_distribution<double> shift(-0.6, 0.6);
  int crossing = 0, free = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const VertId v(pick(rng));
    const Vector3d p = mesh.GetVertex(v) + Vector3d(shift(rng), shift(rng), shift(rng));
    std::set<FaceId> moved, near;
    for (const FaceId f : mesh.VertexFaceIter(v)) moved.insert(f);
    for (const FaceId f : moved)
      for (const VertId c : mesh.GetFaceVerts(f))
        for (const FaceId g : mesh.VertexFaceIter(c)) near.insert(g);
    Tessel after = mesh;
    after.SetVertex(v, p);
    bool expected = false;
    const auto pairs = alg::findSelfCollidingTrianglePairs(after);
    ASSERT_TRUE(pairs);
    for (const alg::FacePair& pair : *pairs) {
      const bool a = moved.count(pair[0]) > 0, b = moved.count(pair[1]) > 0;
      expected = expected || (a && near.count(pair[1])) || (b && near.count(pair[0]));
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    EXPECT_EQ(moveWouldCross(mesh, v, p), expected);
    (expected ? crossing : free) += 1;
  }
  EXPECT_GT(crossing, 20);
  EXPECT_GT(free, 20);
}
