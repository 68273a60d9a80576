/*
 * Checks the exported calls for boundary loops, closest elements, ray casts, pseudonormals and
 * edge paths on small meshes whose answers can be worked out by hand: flat grids, a cube and two
 * separate triangles. Two helpers serve the loop test: one turns a returned list into vectors and
 * destroys its outer array, the other walks a loop and checks that it closes. Empty results are
 * checked value by value, because a null pointer with count 0, an id of -1 or a point of DBL_MAX
 * is how "nothing found" is reported.
 */
#include <cmath>

#include "FlatHost.h"

using namespace flathost;

namespace {

std::vector<std::vector<int>> takeLoops(VectorArrayOutputList list) {
  std::vector<std::vector<int>> out;
  for (int i = 0; i < list.count; ++i) {
    EXPECT_EQ(list.items[i].typeSize, 4);
    out.push_back(takeInts(list.items[i]));
  }
  // The entries live in this array, so it is destroyed only after the loop has read them.
  Wold_ArrayDestroy(list.items);
  return out;
}

// Each half-edge starts where the previous one ends, all the way round.
void expectClosedChain(void* h, const std::vector<int>& loop, bool faceSide) {
  for (size_t i = 0; i < loop.size(); ++i) {
    EXPECT_EQ(Wold_HEDest(h, loop[i]), Wold_HEOrg(h, loop[(i + 1) % loop.size()]));
    EXPECT_TRUE(Wold_IsBoundaryHEdge(h, loop[i]));
    // A rim edge has two half-edges: one has a face on its left, the other has none and gives a
    // negative id. faceSide says which of the two the loop lists.
    EXPECT_EQ(Wold_HELeft(h, loop[i]) >= 0, faceSide);
  }
}

}  // namespace

TEST(CapsaSpatial, BoundaryLoopsOfADiscAndItsHoles) {
  const Mesh grid = create(generated::grid(4));
  void* h = grid.get();
  for (const bool faceSide : {false, true}) {
    SCOPED_TRACE(faceSide);
    const auto loops = takeLoops(Wold_GetBoundaryLoops(h, faceSide));
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), 16u);
    expectClosedChain(h, loops[0], faceSide);
    // The start 0 to 1 lies on the rim and is the same for both values of faceSide, so it must be
    // accepted from either side of the edge.
    const std::vector<int> one = takeInts(Wold_GetBoundaryLoop(h, Wold_HalfEdgeFromOrgDest(h, 0, 1), faceSide));
    EXPECT_EQ(one.size(), 16u);
    expectClosedChain(h, one, faceSide);
  }

  // 6 to 12 is the diagonal from (1, 1) to (2, 2), inside the grid, so there is no loop to return;
  // typeSize stays 4 even then.
  const VectorArrayOutput interior = Wold_GetBoundaryLoop(h, Wold_HalfEdgeFromOrgDest(h, 6, 12), true);
  EXPECT_TRUE(interior.data == nullptr && interior.count == 0 && interior.typeSize == 4 && interior.owner == nullptr);

  const Mesh holes = create(generated::grid(6));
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

TEST(CapsaSpatial, ClosestFacesPointsAndVerticesFollowEdits) {
  const Mesh cube = create(cubeArrays());
  void* h = cube.get();
  const double above[3] = {0.3, 0.6, 2};
  const int top = Wold_ClosestFace(h, above);
  EXPECT_TRUE(top == 2 || top == 3);
  EXPECT_TRUE(same(Wold_ProjectedPoint(h, above), {0.3, 0.6, 1}));
  const double nearCorner[3] = {1.1, 1.2, 1.3};
  EXPECT_EQ(Wold_ClosestVertex(h, nearCorner), 6);

  // The cached tree is rebuilt after the mesh changes.
  const double far[3] = {5, 5, 5};
  Wold_SetVertexPosition(h, 6, far);
  EXPECT_NE(Wold_ClosestVertex(h, nearCorner), 6);
  EXPECT_EQ(Wold_ClosestVertex(h, far), 6);

  const Mesh empty(Wold_CreateEmptyMesh());
  EXPECT_EQ(Wold_ClosestFace(empty.get(), above), -1);
  EXPECT_TRUE(same(Wold_ProjectedPoint(empty.get(), above), {DBL_MAX, DBL_MAX, DBL_MAX}, 0));
  const double nan[3] = {NAN, 0, 0};
  Wold_ClosestFace(h, nan);  // answered without a crash, whatever the face
}

