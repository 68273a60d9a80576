/*
 * Exercises the calls that add, remove, split, merge and reverse faces of a Tessel. A refused call
 * is bracketed by two MeshState snapshots that must be equal, so a half-done edit shows up;
 * accepted edits are followed by checkConsistency, whose empty string means the records agree.
 * Freed slots are recognised by a reference count of -1, and the time stamp is compared with its
 * earlier value to count how many edits were recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Tessel/core/MeshBaseSelection.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/MeshState.h"

using namespace wold;
using testmesh::MeshState;

namespace {

// Reads the raw count instead of asking whether the slot is valid, so a freed slot (-1) can be
// told from one that is in use without edges (0).
int refs(const Tessel& m, VertId v) { return m.VertexRefCounts()[v.id]; }
int refs(const Tessel& m, EdgeId e) { return m.EdgeRefCounts()[e.id]; }

// Matches the three corners in cyclic order from any starting corner, so a face stored as 5, 1, 6
// is found by 1, 6, 5 but its reversal is not. Without a match it returns the default id, which
// RemoveFace answers with code 2.
FaceId faceRunning(const Tessel& m, int x, int y, int z) {
  for (FaceId f : m.GetValidFaces()) {
    const auto& c = m.FaceRecords()[f];
    for (int k = 0; k < 3; ++k)
      if (c[k].id == x && c[(k + 1) % 3].id == y && c[(k + 2) % 3].id == z) return f;
  }
  return FaceId();
}

// Takes live faces only, as the concrete face selection does.
struct LiveFaces : MeshBaseSelection<FaceTag> {
  explicit LiveFaces(std::shared_ptr<Tessel> m) : MeshBaseSelection<FaceTag>(std::move(m)) {}
  // Forcing replaces the liveness test by a test of the id alone. That lets a freed face into the
  // selection, which RemoveFaces must then count as a refusal.
  bool Select(FaceId f, bool force) override { return (force ? f.isValid() : isLive(f)) && select(f); }
};

}  // namespace

TEST(AppendFace, RefusesRepeatedBadOrTakenCorners) {
  Tessel mesh = testmesh::triangle();
  const VertId fresh = mesh.AppendVertex(Vector3d(1, 1, 0));
  const VertId freed = mesh.AppendVertex(Vector3d(2, 2, 0));
  ASSERT_TRUE(mesh.RemoveVertex(freed));
  // The fixture's only face runs 0, 1, 2. The last row names a new vertex and would be a new face,
  // but it runs edge 1-2 from 1 to 2 as face 0 already does, and a half-edge can belong to one
  // face only.
  const struct {
    const char* what;
    int a, b, c;
  } refused[] = {{"repeated corner", 0, 1, 0},   {"negative corner", -1, 1, 2},
                 {"freed vertex", 0, 1, freed.id}, {"past the end", 0, 1, 40},
                 {"the same face again", 0, 1, 2}, {"a taken half-edge", 1, 2, fresh.id}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // Taken anew for every row, so a row that did change the mesh fails alone and does not make
    // the later rows fail with it.
    const MeshState before(mesh);
    EXPECT_EQ(mesh.AppendFace(VertId(c.a), VertId(c.b), VertId(c.c)), FaceId());
    EXPECT_EQ(MeshState(mesh), before);
  }

  // The reversed face takes the free side of all three edges.
  const int stamp = mesh.GetTimeStamp();
  const FaceId back = mesh.AppendFace(Index<VertId, 3>{VertId(0), VertId(2), VertId(1)});
  EXPECT_EQ(back, FaceId(1));
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 1);
  // An edge's count follows the faces on it: 1 with the first face, 2 with the second. The raw
  // edge count staying at 3 shows that the edges were found and reused, not appended again.
  for (int e = 0; e < 3; ++e) EXPECT_EQ(refs(mesh, EdgeId(e)), 2);
  EXPECT_EQ(mesh.RawEdgeCount(), 3u);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");

  // A vertex without edges (count 0) is a valid corner.
  Tessel grid = testmesh::grid(1);
  const VertId apex = grid.AppendVertex(Vector3d(2, 0, 0));
  EXPECT_TRUE(grid.AppendFace(VertId(3), VertId(1), apex).isValid());
  EXPECT_TRUE(grid.GetValidVerts().test(apex));

  // The half-edge form takes the three origins.
  const VertId low = grid.AppendVertex(Vector3d(0.5, -1, 0));
  const EdgeId e01 = grid.FindEdge(VertId(0), VertId(1));
  // This edge has no face and never becomes a side of the new one. It only supplies a half-edge
  // that starts at low, which is all the next call reads from it.
  const EdgeId lone = grid.AppendEdge(low, grid.AppendVertex(Vector3d(9, 9, 9)));
  const FaceId f = grid.AppendFace(grid.HalfEdge(e01, VertId(1)), grid.HalfEdge(e01, VertId(0)), grid.HalfEdge(lone, low));
  ASSERT_TRUE(f.isValid());
  EXPECT_EQ(grid.FaceRecords()[f], (Index<VertId, 3>{VertId(1), VertId(0), low}));
  EXPECT_EQ(grid.AppendFace(HEdgeId(-1), HEdgeId(0), HEdgeId(1)), FaceId());
  EXPECT_EQ(grid.AppendFace(HEdgeId(0), HEdgeId(1), HEdgeId(500)), FaceId());
  EXPECT_EQ(testmesh::checkConsistency(grid), "");
}

TEST(RemoveFace, IsolatedTriangleUnderEachFlag) {
  const struct {
    const char* what;
    // In an isolated triangle each edge has one face and each vertex two edges. Keeping the edge
    // counts leaves the edges in use, so the vertices stay at 2 as well; keeping only the vertex
    // counts frees the edges but leaves the 2 standing.
    bool keepVertexCounts, keepEdgeCounts;
    int edgeCount, vertexCount;  // afterwards, for every edge and vertex
  } cases[] = {{"all flags clear", false, false, -1, -1},
               {"keep vertex counts", true, false, -1, 2},
               {"keep edge counts", false, true, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tessel mesh = testmesh::triangle();
    const int stamp = mesh.GetTimeStamp();
    ASSERT_EQ(mesh.RemoveFace(FaceId(0), false, c.keepVertexCounts, c.keepEdgeCounts), MeshResult::Ok);
    EXPECT_EQ(mesh.FaceRefCounts()[0], -1);
    EXPECT_FALSE(mesh.GetValidFaces().test(FaceId(0)));
    for (int e = 0; e < 3; ++e) EXPECT_EQ(refs(mesh, EdgeId(e)), c.edgeCount);
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(refs(mesh, VertId(v)), c.vertexCount);
      // The valid set must follow the count: a vertex at 2 stays in it, a vertex at -1 has left
      // it.
      EXPECT_EQ(mesh.GetValidVerts().test(VertId(v)), c.vertexCount >= 1);
    }
    EXPECT_EQ(mesh.GetTimeStamp(), stamp + 1);
  }
  Tessel mesh = testmesh::triangle();
  ASSERT_EQ(mesh.RemoveFace(FaceId(0)), MeshResult::Ok);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  // A face already freed, a negative id and an id past the last slot share the one error code;
  // none of them throws.
  EXPECT_EQ(mesh.RemoveFace(FaceId(0)), MeshResult(2));
  EXPECT_EQ(mesh.RemoveFace(FaceId(-1)), MeshResult(2));
  EXPECT_EQ(mesh.RemoveFace(FaceId(3)), MeshResult(2));
}

TEST(RemoveFace, BowtieCheckRefusesAFaceWithOneBoundaryCorner) {
  Tessel mesh = testmesh::grid(3);
  // Three faces meet at corner 1: the one with 0 and 5, this one, and the one with 2 and 6. Taking
  // out the middle one leaves the outer two touching at vertex 1 alone, which is the bowtie that
  // code 30 reports.
  const FaceId f = faceRunning(mesh, 1, 6, 5);  // three interior edges, corner 1 on the rim
  ASSERT_TRUE(f.isValid());
  const MeshState before(mesh);
  EXPECT_EQ(mesh.RemoveFace(f, true, false, false), MeshResult(30));
  EXPECT_EQ(MeshState(mesh), before);
  EXPECT_EQ(mesh.RemoveFace(f, false, false, false), MeshResult::Ok);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  // Once its neighbour is gone, this face has three boundary corners: no bowtie.
  EXPECT_EQ(mesh.RemoveFace(faceRunning(mesh, 1, 2, 6), true, false, false), MeshResult::Ok);
}

TEST(RemoveFace, BrokenLinkThrowsBeforeAnyWrite) {
  Tessel mesh = testmesh::grid(1);
  const EdgeId e = mesh.FaceEdgeRecords()[FaceId(0)][2];
  // Slot 2 is the diagonal shared by both faces. Face 0 still lists it, but the edge now names
  // only face 1, so the removal cannot find itself in the edge.
  mesh.setEdgeTriangles(e, FaceId(), FaceId(1));
  const MeshState before(mesh);
  try {
    mesh.RemoveFace(FaceId(0));
    // FAIL returns from the test instead of throwing, so the handler below does not swallow it.
    FAIL() << "expected a throw";
  } catch (const std::runtime_error& ex) {
    EXPECT_EQ(std::string(ex.what()), fmt::format("Mesh3D[RemoveTriangle] - Replace edge({})'s triangle [0]->-1 was failed", e));
  }
  // The bad link sits in the last slot. A removal that detached slots 0 and 1 before looking at it
  // would leave the mesh half edited, and this comparison would catch that.
  EXPECT_EQ(MeshState(mesh), before);
}

TEST(RemoveFaces, EveryContainerFormCountsAndLogsRefusals) {
  testlog::LogCapture log;
  Tessel mesh = testmesh::grid(2);
  // The result is the number removed, then the number refused. The first mention of face 3 frees
  // it, so the second is refused with code 2 and gives the one log line.
  EXPECT_EQ(mesh.RemoveFaces(std::vector<FaceId>{FaceId(3), FaceId(3)}), (Index<int, 2>{1, 1}));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], std::make_pair(4, std::string("RemoveFaces failed for FaceId [3] with error code 2")));

  FaceBitSet bits(8);
  bits.set(FaceId(0));
  bits.set(FaceId(3));
  bits.set(FaceId(7));
  // Face 3 is already gone, so of the three set bits 0 and 7 are removed and 3 is refused.
  EXPECT_EQ(mesh.RemoveFaces(bits), (Index<int, 2>{2, 1}));
  const FaceId two[] = {FaceId(1), FaceId(2)};
  EXPECT_EQ(mesh.RemoveFaces(two, 2), (Index<int, 2>{2, 0}));
  // A null pointer counts as an empty list whatever length is passed, so nothing is refused or
  // logged.
  EXPECT_EQ(mesh.RemoveFaces(nullptr, 5), (Index<int, 2>{0, 0}));

  // Five of the eight faces are gone by now (3, 0, 7, 1 and 2), leaving 4, 5 and 6. The selection
  // removes 4 and 5 from this copy, so one face remains.
  auto shared = std::make_shared<Tessel>(mesh);
  LiveFaces selection(shared);
  selection.Select(FaceId(4), false);
  selection.Select(FaceId(5), false);
  selection.Select(FaceId(0), true);  // freed, forced in
  EXPECT_EQ(shared->RemoveFaces(selection), (Index<int, 2>{2, 1}));
  EXPECT_EQ(shared->ValidFaceCount(), 1u);
  EXPECT_EQ(testmesh::checkConsistency(*shared), "");
  // One line for each refusal in the test: the repeated 3, the bit for 3 and the forced 0.
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST(MergeTripleTriangles, MergesOnlyAnInteriorThreeFaceFan) {
  Tessel mesh = testmesh::grid(1);
  DivideFaceInfo info;
  ASSERT_EQ(mesh.DivideFace(FaceId(0), &info), MeshResult::Ok);
  // The divided face keeps its slot and two more are added, so two faces become four. The new
  // vertex info.s now has exactly three edges and three faces, the only shape the merge accepts.
  ASSERT_EQ(mesh.ValidFaceCount(), 4u);

  const struct {
    const char* what;
    VertId v;
  } refused[] = {{"boundary vertex", VertId(0)}, {"negative", VertId(-1)}, {"past the end", VertId(30)}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const MeshState before(mesh);
    EXPECT_FALSE(mesh.MergeTripleTriangles(c.v));
    EXPECT_EQ(MeshState(mesh), before);
  }
  Tessel four = mesh;
  SplitEdgeInfo split;
  // Edge 0-1 lies opposite info.s in one of its three faces. Splitting it joins the new midpoint
  // to info.s, which gives that vertex a fourth edge.
  ASSERT_EQ(four.SplitEdge(four.FindEdge(VertId(0), VertId(1)), split, 0.5), MeshResult::Ok);
  const MeshState before(four);
  EXPECT_FALSE(four.MergeTripleTriangles(info.s));  // now four edges
  EXPECT_EQ(MeshState(four), before);

  EXPECT_TRUE(mesh.MergeTripleTriangles(info.s));
  EXPECT_EQ(mesh.ValidFaceCount(), 2u);
  EXPECT_EQ(refs(mesh, info.s), -1);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");

  // Vertex 0 has three faces here too, but merging them would lay a second face over the same
  // three corners as the face opposite.
  Tessel tetra = testmesh::tetrahedron();
  EXPECT_FALSE(tetra.MergeTripleTriangles(VertId(0)));  // refused as a closed tetrahedron
}

TEST(DivideFace, SplitsIntoThreeAroundANewVertex) {
  Tessel mesh = testmesh::triangle();
  const int stamp = mesh.GetTimeStamp();
  DivideFaceInfo info;
  // Lies outside the triangle on purpose: the given position must be stored as it is, without
  // being moved onto the face.
  const Vector3d outside(5, 5, 0);
  ASSERT_EQ(mesh.DivideFace(FaceId(0), outside, &info), MeshResult::Ok);
  EXPECT_EQ(info.tid, FaceId(0));
  EXPECT_EQ(mesh.VertRecords()[info.s], outside);
  EXPECT_EQ(mesh.FaceRecords()[FaceId(0)], (Index<VertId, 3>{VertId(0), VertId(1), info.s}));
  EXPECT_EQ(mesh.FaceRecords()[info.newT1], (Index<VertId, 3>{info.s, VertId(1), VertId(2)}));
  EXPECT_EQ(mesh.FaceRecords()[info.newT2], (Index<VertId, 3>{VertId(2), VertId(0), info.s}));
  EXPECT_EQ(refs(mesh, info.s), 3);
  // Each old corner had two edges and gains the one to the new vertex.
  for (int v = 0; v < 3; ++v) EXPECT_EQ(refs(mesh, VertId(v)), 3);
  EXPECT_TRUE(mesh.GetValidVerts().test(info.s));
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 1);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");

  ASSERT_EQ(mesh.DivideFace(info.newT1, nullptr), MeshResult::Ok);
  // The divided face has corners (5, 5, 0), (1, 0, 0) and (0, 1, 0). Without a given point the new
  // vertex goes to their mean, (6/3, 6/3, 0), and takes the next id, 4.
  EXPECT_NEAR(distance(mesh.VertRecords()[VertId(4)], Vector3d(2, 2, 0)), 0, 1e-12);
  EXPECT_EQ(mesh.DivideFace(FaceId(-1)), MeshResult(2));
  EXPECT_EQ(mesh.DivideFace(FaceId(10), Vector3d()), MeshResult(2));
}

TEST(FlipNormal, ReversesEveryFaceAndTwiceRestoresEveryRecord) {
  Tessel mesh = testmesh::cube();
  ASSERT_EQ(mesh.RemoveFace(FaceId(4)), MeshResult::Ok);  // a free face slot takes part too
  const MeshState before(mesh);
  mesh.FlipNormal();
  EXPECT_EQ(mesh.GetTimeStamp(), before.stamp + 1);
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
  EXPECT_EQ(mesh.FaceRecords()[FaceId(0)], (Index<VertId, 3>{VertId(0), VertId(1), VertId(2)}));
  mesh.FlipNormal();
  MeshState after(mesh);
  // Two flips raise the stamp by 2, so it is put back before the comparison; everything else must
  // match exactly.
  after.stamp = before.stamp;
  EXPECT_EQ(after, before);
}

TEST(RemoveVertex, FreesLoneVerticesAndRemovesFans) {
  Tessel mesh = testmesh::grid(2);
  const VertId lone = mesh.AppendVertex(Vector3d());
  EXPECT_TRUE(mesh.RemoveVertex(lone));
  EXPECT_EQ(refs(mesh, lone), -1);
  // A vertex in range but already freed gives false, while an id outside the range throws.
  EXPECT_FALSE(mesh.RemoveVertex(lone));
  EXPECT_THROW(mesh.RemoveVertex(VertId(-1)), std::out_of_range);
  EXPECT_THROW(mesh.RemoveVertex(VertId(100)), std::out_of_range);

  // The centre with a faceless edge besides its six faces.
  const VertId far = mesh.AppendVertex(Vector3d(5, 5, 5));
  mesh.AppendEdge(VertId(4), far);
  const int stamp = mesh.GetTimeStamp();
  EXPECT_TRUE(mesh.RemoveVertex(VertId(4)));
  // Each of the six face removals adds one to the stamp, and the vertex removal as a whole adds
  // one more.
  EXPECT_EQ(mesh.GetTimeStamp(), stamp + 7);
  EXPECT_EQ(refs(mesh, VertId(4)), -1);
  // The faceless edge was all that kept this vertex in use, so it goes together with the centre.
  EXPECT_EQ(refs(mesh, far), -1);
  EXPECT_EQ(mesh.ValidFaceCount(), 2u);
  // Corners 0 and 8 had no other face; the other neighbours now rim the hole.
  EXPECT_EQ(refs(mesh, VertId(0)), -1);
  EXPECT_EQ(refs(mesh, VertId(8)), -1);
  // The two faces left are 1, 2, 5 and 3, 7, 6, so these four vertices survive as corners next to
  // the hole.
  for (int v : {1, 3, 5, 7}) EXPECT_TRUE(mesh.IsBoundary(VertId(v))) << v;
  EXPECT_EQ(testmesh::checkConsistency(mesh), "");
}
