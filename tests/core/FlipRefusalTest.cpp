#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "support/GeneratedMeshes.h"
#include "support/MeshState.h"

using namespace wold;

TEST(FlipEdge, RefusesWhenBothOppositeCornersAreOneVertex) {
  // Two faces glued along all three edges: across edge 0-1 both faces have
  // corner 2 opposite.
  const Tessel built(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}, std::vector<int>{0, 1, 2, 1, 0, 2});
  ASSERT_EQ(built.ValidFaceCount(), 2u);
  Tessel mesh = built;
  const EdgeId e = mesh.FindEdge(VertId(0), VertId(1));
  ASSERT_TRUE(e.isValid());
  const testmesh::MeshState before(mesh);
  FlipEdgeInfo info;
  EXPECT_EQ(mesh.FlipEdge(e, info), MeshResult{21});
  EXPECT_TRUE(testmesh::MeshState(mesh) == before);
  EXPECT_EQ(info.eid, EdgeId());
}

// The flip refuses exactly when the far corners are one vertex or already
// joined: checked against a record-by-record search before every flip of a
// long random run, in which the poles and rings soon meet such corners.
TEST(FlipEdge, RefusesExactlyWhenTheDiagonalExists) {
  const generated::FlatMesh m = generated::sphere(6, 8);
  Tessel mesh(m.coords, m.indices);
  std::mt19937 rng(5);
  int refused = 0, flipped = 0;
  for (int step = 0; step < 3000; ++step) {
    const EdgeId e(int(rng() % mesh.RawEdgeCount()));
    if (!mesh.Valid(e)) continue;
    const EdgeRecord r = mesh.EdgeRecords()[e];
    const VertId c = mesh.FindRemainingVertexUnsafe(r.e1.f, r.e1.v, r.e2.v);
    const VertId d = mesh.FindRemainingVertexUnsafe(r.e2.f, r.e1.v, r.e2.v);
    const bool joined = c == d || mesh.FindEdge(c, d).isValid();
    FlipEdgeInfo info;
    const MeshResult result = mesh.FlipEdge(e, info);
    ASSERT_EQ(result, joined ? MeshResult{21} : MeshResult::Ok) << step;
    (joined ? refused : flipped) += 1;
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(flipped, 100);
}