TEST(CapsaSpatial, BothRayExportsAgreeAndReportTheRayParameter) {
  const Mesh cube = create(cubeArrays());
  void* h = cube.get();
  for (const double length : {1.0, 2.0}) {
    SCOPED_TRACE(length);
    // x = 0.25, y = 0.4 is on neither diagonal of the top side, so one face is hit and the exports
    // can be compared by id. The origin is 2 above that side, so the ray parameter is 2 for a
    // direction of length 1 and 1 for length 2.
    const CapsaRay3d ray{{0.25, 0.4, 3}, {0, 0, -length}};
    RaycastHitRecord tree{}, brute{};
    ASSERT_TRUE(Wold_Raycast(h, &ray, &tree, DBL_MAX));
    ASSERT_TRUE(Wold_RaycastBruteForce(h, &ray, &brute, DBL_MAX));
    EXPECT_EQ(tree.face, brute.face);
    EXPECT_NEAR(tree.distance, 2 / length, 1e-12);
    EXPECT_NEAR(brute.distance, 2 / length, 1e-12);
    EXPECT_TRUE(same(tree.point, {0.25, 0.4, 1}) && same(brute.point, tree.point));
    EXPECT_TRUE(same(tree.normal, {0, 0, 1}) && same(brute.normal, tree.normal));
    EXPECT_NEAR(tree.barycentric.x + tree.barycentric.y + tree.barycentric.z, 1, 1e-12);
    EXPECT_TRUE(same(tree.barycentric, brute.barycentric));
    EXPECT_EQ(tree.backFace, 0);
    EXPECT_EQ(brute.backFace, 0);

    // A bound short of the first face: no hit and the record untouched.
    RaycastHitRecord untouched{};
    untouched.face = 77;
    // The bound is a ray parameter too: 1.5 and 0.75 for the two lengths, short of the hits at 2
    // and 1.
    EXPECT_FALSE(Wold_Raycast(h, &ray, &untouched, 1.5 / length));
    EXPECT_FALSE(Wold_RaycastBruteForce(h, &ray, &untouched, 1.5 / length));
    EXPECT_EQ(untouched.face, 77);
  }

  // A NaN coordinate hits nothing, in either export.
  const CapsaRay3d broken{{NAN, 0.4, 3}, {0, 0, -1}};
  RaycastHitRecord kept{};
  kept.face = 77;
  EXPECT_FALSE(Wold_Raycast(h, &broken, &kept, DBL_MAX));
  EXPECT_FALSE(Wold_RaycastBruteForce(h, &broken, &kept, DBL_MAX));
  EXPECT_EQ(kept.face, 77);

  // From inside, the hit is on the back of a face.
  const CapsaRay3d out{{0.5, 0.3, 0.5}, {1, 0, 0}};
  RaycastHitRecord inside{};
  ASSERT_TRUE(Wold_RaycastBruteForce(h, &out, &inside, DBL_MAX));
  EXPECT_EQ(inside.backFace, 1);
  EXPECT_NEAR(inside.distance, 0.5, 1e-12);

  // Down the top diagonal both top faces are hit at the same distance: the lower id wins.
  const CapsaRay3d diagonal{{0.5, 0.5, 2}, {0, 0, -1}};
  RaycastHitRecord tie{};
  ASSERT_TRUE(Wold_RaycastBruteForce(h, &diagonal, &tie, DBL_MAX));
  EXPECT_EQ(tie.face, 2);
}

TEST(CapsaSpatial, PseudonormalsInsideFacesAndAtCorners) {
  const Mesh cube = create(cubeArrays());
  const double mid[3] = {0.5, 0.25, 1};
  EXPECT_TRUE(same(Wold_GetPseudoNormal(cube.get(), 2, mid), Wold_GetFaceNormal(cube.get(), 2)));
  const double corner[3] = {1, 1, 1};
  const double k = 1 / std::sqrt(3.0);
  // Three perpendicular sides meet at the corner and must weigh the same, however many triangles
  // each brings there; a plain sum over triangles would lean towards a side that is split at this
  // corner.
  EXPECT_TRUE(same(Wold_GetPseudoNormal(cube.get(), 2, corner), {k, k, k}, 1e-12));
  EXPECT_TRUE(Wold_DeleteFace(cube.get(), 2, true));
  EXPECT_TRUE(same(Wold_GetPseudoNormal(cube.get(), 2, mid), {0, 0, 0}));
}

TEST(CapsaSpatial, DijkstraPathsAlongEdges) {
  LogLines log;
  const Mesh grid = create(generated::grid(4));
  void* h = grid.get();
  // 0 is (0, 0) and 24 is (4, 4). Four diagonals cost 4 * 1.41 = 5.66, against 8 along the grid
  // sides. The result holds half-edges, so five vertices give four entries.
  const std::vector<int> path = takeInts(Wold_FindDijkstraPath(h, 0, 24));
  ASSERT_EQ(path.size(), 4u);  // straight along the diagonals
  EXPECT_EQ(Wold_HEOrg(h, path.front()), 0);
  EXPECT_EQ(Wold_HEDest(h, path.back()), 24);
  for (size_t i = 1; i < path.size(); ++i) EXPECT_EQ(Wold_HEOrg(h, path[i]), Wold_HEDest(h, path[i - 1]));
  EXPECT_EQ(log.size(), 0u);

  // Two triangles with no common vertex: 0 is in the first and 4 in the second, so no path exists.
  Arrays two{{0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0}, {0, 1, 2, 3, 4, 5}};
  const Mesh apart = create(two);
  const VectorArrayOutput none = Wold_FindDijkstraPath(apart.get(), 0, 4);
  EXPECT_TRUE(none.data == nullptr && none.count == 0 && none.typeSize == 4);
  EXPECT_TRUE(log.contains("Dijkstra: no path found from"));
}
