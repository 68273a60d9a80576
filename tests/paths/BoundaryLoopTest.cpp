/*
 * Checks how boundary loops are traced around holes, outer borders and face regions. The helpers
 * reduce a loop to what can be compared: whether it closes, its length, the vertices it passes and
 * its lowest edge id. Expected loops are derived from one side of a rim and turned into the other
 * by taking twins in reverse order. Later tests move on to rims that touch at a vertex, regions in
 * place of holes, and randomly damaged grids where only general properties are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "support/MeshBuilders.h"
#include "support/RegionFixtures.h"

using namespace wold;

namespace {

// Each element starts where the previous one ends, the last ends at the first.
::testing::AssertionResult isClosedChain(const Tessel& mesh, const BoundaryLoop& loop) {
  // The index wraps, so the last element is compared with the first. An empty loop passes, because
  // the body never runs.
  for (size_t i = 0; i < loop.size(); ++i)
    if (mesh.HEDest(loop[i]) != mesh.HEOrg(loop[(i + 1) % loop.size()]))
      return ::testing::AssertionFailure() << "break after element " << i;
  return ::testing::AssertionSuccess();
}

// Keeps the order of the loops, so a single comparison checks their number, their sizes and the
// sorting.
std::vector<size_t> lengths(const BoundaryLoops& loops) {
  std::vector<size_t> out;
  for (const BoundaryLoop& l : loops) out.push_back(l.size());
  return out;
}

// Looking at origins is enough for a closed loop, where the destination of each element is the
// origin of the next.
bool visits(const Tessel& mesh, const BoundaryLoop& loop, VertId v) {
  return std::any_of(loop.begin(), loop.end(), [&](HEdgeId h) { return mesh.HEOrg(h) == v; });
}

EdgeId lowestEdge(const BoundaryLoop& loop) {
  // Starts above the ids in use, so the first edge replaces it. An empty loop would return this
  // start value.
  EdgeId e(INT32_MAX);
  for (HEdgeId h : loop) e = std::min(e, edgeOf(h));
  return e;
}

constexpr int kRings = 12, kSegments = 16;

// A closed sphere with a hole of 10 edges (four quads of one band) between
// two holes of 4, so that sorting has to move it ahead.
Tessel sphereWithThreeHoles() {
  Tessel mesh = testmesh::sphere(kRings, kSegments);
  testmesh::removeSquare(mesh, testmesh::sphereQuad(kSegments, 2, 3));
  // Four quads side by side leave a rim of 4 edges above, 4 below and 1 at each end, 10 in all.
  for (int s = 5; s < 9; ++s) testmesh::removeSquare(mesh, testmesh::sphereQuad(kSegments, 5, s));
  testmesh::removeSquare(mesh, testmesh::sphereQuad(kSegments, 8, 12));
  return mesh;
}

}  // namespace

TEST(BoundaryLoops, ClosedMeshHasNone) {
  for (const Tessel& mesh : {testmesh::cube(), testmesh::sphere(8, 10)})
    for (bool inner : {true, false}) EXPECT_TRUE(findBounaryLoops(mesh, inner).empty());
}

TEST(BoundaryLoops, OneTriangleInFaceOrderAndReversedTwins) {
  const Tessel mesh = testmesh::triangle();
  const Index<HEdgeId, 3> sides = mesh.HETriangleEdges(FaceId(0));
  // The expected loops begin at the edge with the lowest id, so the sides of the face are rotated
  // until that one comes first.
  const int first = int(std::min_element(sides.begin(), sides.end(),
                                         [](HEdgeId a, HEdgeId b) { return edgeOf(a) < edgeOf(b); }) -
                        sides.begin());
  const HEdgeId i0 = sides[first], i1 = sides[(first + 1) % 3], i2 = sides[(first + 2) % 3];
  EXPECT_EQ(findBounaryLoops(mesh, true), (BoundaryLoops{{i0, i1, i2}}));
  // Seen from outside, the rim runs the other way: after twin(i0) comes the twin of the side
  // before i0, which is i2.
  EXPECT_EQ(findBounaryLoops(mesh, false), (BoundaryLoops{{twin(i0), twin(i2), twin(i1)}}));
}

TEST(BoundaryLoops, LongestFirstAndEqualLengthsInOrderFound) {
  const Tessel mesh = sphereWithThreeHoles();
  for (bool inner : {true, false}) {
    SCOPED_TRACE(inner);
    const BoundaryLoops loops = findBounaryLoops(mesh, inner);
    // Stops the test on any other count, since loops[0] to loops[2] are indexed below.
    ASSERT_EQ(lengths(loops), (std::vector<size_t>{10, 4, 4}));
    // The first 4-loop was reached at a lower edge id than the 10-loop, the
    // second one at a higher id: only a stable sort gives this order.
    EXPECT_LT(lowestEdge(loops[1]), lowestEdge(loops[0]));
    EXPECT_LT(lowestEdge(loops[0]), lowestEdge(loops[2]));
    for (const BoundaryLoop& loop : loops) {
      EXPECT_TRUE(isClosedChain(mesh, loop));
      // An inner loop has its faces on the left and nothing on the right; for an outer loop it is
      // the other way round, which the next check covers.
      for (HEdgeId h : loop) EXPECT_EQ(mesh.HELeft(h).isValid(), inner);
      EXPECT_TRUE(std::all_of(loop.begin(), loop.end(), [&](HEdgeId h) { return !mesh.HERight(h).isValid() == inner; }));
    }
  }
}

TEST(BoundaryLoops, SingleLoopFromEitherSideAndOuterIsReversedTwins) {
  const Tessel mesh = sphereWithThreeHoles();
  const BoundaryLoop inner = findBounaryLoops(mesh, true)[0];
  // An element other than the first, so that the result must begin at the given edge and not at
  // the start of the stored loop.
  const HEdgeId h = inner[3];
  // Starting anywhere on the rim gives the loop from that edge's inner side.
  BoundaryLoop rotated(inner.begin() + 3, inner.end());
  rotated.insert(rotated.end(), inner.begin(), inner.begin() + 3);
  EXPECT_EQ(findBounaryLoop(mesh, h, true), rotated);
  EXPECT_EQ(findBounaryLoop(mesh, twin(h), true), rotated);

  BoundaryLoop outer{twin(rotated[0])};
  // Walks back from the last element to element 1, because element 0 is already in place. Twins
  // point the opposite way, so only this order keeps the chain connected.
  for (size_t i = rotated.size() - 1; i > 0; --i) outer.push_back(twin(rotated[i]));
  EXPECT_EQ(findBounaryLoop(mesh, h, false), outer);
  EXPECT_EQ(findBounaryLoop(mesh, twin(h), false), outer);
}

TEST(BoundaryLoops, NoLoopThroughAnInteriorLoneOrMissingEdge) {
  Tessel mesh = testmesh::grid(3);
  const HEdgeId interior = mesh.HalfEdge(testmesh::gridVert(3, 1, 1), testmesh::gridVert(3, 2, 1));
  ASSERT_TRUE(interior.isValid());
  // Joins two opposite corners without adding a face, so neither of its sides can belong to a rim.
  const EdgeId lone = mesh.AppendEdge(testmesh::gridVert(3, 0, 0), testmesh::gridVert(3, 3, 3));
  ASSERT_TRUE(lone.isValid());
  FaceBitSet all = mesh.GetValidFaces();
  // The last two ids name no half-edge: one is default-constructed, the other lies past the raw
  // count. Both must give an empty loop, like the real edges before them.
  for (HEdgeId h : {interior, hedgeOf(lone, 0), HEdgeId(), HEdgeId(int(mesh.RawHEdgeCount()) + 4)}) {
    SCOPED_TRACE(h.id);
    EXPECT_TRUE(findBounaryLoop(mesh, h, true).empty());
    EXPECT_TRUE(findBounaryLoop(mesh, h, false).empty());
    EXPECT_TRUE(findBounaryLoop(mesh, h, all, false).empty());
  }
}

TEST(BoundaryLoops, HolesTouchingAtAVertex) {
  const int n = 6;
  const VertId v = testmesh::gridVert(n, 3, 3);
  {
    SCOPED_TRACE("two square holes meeting at a corner: one loop each");
    Tessel mesh = testmesh::grid(n);
    testmesh::removeSquare(mesh, testmesh::gridSquare(n, 2, 2));
    testmesh::removeSquare(mesh, testmesh::gridSquare(n, 3, 3));
    for (bool inner : {true, false}) {
      const BoundaryLoops loops = findBounaryLoops(mesh, inner);
      // The border of the grid has 4 * 6 = 24 edges and sorts first, which leaves the two holes at
      // indices 1 and 2.
      ASSERT_EQ(lengths(loops), (std::vector<size_t>{4 * n, 4, 4}));
      for (int k = 1; k < 3; ++k) {
        EXPECT_TRUE(isClosedChain(mesh, loops[k]));
        EXPECT_TRUE(visits(mesh, loops[k], v));
      }
    }
  }
  {
    SCOPED_TRACE("three triangular holes around one vertex: their rims are dropped");
    Tessel mesh = testmesh::grid(n);
    testmesh::removeFaces(mesh, {testmesh::gridSquare(n, 2, 2)[0], testmesh::gridSquare(n, 2, 3)[0],
                                 testmesh::gridSquare(n, 3, 3)[0]});
    // Only the border of the grid is left; none of the three triangular rims appears, not even as
    // part of a longer loop.
    for (bool inner : {true, false}) EXPECT_EQ(lengths(findBounaryLoops(mesh, inner)), (std::vector<size_t>{4 * n}));
    // The diagonal of the first opened square, which lies on the rim of a dropped hole. Starting
    // from it directly must give nothing either.
    const HEdgeId rim = mesh.HalfEdge(v, testmesh::gridVert(n, 2, 2));
    EXPECT_TRUE(findBounaryLoop(mesh, rim, true).empty());
  }
}

TEST(BoundaryLoops, RegionOfAllFacesMatchesTheInnerLoops) {
  const Tessel mesh = sphereWithThreeHoles();
  // With a region the flag makes no difference: loops run with the region on their left, as inner
  // loops do with the mesh.
  for (bool flag : {true, false}) EXPECT_EQ(findBounaryLoops(mesh, mesh.GetValidFaces(), flag), findBounaryLoops(mesh, true));
}

TEST(BoundaryLoops, RegionPatchesTouchingAtAVertexGiveOneLoopEach) {
  const int n = 6;
  const Tessel mesh = testmesh::grid(n);
  FaceBitSet region(mesh.RawFaceCount());
  for (const auto& square : {testmesh::gridSquare(n, 2, 2), testmesh::gridSquare(n, 3, 3), testmesh::gridSquare(n, 3, 4)})
    for (FaceId f : square) region.set(f);
  const BoundaryLoops loops = findBounaryLoops(mesh, region, false);
  EXPECT_EQ(findBounaryLoops(mesh, region, true), loops);
  // Squares (3, 3) and (3, 4) share a side and form a 1 x 2 patch with a rim of 6. Square (2, 2)
  // meets it only at a corner and keeps its own rim of 4.
  ASSERT_EQ(lengths(loops), (std::vector<size_t>{6, 4}));
  for (const BoundaryLoop& loop : loops) {
    EXPECT_TRUE(isClosedChain(mesh, loop));
    EXPECT_TRUE(visits(mesh, loop, testmesh::gridVert(n, 3, 3)));
    for (HEdgeId h : loop) {
      EXPECT_TRUE(region.test(mesh.HELeft(h)));
      EXPECT_FALSE(region.test(mesh.HERight(h)));
    }
  }
  // A half-edge of the rim from outside the region gives the same loop.
  EXPECT_EQ(findBounaryLoop(mesh, twin(loops[1][0]), region, true), loops[1]);
}

TEST(BoundaryLoops, RaggedRimsGiveClosedLoopsOfBoundaryEdgesOnly) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const Tessel mesh = testmesh::raggedGrid(7, 30, seed);
    for (bool inner : {true, false}) {
      const BoundaryLoops loops = findBounaryLoops(mesh, inner);
      // Made anew for each side, because an edge may appear once among the inner loops and again
      // among the outer ones.
      EdgeBitSet seen(mesh.RawEdgeCount());
      for (const BoundaryLoop& loop : loops) {
        ASSERT_TRUE(isClosedChain(mesh, loop));
        for (HEdgeId h : loop) {
          ASSERT_TRUE(mesh.IsBoundary(edgeOf(h)));
          ASSERT_EQ(mesh.HELeft(h).isValid(), inner);
          ASSERT_FALSE(seen.test(edgeOf(h))) << "edge in two loops";
          seen.set(edgeOf(h));
        }
      }
      // The comparison is "longer than", so this checks for descending length and lets equal
      // lengths stand next to each other.
      EXPECT_TRUE(std::is_sorted(loops.begin(), loops.end(),
                                 [](const BoundaryLoop& a, const BoundaryLoop& b) { return a.size() > b.size(); }));
    }
  }
}
