/*
 * Checks the yes-or-no questions about one half-edge and a region, and the single steps from one
 * rim half-edge to the next or the previous. A table fixes the answers for edges inside, outside
 * and on the rims, then whole rims are walked step by step and compared with their known lengths.
 * A null region means every face of the mesh. Where no step exists, the answer is the invalid id,
 * so a caller has to test the result before using it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Tessel/core/HashMap.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/RegionPredicates.h"
#include "support/MeshBuilders.h"
#include "support/RegionFixtures.h"

using namespace wold;

namespace {

constexpr int kN = 4;

VertId at(int i, int j) { return testmesh::gridVert(kN, i, j); }

// The 2 x 2 block of squares in the middle of grid(4): a disk with a rim of 8.
FaceBitSet middleBlock(const Tessel& mesh) {
  // Sized to all face slots, with eight faces set: four squares of two triangles.
  FaceBitSet region(mesh.RawFaceCount());
  for (int j = 1; j < 3; ++j)
    for (int i = 1; i < 3; ++i)
      for (FaceId f : testmesh::gridSquare(kN, i, j)) region.set(f);
  return region;
}

}  // namespace

// The columns follow from two facts, whether the left and the right face are in the region. Inner
// needs both, innerOrBd at least one, boundary exactly one, and leftBd the left without the right.
// For the block's rim seen from outside, left is false and right is true, so only innerOrBd and
// boundary hold.
TEST(RegionPredicates, EdgeClassesWithAndWithoutARegion) {
  const Tessel mesh = testmesh::grid(kN);
  const FaceBitSet block = middleBlock(mesh);
  const HEdgeId interior = mesh.HalfEdge(at(3, 3), at(4, 3));   // between faces off the region
  const HEdgeId inBlock = mesh.HalfEdge(at(1, 1), at(2, 2));    // diagonal inside the block
  const HEdgeId blockRim = mesh.HalfEdge(at(1, 1), at(2, 1));   // block face on the left
  const HEdgeId meshRim = mesh.HalfEdge(at(0, 0), at(1, 0));    // inner side of the mesh rim
  struct Case {
    const char* what;
    HEdgeId h;
    const FaceBitSet* region;
    bool left, inner, innerOrBd, boundary, leftBd;
  } cases[] = {
      {"interior, whole mesh", interior, nullptr, true, true, true, false, false},
      {"mesh rim, inner side", meshRim, nullptr, true, false, true, true, true},
      {"mesh rim, outer side", twin(meshRim), nullptr, false, false, true, true, false},
      {"outer side with a region", twin(meshRim), &block, false, false, false, false, false},
      {"inside the region", inBlock, &block, true, true, true, false, false},
      {"region rim, region on the left", blockRim, &block, true, false, true, true, true},
      {"region rim, region on the right", twin(blockRim), &block, false, false, true, true, false},
      {"outside the region", interior, &block, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.h.isValid());
    EXPECT_EQ(alg::isLeftInRegion(mesh, c.h, c.region), c.left);
    EXPECT_EQ(alg::isInnerEdge(mesh, c.h, c.region), c.inner);
    // The undirected form must agree for either direction of the edge, since inner does not depend
    // on which face is on the left.
    EXPECT_EQ(alg::isInnerEdge(mesh, edgeOf(c.h), c.region), c.inner);
    EXPECT_EQ(alg::isInnerOrBdEdge(mesh, c.h, c.region), c.innerOrBd);
    EXPECT_EQ(alg::isBoundaryEdge(mesh, c.h, c.region), c.boundary);
    EXPECT_EQ(alg::isLeftBdEdge(mesh, c.h, c.region), c.leftBd);
  }
  // A region shorter than the face slots leaves the later faces outside.
  const FaceBitSet shortAll(3, true);
  EXPECT_FALSE(alg::isLeftInRegion(mesh, interior, &shortAll));
}

// Follows next around a rim of known length: 8 edges for the block and 4 * 4 = 16 for the whole
// grid. Each step must begin where the last one ended, and prev must undo it.
TEST(RegionPredicates, StepsAlongTheRimGoRoundBothWays) {
  const Tessel mesh = testmesh::grid(kN);
  const FaceBitSet block = middleBlock(mesh);
  struct Case {
    const char* what;
    const FaceBitSet* region;
    HEdgeId start;
    size_t rim;
  } cases[] = {{"block", &block, mesh.HalfEdge(at(1, 1), at(2, 1)), 8},
               {"whole mesh", nullptr, mesh.HalfEdge(at(0, 0), at(1, 0)), 4 * kN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HEdgeId h = c.start;
    for (size_t k = 0; k < c.rim; ++k) {
      const HEdgeId next = alg::nextLeftBd(mesh, h, c.region);
      ASSERT_TRUE(alg::isLeftBdEdge(mesh, next, c.region));
      ASSERT_EQ(mesh.HEOrg(next), mesh.HEDest(h));
      ASSERT_EQ(alg::prevLeftBd(mesh, next, c.region), h);
      h = next;
      // The last step is meant to arrive at the start, so only the steps before it are checked for
      // closing too early. Without this check, a shorter cycle run through twice would pass.
      if (k + 1 < c.rim) {
        ASSERT_NE(h, c.start) << "closed early after " << k + 1;
      }
    }
    EXPECT_EQ(h, c.start);
  }
}

// Turning around a vertex in search of a rim has to stop when it is back where it began. On a
// closed mesh there is no rim to find, and a loop without that stop would never end.
TEST(RegionPredicates, StepsWithoutARimToTurnToAnswerNone) {
  const Tessel cube = testmesh::cube();
  // Closed: the turn comes full circle.
  for (HEdgeId h : {HEdgeId(0), HEdgeId(7)}) {
    EXPECT_EQ(alg::nextLeftBd(cube, h, nullptr), HEdgeId());
    EXPECT_EQ(alg::prevLeftBd(cube, h, nullptr), HEdgeId());
  }
  // Three holes around one vertex: the turn there has no step at all.
  Tessel mesh = testmesh::grid(kN);
  testmesh::removeFaces(mesh, {testmesh::gridSquare(kN, 1, 1)[0], testmesh::gridSquare(kN, 1, 2)[0],
                               testmesh::gridSquare(kN, 2, 2)[0]});
  const HEdgeId into = mesh.HalfEdge(at(1, 1), at(2, 2));
  ASSERT_TRUE(alg::isLeftBdEdge(mesh, into, nullptr));
  EXPECT_EQ(alg::nextLeftBd(mesh, into, nullptr), HEdgeId());
  // An invalid id and the first id past the last slot must be rejected before any lookup.
  EXPECT_EQ(alg::nextLeftBd(mesh, HEdgeId(), nullptr), HEdgeId());
  EXPECT_EQ(alg::prevLeftBd(mesh, HEdgeId(int(mesh.RawHEdgeCount())), nullptr), HEdgeId());
}

// A triangle on the left may be a face or a hole with three sides. The two holes made here touch
// at vertex (2, 2), so a walk around one of them must not stray into the other there.
TEST(RegionPredicates, TriangleOnTheLeft) {
  Tessel mesh = testmesh::grid(kN);
  mesh.RemoveFace(testmesh::gridSquare(kN, 1, 1)[0]);  // hole of 3
  testmesh::removeSquare(mesh, testmesh::gridSquare(kN, 2, 2));
  const HEdgeId threeHole = mesh.HalfEdge(at(1, 1), at(2, 1));
  const HEdgeId fourHole = mesh.HalfEdge(at(2, 2), at(3, 2));
  ASSERT_FALSE(mesh.HELeft(threeHole).isValid());
  ASSERT_FALSE(mesh.HELeft(fourHole).isValid());
  EXPECT_TRUE(alg::isLeftTri(mesh, threeHole));
  EXPECT_FALSE(alg::isLeftTri(mesh, fourHole));
  EXPECT_TRUE(alg::isLeftTri(mesh, twin(fourHole)));  // a face on its left

  // The map form follows given successors, and three steps from the start must lead back to it.
  // With three, a goes to b, c and a again; with four, the third step ends at d.
  const HEdgeId a(10), b(20), c(30), d(40);
  const HEdgeNextMap three{{a, b}, {b, c}, {c, a}};
  const HEdgeNextMap four{{a, b}, {b, c}, {c, d}, {d, a}};
  // The walk reaches c, which has no successor, and the missing key has to give false.
  const HEdgeNextMap gap{{a, b}, {b, c}};
  // This cycle closes after two steps, so the third one stands at twin(a) and not at a.
  const HEdgeNextMap back{{a, twin(a)}, {twin(a), a}};
  EXPECT_TRUE(alg::isLeftTri(mesh, a, three));
  EXPECT_FALSE(alg::isLeftTri(mesh, a, four));
  EXPECT_FALSE(alg::isLeftTri(mesh, a, gap));  // missing key
  EXPECT_FALSE(alg::isLeftTri(mesh, d, three));
  EXPECT_FALSE(alg::isLeftTri(mesh, a, back));
}
