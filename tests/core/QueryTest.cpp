/*
 * Checks the read-only queries on vertices and edges against small meshes whose connectivity is
 * known, mostly by comparing one query with another. Valid elements must give matching answers
 * through the different overloads. Ids that are negative, past the end, freed or without faces
 * must give fixed answers: an invalid id, a zero count or vector, or -1 for a length. Tests that
 * need freed or faceless elements first edit the storage through testmesh helpers and confirm with
 * checkConsistency that the mesh is still sound before querying it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"
#include "support/StorageEdits.h"

using namespace wold;

namespace {

// 3 x 3 vertices in z = 0: vertex 4 is interior with six edges, vertex 1 a
// boundary vertex with four edges and three faces.
Tessel grid2() { return testmesh::grid(2); }

}  // namespace

TEST(VertexQueries, FindEdgeInEitherOrderAndByListPosition) {
  const Tessel mesh = grid2();
  for (int e = 0; e < int(mesh.RawEdgeCount()); ++e) {
    const auto ends = mesh.GetEdge(EdgeId(e));
    EXPECT_EQ(mesh.FindEdge(ends[0], ends[1]), EdgeId(e));
    EXPECT_EQ(mesh.FindEdge(ends[1], ends[0]), EdgeId(e));
    // The unsafe lookup has to accept the ends in reversed order as well.
    EXPECT_EQ(mesh.FindEdgeUnsafe(ends[1], ends[0]), EdgeId(e));
  }
  EXPECT_EQ(mesh.FindEdge(VertId(0), VertId(8)), EdgeId());  // not neighbours
  EXPECT_EQ(mesh.FindEdge(VertId(0), VertId(99)), EdgeId());
  EXPECT_EQ(mesh.FindEdgeUnsafe(VertId(99), VertId(0)), EdgeId());

  const VertId center(4);
  const int n = mesh.GetVertexEdgesCount(center);
  ASSERT_EQ(n, 6);
  std::set<int> seen;
  // Positions run from 0 to n - 1; collecting the ids in a set shows that no edge is listed twice.
  for (int k = 0; k < n; ++k) {
    const EdgeId e = mesh.FindEdge(center, k);
    EXPECT_TRUE(mesh.IsEdgeVertex(e, center));
    seen.insert(e.id);
  }
  EXPECT_EQ(seen.size(), size_t(n));
  // One past the last position, a negative position and a negative vertex each give the invalid
  // id.
  EXPECT_EQ(mesh.FindEdge(center, n), EdgeId());
  EXPECT_EQ(mesh.FindEdge(center, -1), EdgeId());
  EXPECT_EQ(mesh.FindEdge(VertId(-3), 0), EdgeId());
}

TEST(VertexQueries, CheckedFormsAnswerFixedValuesForUnusedAndFreedVertices) {
  // Vertices 3 and 4 belong to no face; 4 is freed afterwards.
  Tessel mesh(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {7, 8, 9}, {5, 5, 5}},
              std::vector<Vector3i>{{0, 1, 2}});
  testmesh::freeLoneVertex(mesh, VertId(4));
  ASSERT_EQ(testmesh::checkConsistency(mesh), "");

  EXPECT_EQ(mesh.GetVertex(VertId(3)), Vector3d(7, 8, 9));  // allocated is enough
  // In order: allocated but in no face, freed, one past the last slot, and negative.
  for (VertId v : {VertId(3), VertId(4), VertId(5), VertId(-1)}) {
    SCOPED_TRACE(v.id);
    EXPECT_EQ(mesh.GetVertexEdgesCount(v), 0);
    EXPECT_EQ(mesh.GetVertexVertexCount(v), 0);
    EXPECT_EQ(mesh.GetVertexFacesCount(v), 0);
    EXPECT_EQ(mesh.GetVertexNormal(v), Vector3d());
    EXPECT_EQ(mesh.FindEdge(v, VertId(0)), EdgeId());
  }
  // Vertex 3 is left out because its position can still be read although no face uses it.
  for (VertId v : {VertId(4), VertId(5), VertId(-1)}) EXPECT_EQ(mesh.GetVertex(v), Vector3d());
  // These unsafe forms still have to answer for an id far past the five slots.
  EXPECT_EQ(mesh.GetVertexEdgesCountUnsafe(VertId(50)), 0);
  EXPECT_EQ(mesh.GetVertexFacesCountUnsafe(VertId(50)), 0);
  EXPECT_EQ(mesh.GetVertexNormalUnsafe(VertId(50)), Vector3d());
}

TEST(VertexQueries, FaceCountsAndNormalsAroundAVertex) {
  const Tessel mesh = grid2();
  // Around an interior vertex the faces close up, so there are as many faces as edges, here six;
  // the boundary vertex 1 has one edge more than faces, 4 against 3.
  EXPECT_EQ(mesh.GetVertexFacesCount(VertId(4)), mesh.GetVertexEdgesCount(VertId(4)));
  EXPECT_EQ(mesh.GetVertexEdgesCount(VertId(1)), 4);
  EXPECT_EQ(mesh.GetVertexFacesCount(VertId(1)), 3);
  for (int v = 0; v < 9; ++v) EXPECT_EQ(mesh.GetVertexNormal(VertId(v)), Vector3d(0, 0, 1));

  // Two faces meeting only at vertex 0, facing opposite ways.
  const Tessel bowtie(std::vector<Vector3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                      std::vector<Vector3i>{{0, 1, 2}, {0, 4, 3}});
  ASSERT_EQ(bowtie.GetFaceNormal(FaceId(1), true), Vector3d(0, 0, -1));
  // The face normals (0, 0, 1) and (0, 0, -1) cancel, and the result must be the zero vector
  // rather than a division by zero length.
  EXPECT_EQ(bowtie.GetVertexNormal(VertId(0)), Vector3d());
  EXPECT_EQ(bowtie.GetVertexFacesCount(VertId(0)), 2);
}

TEST(EdgeQueries, EndsFacesOppositeCornersAndWings) {
  const Tessel mesh = grid2();
  for (int i = 0; i < int(mesh.RawEdgeCount()); ++i) {
    const EdgeId e(i);
    SCOPED_TRACE(i);
    VertId a, b, c, d;
    FaceId t0, t1;
    EdgeId ac, bc, ad, bd;
    mesh.GetEdge(e, a, b, c, d, t0, t1, ac, bc, ad, bd);
    EXPECT_EQ(mesh.GetEdge(e), (Index<VertId, 2>{a, b}));
    EXPECT_EQ(mesh.GetEdgeTriangles(e), (Index<FaceId, 2>{t0, t1}));
    // Both sides go through the same checks: t0 belongs with corner c and wings ac and bc, t1 with
    // corner d and wings ad and bd.
    for (auto [t, opp, wa, wb] : {std::tuple{t0, c, ac, bc}, std::tuple{t1, d, ad, bd}}) {
      // Without a face on this side there is no opposite corner, so the corner and both wings must
      // be invalid too.
      if (!t.isValid()) {  // open side
        EXPECT_EQ(opp, VertId());
        EXPECT_EQ(wa, EdgeId());
        EXPECT_EQ(wb, EdgeId());
        continue;
      }
      EXPECT_TRUE(mesh.IsTriangleVertex(t, opp));
      EXPECT_NE(opp, a);
      EXPECT_NE(opp, b);
      // The first wing joins a to the opposite corner and the second joins b to it, on either
      // side.
      EXPECT_EQ(wa, mesh.FindEdge(a, opp));
      EXPECT_EQ(wb, mesh.FindEdge(b, opp));
      EXPECT_TRUE(wa.isValid() && wb.isValid());
    }
    EdgeId wings[4];
    mesh.GetEdge(e, wings[0], wings[1], wings[2], wings[3]);
    EXPECT_EQ(wings[0], ac);
    EXPECT_EQ(wings[3], bd);
    // One open side is enough to make an edge a boundary edge.
    EXPECT_EQ(mesh.IsBoundary(e), !t0.isValid() || !t1.isValid());
  }

  VertId a, b, c, d;
  FaceId t0, t1;
  EdgeId ac, bc, ad, bd;
  mesh.GetEdge(EdgeId(99), a, b, c, d, t0, t1, ac, bc, ad, bd);
  for (VertId v : {a, b, c, d}) EXPECT_EQ(v, VertId());
  for (FaceId t : {t0, t1}) EXPECT_EQ(t, FaceId());
  for (EdgeId w : {ac, bc, ad, bd}) EXPECT_EQ(w, EdgeId());
  // Both points start with values other than the default, so the checks show that a bad id leaves
  // them untouched instead of zeroing them.
  Vector3d pa(1, 2, 3), pb = pa;
  mesh.GetEdge(EdgeId(99), pa, pb);
  EXPECT_EQ(pa, Vector3d(1, 2, 3));
  EXPECT_EQ(pb, Vector3d(1, 2, 3));
}

TEST(EdgeQueries, LengthsAnswerMinusOneForFacelessAndFreedEdges) {
  Tessel mesh = testmesh::triangle();
  const EdgeId e = mesh.FindEdge(VertId(1), VertId(2));
  EXPECT_DOUBLE_EQ(mesh.GetEdgeLength(e), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(mesh.GetEdgeLengthSq(e), 2.0);
  // Either half-edge of an edge gives the length of the whole edge.
  EXPECT_DOUBLE_EQ(mesh.GetEdgeLength(hedgeOf(e, 1)), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(mesh.GetEdgeLengthSqUnsafe(hedgeOf(e, 0)), 2.0);

  // The face goes first, so that the edge is no longer in use when it is freed; the other two
  // edges stay allocated without a face.
  testmesh::detachFace(mesh, FaceId(0));
  testmesh::freeLoneEdge(mesh, e);
  ASSERT_EQ(testmesh::checkConsistency(mesh), "");
  const EdgeId faceless = mesh.FindEdgeUnsafe(VertId(0), VertId(1));
  ASSERT_TRUE(mesh.IsNewOrValid(faceless));
  // In order: allocated without a face, freed, negative, and past the end. All get -1, which no
  // real length can be.
  for (EdgeId x : {faceless, e, EdgeId(-1), EdgeId(40)}) {
    SCOPED_TRACE(x.id);
    EXPECT_EQ(mesh.GetEdgeLength(x), -1.0);
    EXPECT_EQ(mesh.GetEdgeLengthSq(x), -1.0);
    EXPECT_EQ(mesh.GetEdgeLength(hedgeOf(x, 1)), -1.0);
    EXPECT_TRUE(mesh.GetEdgeNeighbors(x).empty());
  }
  // The unsafe form does not ask for a face and measures between the ends that are still stored.
  EXPECT_DOUBLE_EQ(mesh.GetEdgeLengthUnsafe(faceless), 1.0);
  // The faceless edge is still allocated: its ends can be read.
  EXPECT_EQ(mesh.GetEdge(faceless), (Index<VertId, 2>{VertId(0), VertId(1)}));
  // A freed edge no longer reports its former ends but a default pair.
  EXPECT_EQ(mesh.GetEdge(e), (Index<VertId, 2>{}));
}

TEST(EdgeQueries, OtherSideAndParityAccessors) {
  const Tessel mesh = grid2();
  const EdgeId inner = mesh.FindEdge(VertId(4), VertId(0));  // the diagonal of cell (0, 0)
  const EdgeId rim = mesh.FindEdge(VertId(0), VertId(1));
  const auto [f0, f1] = mesh.GetEdgeTriangles(inner).v;
  EXPECT_EQ(mesh.GetEdgeOtherTid(inner, f0), f1);
  EXPECT_EQ(mesh.GetEdgeOtherTid(inner, f1), f0);
  // Face 7 does not touch this edge, so there is no other side to name.
  EXPECT_EQ(mesh.GetEdgeOtherTid(inner, FaceId(7)), FaceId());
  const auto rimFaces = mesh.GetEdgeTriangles(rim);
  // The face of a boundary edge may be stored on either side, so the test takes whichever one is
  // valid.
  const FaceId rimFace = rimFaces[0].isValid() ? rimFaces[0] : rimFaces[1];
  // The open side holds the invalid id, so asking for the side opposite to it gives the real face.
  EXPECT_EQ(mesh.GetEdgeOtherTid(rim, FaceId()), rimFace);
  EXPECT_EQ(mesh.GetEdgeOtherTid(rim, rimFace), FaceId());
  EXPECT_EQ(mesh.GetEdgeOtherTid(EdgeId(99), FaceId()), FaceId());

  const auto ends = mesh.GetEdge(inner);
  EXPECT_EQ(mesh.GetEdgeOtherVid(inner, ends[0]), ends[1]);
  EXPECT_EQ(mesh.GetEdgeOtherVid(inner, ends[1]), ends[0]);
  EXPECT_EQ(mesh.GetEdgeOtherVid(inner, VertId(8)), VertId());
  // Only the lowest bit of k selects the side, for negative values too: -3 & 1 is 1, whereas -3 %
  // 2 would be -1.
  for (int k : {-3, -2, -1, 0, 1, 2, 5}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(mesh.GetEdgeVid(inner, k), ends[k & 1]);
    EXPECT_EQ(mesh.GetEdgeTriangle(inner, k), (k & 1) ? f1 : f0);
  }
  EXPECT_EQ(mesh.GetEdgeVid(EdgeId(-1), 0), VertId());
  EXPECT_EQ(mesh.GetEdgeTriangle(EdgeId(99), 0), FaceId());

  // Exactly one of the two orders may match; the next line pins it to the stored one.
  EXPECT_NE(mesh.IsEdgeOrder(inner, ends[0], ends[1]), mesh.IsEdgeOrder(inner, ends[1], ends[0]));
  EXPECT_TRUE(mesh.IsEdgeOrder(inner, ends[0], ends[1]));
  EXPECT_FALSE(mesh.IsEdgeOrder(EdgeId(99), ends[0], ends[1]));
  EXPECT_FALSE(mesh.IsEdgeVertex(inner, VertId(8)));
}

TEST(EdgeQueries, EdgePointInterpolatesAlongTheHalfEdge) {
  const Tessel mesh = grid2();
  const HEdgeId h = mesh.HalfEdge(VertId(0), VertId(1));
  EXPECT_EQ(mesh.GetEdgePoint(h, 0), mesh.HEOrgPos(h));
  EXPECT_EQ(mesh.GetEdgePoint(h, 1), mesh.HEDestPos(h));
  EXPECT_EQ(mesh.GetEdgePoint(h, 0.25), Vector3d(0.25, 0, 0));
  // The twin runs the other way, so 0.75 along it is the point 0.25 along h.
  EXPECT_EQ(mesh.GetEdgePoint(twin(h), 0.75), mesh.GetEdgePoint(h, 0.25));
  EXPECT_EQ(mesh.GetEdgePoint(h, 2), Vector3d(2, 0, 0));  // not clamped
  EXPECT_EQ(mesh.GetEdgePoint(HEdgeId(-1), 0.5), Vector3d());
  EXPECT_EQ(mesh.GetEdgePoint(HEdgeId(999), 0.5), Vector3d());
}

TEST(EdgeQueries, NeighborsAreTheOtherEdgesAtBothEnds) {
  const Tessel mesh = testmesh::sphere(6, 7);
  for (int i = 0; i < int(mesh.RawEdgeCount()); ++i) {
    const EdgeId e(i);
    const auto ends = mesh.GetEdge(e);
    const int k = mesh.GetVertexEdgesCount(ends[0]), m = mesh.GetVertexEdgesCount(ends[1]);
    const std::vector<EdgeId> around = mesh.GetEdgeNeighbors(e);
    // Edge e is in the lists of both ends and must be left out of each, hence the 2: ends with 5
    // and 6 edges give 9 neighbours.
    ASSERT_EQ(around.size(), size_t(k + m - 2)) << i;
    // Two distinct edges cannot share both ends here, so no neighbour may turn up from both lists.
    EXPECT_EQ(std::set<EdgeId>(around.begin(), around.end()).size(), around.size()) << i;
    EXPECT_EQ(std::count(around.begin(), around.end(), e), 0);
    for (EdgeId x : around) EXPECT_TRUE(mesh.IsNeighborEdges(e, x));
    // The first end's edges come first, in list order.
    EXPECT_EQ(around.front(), mesh.FindEdge(ends[0], 0) == e ? mesh.FindEdge(ends[0], 1) : mesh.FindEdge(ends[0], 0));
  }
  // An edge counts as its own neighbour in this test, although GetEdgeNeighbors leaves it out.
  EXPECT_TRUE(mesh.IsNeighborEdges(EdgeId(0), EdgeId(0)));
  EXPECT_FALSE(mesh.IsNeighborEdges(EdgeId(-1), EdgeId(0)));
  EXPECT_FALSE(mesh.IsNeighborEdges(EdgeId(5000), EdgeId(0)));
}
