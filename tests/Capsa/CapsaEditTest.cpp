/*
 * Exercises the editing exports on small grids and a cube whose ids can be worked out by hand. The
 * edits change the mesh in place and free or reuse ids, so the order of calls within a test
 * matters and later expectations rest on earlier edits. Edits that cannot be done leave the mesh
 * as it is and answer false, 0, -1 or a record full of -1.
 */
#include "FlatHost.h"

using namespace flathost;

namespace {

int boundaryEdges(void* h) {
  int n = 0;
  // Goes over raw slots, freed ones included, which have to count as 0 for the sums below to come
  // out.
  for (int e = 0; e < Wold_RawEdgeCount(h); ++e) n += Wold_IsBoundaryEdge(h, e);
  return n;
}

// The half-edges 2e and 2e + 1 belong to edge e, so halving gives the same id in either direction.
// Ask only for vertices that are joined: for a missing edge, -1 / 2 is 0 in C++ and looks like a
// real id.
int edgeBetween(void* h, int a, int b) { return Wold_HalfEdgeFromOrgDest(h, a, b) / 2; }

}  // namespace

TEST(CapsaEdit, VerticesAndFacesAreAddedMovedAndDeleted) {
  const Mesh grid = create(generated::grid(2));
  const double p[3] = {0.5, 0.5, 1};
  const int v = Wold_AddVertex(grid.get(), p);
  // The grid has 3 x 3 vertices and 8 faces, so the next free ids are 9 for a vertex and 8 for a
  // face.
  EXPECT_EQ(v, 9);
  Wold_SetVertexPosition(grid.get(), v, p);  // no face yet: left as it is
  EXPECT_TRUE(same(pos(grid.get(), v), {0.5, 0.5, 1}));
  const double q[3] = {7, 7, 7};
  // Silently ignored while the vertex has no face. The same call works once the face below is
  // added.
  Wold_SetVertexPosition(grid.get(), v, q);
  EXPECT_TRUE(same(pos(grid.get(), v), {0.5, 0.5, 1}));

  // A face needs three different corners.
  EXPECT_EQ(Wold_AddFace(grid.get(), 0, 0, 1), -1);
  EXPECT_EQ(Wold_AddFace(grid.get(), 0, 1, 4), -1);  // that side of 0-1 has a face already
  // Runs from 1 to 0, against the existing face, and so takes the free side of that boundary edge.
  const int f = Wold_AddFace(grid.get(), 1, 0, v);
  EXPECT_EQ(f, 8);
  Wold_SetVertexPosition(grid.get(), v, q);
  EXPECT_TRUE(same(pos(grid.get(), v), {7, 7, 7}));

  EXPECT_TRUE(Wold_DeleteFace(grid.get(), f, false));
  EXPECT_FALSE(Wold_DeleteFace(grid.get(), f, false));
  EXPECT_FALSE(Wold_IsValidVertex(grid.get(), v));  // freed with its last edge
  EXPECT_EQ(Wold_AddVertex(grid.get(), p), v);      // and reused first

  // Six of the eight faces meet at the centre vertex and go with it.
  EXPECT_TRUE(Wold_DeleteVertex(grid.get(), 4));
  EXPECT_EQ(Wold_ValidFaceCount(grid.get()), 2);  // the two faces without the centre
  EXPECT_FALSE(Wold_DeleteVertex(grid.get(), 4));
}

TEST(CapsaEdit, DeletingAnInteriorEdgeOpensAHoleOfFourEdges) {
  const Mesh cube = create(cubeArrays());
  const int e = edgeBetween(cube.get(), 0, 2);  // the bottom diagonal
  // Takes both bottom triangles along, and the return value is the number of faces removed.
  EXPECT_EQ(Wold_DeleteEdge(cube.get(), e, false), 2);
  EXPECT_EQ(boundaryEdges(cube.get()), 4);
  EXPECT_FALSE(Wold_IsValidEdge(cube.get(), e));
  EXPECT_EQ(Wold_DeleteEdge(cube.get(), edgeBetween(cube.get(), 0, 1), false), 1);  // now on the boundary

  const int faces = Wold_ValidFaceCount(cube.get());
  EXPECT_EQ(Wold_DeleteEdge(cube.get(), e, false), 0);  // a freed slot removes nothing
  EXPECT_EQ(Wold_ValidFaceCount(cube.get()), faces);

  // Face 2 is counted once although it is listed twice, and -7 and 400 are skipped, which leaves
  // faces 2 and 3.
  std::vector<int> ids = {2, 2, 3, -7, 400};
  const NativeArray list{ids.data(), 5, 4};
  EXPECT_EQ(Wold_DeleteFaces(cube.get(), &list, false), 2);
}

