#include "FlatHost.h"

using namespace flathost;

namespace {

std::vector<std::vector<int>> takeLoops(VectorArrayOutputList list) {
  std::vector<std::vector<int>> out;
  for (int i = 0; i < list.count; ++i) {
    EXPECT_EQ(list.items[i].typeSize, 4);
    out.push_back(takeInts(list.items[i]));
  }
  Wold_ArrayDestroy(list.items);
  return out;
}

// Each half-edge starts where the previous one ends, all the way round.
void expectClosedChain(void* h, const std::vector<int>& loop, bool faceSide) {
  for (size_t i = 0; i < loop.size(); ++i) {
    EXPECT_EQ(Wold_HEDest(h, loop[i]), Wold_HEOrg(h, loop[(i + 1) % loop.size()]));
    EXPECT_TRUE(Wold_IsBoundaryHEdge(h, loop[i]));
    EXPECT_EQ(Wold_HELeft(h, loop[i]) >= 0, faceSide);
  }
}

}  // namespace

TEST(CapsaSpatial, BoundaryLoopsOfADiscAndItsHoles) {
  const Mesh grid = create(gridArrays(4));
  void* h = grid.get();
  for (const bool faceSide : {false, true}) {
    SCOPED_TRACE(faceSide);
    const auto loops = takeLoops(Wold_GetBoundaryLoops(h, faceSide));
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), 16u);
    expectClosedChain(h, loops[0], faceSide);
    const std::vector<int> one = takeInts(Wold_GetBoundaryLoop(h, Wold_HalfEdgeFromOrgDest(h, 0, 1), faceSide));
    EXPECT_EQ(one.size(), 16u);
    expectClosedChain(h, one, faceSide);
  }

  const VectorArrayOutput interior = Wold_GetBoundaryLoop(h, Wold_HalfEdgeFromOrgDest(h, 6, 12), true);
  EXPECT_TRUE(interior.data == nullptr && interior.count == 0 && interior.typeSize == 4 && interior.owner == nullptr);

  const Mesh holes = create(gridArrays(6));
  ASSERT_TRUE(Wold_DeleteVertex(holes.get(), 16));       // (2, 2): a hole of six edges
  ASSERT_TRUE(Wold_DeleteFace(holes.get(), 56, false));  // (4, 4), (5, 4), (5, 5): one of three
  const auto loops = takeLoops(Wold_GetBoundaryLoops(holes.get(), false));
  ASSERT_EQ(loops.size(), 3u);
  EXPECT_EQ(loops[0].size(), 24u);  // longest first
  EXPECT_EQ(loops[1].size(), 6u);
  EXPECT_EQ(loops[2].size(), 3u);

  const Mesh cube = create(cubeArrays());
  const VectorArrayOutputList closed = Wold_GetBoundaryLoops(cube.get(), false);
  EXPECT_TRUE(closed.items == nullptr && closed.count == 0);
}
