#include <gtest/gtest.h>

#include <vector>

#include "Tessel/core/Tessel.h"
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