TEST(CapsaEdit, LocalEditsReportTheirRecordsOrMinusOnes) {
  const Mesh grid = create(generated::grid(2));
  // A boundary edge has one face only, so there is no second triangle to flip with.
  const FlipEdgeResult boundary = Wold_FlipEdge(grid.get(), edgeBetween(grid.get(), 0, 1));
  EXPECT_FALSE(boundary.ok);
  for (int id : {boundary.edge, boundary.a, boundary.b, boundary.c, boundary.d, boundary.t1, boundary.t2})
    EXPECT_EQ(id, -1);

  // The flip replaces the diagonal 0-4 of the first cell by 1-3 and keeps the edge id.
  const int diagonal = edgeBetween(grid.get(), 0, 4);
  const FlipEdgeResult flip = Wold_FlipEdge(grid.get(), diagonal);
  ASSERT_TRUE(flip.ok);
  EXPECT_EQ(flip.edge, diagonal);
  EXPECT_EQ(Wold_HalfEdgeFromOrgDest(grid.get(), 0, 4), -1);
  EXPECT_GE(Wold_HalfEdgeFromOrgDest(grid.get(), 1, 3), 0);

  const int e = edgeBetween(grid.get(), 4, 5);
  const SplitEdgeResult split = Wold_SplitEdge(grid.get(), e);
  ASSERT_TRUE(split.ok);
  EXPECT_EQ(split.edge, e);
  // Halfway between vertex 4 at (1, 1) and vertex 5 at (2, 1). Both neighbouring faces are cut in
  // two, which makes 10 out of 8.
  EXPECT_TRUE(same(pos(grid.get(), split.newVertex), {1.5, 1, 0}));
  EXPECT_EQ(Wold_ValidFaceCount(grid.get()), 10);

  const int faces = Wold_ValidFaceCount(grid.get()), vertices = Wold_ValidVertexCount(grid.get());
  const CollapseEdgeResult collapse = Wold_CollapseEdge(grid.get(), split.newEdgeToB);
  ASSERT_TRUE(collapse.ok);
  // An edge inside the mesh takes its two faces and one of its end vertices along.
  EXPECT_EQ(Wold_ValidFaceCount(grid.get()), faces - 2);
  EXPECT_EQ(Wold_ValidVertexCount(grid.get()), vertices - 1);
  EXPECT_FALSE(Wold_IsValidVertex(grid.get(), collapse.removedVertex));

  const DivideFaceResult centre = Wold_SplitFace(grid.get(), 2);
  ASSERT_TRUE(centre.ok);
  EXPECT_EQ(centre.face, 2);
  const double p[3] = {1.9, 0.1, 0};
  // The original id stays in use after a split, so face 2 can be split again, and the new vertex
  // gets exactly the position passed in.
  const DivideFaceResult at = Wold_SplitFaceWithPosition(grid.get(), 2, p);
  ASSERT_TRUE(at.ok);
  EXPECT_TRUE(same(pos(grid.get(), at.newVertex), {1.9, 0.1, 0}));
  ASSERT_TRUE(Wold_DeleteFace(grid.get(), 0, false));
  // A freed face id is refused, and the ids in the record are -1.
  const DivideFaceResult freed = Wold_SplitFace(grid.get(), 0);
  EXPECT_FALSE(freed.ok);
  EXPECT_EQ(freed.newVertex, -1);
  EXPECT_EQ(freed.newEdgeToC, -1);
}

TEST(CapsaEdit, TransformsAndOrientation) {
  const Mesh cube = create(cubeArrays());
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 9, 9, 9};  // the last row is not used
  const int stamp = Wold_ShapeTime(cube.get());
  Wold_Transform(cube.get(), identity);
  // The stamp goes up by one even though the identity moves nothing.
  EXPECT_EQ(Wold_ShapeTime(cube.get()), stamp + 1);
  EXPECT_TRUE(same(pos(cube.get(), 6), {1, 1, 1}));
  // Rows hold the factors, with the shift in the fourth column: x becomes 2x + 1 and z becomes z -
  // 1, so (1, 1, 1) goes to (3, 1, 0).
  const double move[16] = {2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 1};
  Wold_Transform(cube.get(), move);
  EXPECT_TRUE(same(pos(cube.get(), 6), {3, 1, 0}));

  EXPECT_TRUE(same(Wold_GetFaceNormal(cube.get(), 2), {0, 0, 1}));
  Wold_FlipMesh(cube.get());
  EXPECT_TRUE(same(Wold_GetFaceNormal(cube.get(), 2), {0, 0, -1}));
  // Undoes the flip, so the normal points up again.
  Wold_ReverseFaceNormal(cube.get());
  EXPECT_TRUE(same(Wold_GetFaceNormal(cube.get(), 2), {0, 0, 1}));
}

TEST(CapsaEdit, DuplicateVerticesAreWelded) {
  // Two triangles that share an edge but not its vertices.
  Arrays a{{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 3, 4, 5}};
  const Mesh soup = create(a);
  ASSERT_EQ(Wold_ValidVertexCount(soup.get()), 6);
  // Welding merges the two pairs of equal corners, 6 vertices into 4, and the shared side becomes
  // one edge: 3 + 3 - 1 = 5. Both faces stay.
  Wold_RemoveDuplicateVertices(soup.get());
  EXPECT_EQ(Wold_ValidVertexCount(soup.get()), 4);
  EXPECT_EQ(Wold_ValidFaceCount(soup.get()), 2);
  EXPECT_EQ(Wold_ValidEdgeCount(soup.get()), 5);
}
