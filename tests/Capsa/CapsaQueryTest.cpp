/*
 * Checks the query side of the flat interface on small meshes whose ids can be worked out by hand,
 * mainly a closed cube and a flat grid of nine vertices and eight triangles. Each test keeps its
 * mesh in a Mesh object and passes the raw handle from get() to the exports. Half-edges are
 * numbered in pairs, so edge e owns 2e and 2e + 1, and the tests use this to move between the two
 * kinds of id. Ids that name nothing are answered with -1, false or a zero vector, and the last
 * test also counts the log lines.
 */
#include <cfloat>
#include <set>

#include "FlatHost.h"

using namespace flathost;

namespace {

bool sameIds(const CapsaIdTriple& t, int a, int b, int c) { return t.ids[0] == a && t.ids[1] == b && t.ids[2] == c; }

}  // namespace

TEST(CapsaQuery, SummaryRecordsCountsAndTheEditCounter) {
  const Mesh cube = create(cubeArrays());
  MeshInfo info = Wold_MeshInfo(cube.get());
  const MeshInfo closed{8, 18, 12, 8, 18, 12, 1, 1};
  // The byte comparison covers all fields at once, and the shorter record below must match the
  // leading bytes of the same expected value.
  EXPECT_EQ(std::memcmp(&info, &closed, sizeof info), 0);
  const MeshInfoSimple simple = Wold_MeshInfoSimple(cube.get());
  EXPECT_EQ(std::memcmp(&simple, &closed, sizeof simple), 0);

  // Each side of the removed triangle still has a face on its other side, so no edge or vertex is
  // freed. The raw face count stays 12 because the slot remains, while the valid count drops to
  // 11.
  ASSERT_TRUE(Wold_DeleteFace(cube.get(), 3, false));
  info = Wold_MeshInfo(cube.get());
  EXPECT_EQ(info.closed, 0u);
  EXPECT_EQ(info.compact, 0u);
  EXPECT_FALSE(Wold_IsCompact(cube.get()));
  EXPECT_EQ(Wold_RawFaceCount(cube.get()), 12);
  EXPECT_EQ(Wold_ValidFaceCount(cube.get()), 11);
  EXPECT_EQ(Wold_RawEdgeCount(cube.get()), 18);
  EXPECT_EQ(Wold_ValidEdgeCount(cube.get()), 18);
  EXPECT_EQ(Wold_RawVertexCount(cube.get()), 8);
  EXPECT_EQ(Wold_ValidVertexCount(cube.get()), 8);

  // Asking for the bounds must leave the counter alone, while moving a vertex must raise it.
  const int stamp = Wold_ShapeTime(cube.get());
  Wold_GetBounds(cube.get());
  EXPECT_EQ(Wold_ShapeTime(cube.get()), stamp);
  const double p[3] = {2, 1, 1};
  // Vertex 6 is the corner (1, 1, 1), so moving it to x = 2 stretches the box in that direction
  // alone.
  Wold_SetVertexPosition(cube.get(), 6, p);
  EXPECT_GT(Wold_ShapeTime(cube.get()), stamp);
  const CapsaBox3d box = Wold_GetBounds(cube.get());
  EXPECT_TRUE(same(box.min, {0, 0, 0}) && same(box.max, {2, 1, 1}));

  const Mesh empty(Wold_CreateEmptyMesh());
  // With no vertex to enclose, the box is inverted: min holds the largest double and max the most
  // negative one.
  const CapsaBox3d none = Wold_GetBounds(empty.get());
  EXPECT_TRUE(same(none.min, {DBL_MAX, DBL_MAX, DBL_MAX}, 0) && same(none.max, {-DBL_MAX, -DBL_MAX, -DBL_MAX}, 0));
}

TEST(CapsaQuery, PositionsNormalsAndNeighbourhoods) {
  const Mesh grid = create(generated::grid(2));
  void* h = grid.get();
  // Vertices are numbered row by row, id = x + 3y, so 5 is (2, 1) and 9 is one past the last.
  EXPECT_TRUE(same(pos(h, 5), {2, 1, 0}));
  EXPECT_TRUE(same(pos(h, 9), {0, 0, 0}));
  EXPECT_TRUE(same(Wold_GetFaceNormal(h, 3), {0, 0, 1}));
  EXPECT_TRUE(same(Wold_GetVertexNormal(h, 4, true), {0, 0, 1}));
  EXPECT_TRUE(same(Wold_GetVertexNormal(h, 4, false), {0, 0, 1}));
  EXPECT_TRUE(same(Wold_GetVertexNormal(h, -2, true), {0, 0, 0}));

  EXPECT_TRUE(sameIds(Wold_GetFaceVerts(h, 2), 1, 2, 5));
  const CapsaIdTriple edges = Wold_GetFaceEdges(h, 2);
  EXPECT_EQ(edges.ids[0], Wold_HalfEdgeFromOrgDest(h, 1, 2) / 2);  // edge k joins corners k and k + 1
  EXPECT_EQ(edges.ids[2], Wold_HalfEdgeFromOrgDest(h, 5, 1) / 2);
  // Face 2 is (1, 2, 5). Its sides 1-2 and 2-5 lie on the rim and have no neighbour, and its
  // diagonal 5-1 is shared with face 3.
  EXPECT_TRUE(sameIds(Wold_GetFaceNeigborFaces(h, 2), -1, -1, 3));
  const CapsaIdPair sides = Wold_GetEdgeFaces(h, edges.ids[2]);
  EXPECT_EQ(std::set<int>({sides.ids[0], sides.ids[1]}), std::set<int>({2, 3}));
  EXPECT_TRUE(sameIds(Wold_GetFaceVerts(h, 8), -1, -1, -1));

  const int n = Wold_GetVertEdgeCount(h, 4);
  // The centre joins 1, 3, 5 and 7 along the grid lines and 0 and 8 along diagonals.
  EXPECT_EQ(n, 6);
  std::set<int> ring;
  for (int k = 0; k < n; ++k) ring.insert(Wold_GetVertEdgeWithIdx(h, 4, k));
  EXPECT_EQ(ring.size(), 6u);
  EXPECT_EQ(Wold_GetVertEdgeWithIdx(h, 4, n), -1);
  EXPECT_EQ(Wold_GetVertEdgeWithIdx(h, 40, 0), -1);

  EXPECT_TRUE(Wold_IsBoundaryVertex(h, 1) && !Wold_IsBoundaryVertex(h, 4));
  EXPECT_TRUE(Wold_IsBoundaryFace(h, 2) && Wold_IsBoundaryEdge(h, edges.ids[0]) && !Wold_IsBoundaryEdge(h, edges.ids[2]));
  EXPECT_TRUE(Wold_IsBoundaryHEdge(h, 2 * edges.ids[0] + 1));
  EXPECT_TRUE(Wold_IsValidVertex(h, 8) && !Wold_IsValidVertex(h, 9) && !Wold_IsValidVertex(h, -1));
  EXPECT_TRUE(Wold_IsValidFace(h, 7) && !Wold_IsValidFace(h, 8));
  // Twelve straight edges and four diagonals make 16, so edge ids end at 15 and half-edge ids at
  // 31.
  EXPECT_TRUE(Wold_IsValidEdge(h, 15) && !Wold_IsValidEdge(h, 16));
  EXPECT_TRUE(Wold_IsValidHEdge(h, 31) && !Wold_IsValidHEdge(h, 32));
}

TEST(CapsaQuery, HalfEdgeNavigationWalksFacesAndRings) {
  const Mesh grid = create(generated::grid(2));
  void* h = grid.get();
  const int ab = Wold_HalfEdgeFromOrgDest(h, 4, 5), ba = Wold_HalfEdgeFromOrgDest(h, 5, 4);
  // The two directions of an edge differ in the lowest bit alone.
  EXPECT_EQ(ab ^ 1, ba);
  EXPECT_EQ(Wold_HalfEdgeFromOrgDest(h, 4, 4), -1);  // no edge joins a vertex to itself
  EXPECT_EQ(Wold_HEOrg(h, ab), 4);
  EXPECT_EQ(Wold_HEDest(h, ab), 5);
  EXPECT_TRUE(same(Wold_HEOrgPos(h, ab), {1, 1, 0}) && same(Wold_HEDestPos(h, ab), {2, 1, 0}));
  EXPECT_EQ(Wold_HalfEdgeFromOrgEdge(h, 4, ab / 2), ab);
  EXPECT_EQ(Wold_HalfEdgeFromOrgEdge(h, 5, ab / 2), ba);
  // Vertex 0 is not an end of edge 4-5, so no half of that edge starts there.
  EXPECT_EQ(Wold_HalfEdgeFromOrgEdge(h, 0, ab / 2), -1);

  // Face (4, 5, 8) lies left of 4 -> 5; three steps come back.
  const int left = Wold_HELeft(h, ab);
  EXPECT_EQ(left, 6);
  EXPECT_EQ(Wold_HERight(h, ab), 3);
  const int next = Wold_HENext(h, ab);
  EXPECT_EQ(Wold_HEOrg(h, next), 5);
  EXPECT_EQ(Wold_HENext(h, Wold_HENext(h, next)), ab);
  EXPECT_EQ(Wold_HEPrev(h, ab), Wold_HENext(h, next));

  for (int k = 0; k < 3; ++k) {
    const int he = Wold_HalfEdgeFromFace(h, left, k);
    EXPECT_EQ(Wold_HEOrg(h, he), Wold_GetFaceVerts(h, left).ids[k]);
    EXPECT_EQ(Wold_GetFaceHEdges(h, left).ids[k], he);
    EXPECT_EQ(Wold_HalfEdgeFromFaceEdge(h, left, he / 2), he);
  }
  EXPECT_EQ(Wold_HalfEdgeFromFaceEdge(h, left, 0), -1);
  EXPECT_TRUE(sameIds(Wold_GetFaceHEdges(h, -1), -1, -1, -1));

  // The one-ring steps visit every outgoing half-edge of the centre once.
  std::set<int> forward, backward;
  // Six steps from vertex 4, which has six edges, can give six different ids only if none is
  // skipped or repeated.
  for (int he = ab, i = 0; i < 6; ++i, he = Wold_HENextOneRing(h, he)) forward.insert(he);
  for (int he = ab, i = 0; i < 6; ++i, he = Wold_HEPrevOneRing(h, he)) backward.insert(he);
  EXPECT_EQ(forward.size(), 6u);
  EXPECT_EQ(forward, backward);
  for (int he : forward) EXPECT_EQ(Wold_HEOrg(h, he), 4);

  const int boundary = Wold_HalfEdgeFromOrgDest(h, 1, 0);  // the open side of the bottom edge
  EXPECT_EQ(Wold_HELeft(h, boundary), -1);
  EXPECT_EQ(Wold_HENext(h, boundary), -1);

  CapsaEdgePoint p{ab, 0};
  EXPECT_TRUE(same(Wold_MeshHEdgePoint(h, &p), pos(h, 4)));
  p.t = 1;
  EXPECT_TRUE(same(Wold_MeshHEdgePoint(h, &p), pos(h, 5)));
  // The parameter runs from origin to destination, so x = 1 + 0.25 * (2 - 1) = 1.25.
  p.t = 0.25;
  EXPECT_TRUE(same(Wold_MeshHEdgePoint(h, &p), {1.25, 1, 0}));
}

TEST(CapsaQuery, NavigationRefusesIdsThatAreNotValid) {
  LogLines log;
  const Mesh grid = create(generated::grid(2));
  ASSERT_TRUE(Wold_DeleteFace(grid.get(), 7, false));  // frees its boundary edge 8-7
  // Freed slots stay inside the raw range, so a scan over the raw count finds the edge that is no
  // longer valid.
  int freed = -1;
  for (int e = 0; e < Wold_RawEdgeCount(grid.get()); ++e)
    if (!Wold_IsValidEdge(grid.get(), e)) freed = e;
  ASSERT_GE(freed, 0);
  // A freed slot, a negative id and an id far past the end must all be refused, with one log line
  // per call.
  for (int he : {2 * freed, -1, 1 << 30}) {
    log.clear();
    EXPECT_EQ(Wold_HEOrg(grid.get(), he), -1);
    EXPECT_EQ(Wold_HENextOneRing(grid.get(), he), -1);
    EXPECT_TRUE(same(Wold_HEDestPos(grid.get(), he), {0, 0, 0}));
    EXPECT_EQ(log.size(), 3u) << he;
  }
  log.clear();
  EXPECT_EQ(Wold_HalfEdgeFromFace(grid.get(), 7, 0), -1);
  // Face 6 is live, but its corners are numbered 0 to 2, so corner 3 is refused.
  EXPECT_EQ(Wold_HalfEdgeFromFace(grid.get(), 6, 3), -1);
  EXPECT_EQ(log.size(), 2u);
}
