/*
 * Tests the helpers that write edge and vertex constraints into a table for whole boundaries,
 * vertex loops, open spans, tracked edges and submesh borders. A test builds a small mesh, runs a
 * helper and reads the entries back by edge id, vertex id or set id. Edges that were given no set
 * are found under set -1. The last test runs the helpers on a remesher, whose table they create
 * once and then extend.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/ProjectionTarget.h"
#include "Tessel/remesh/MeshConstraintUtil.h"
#include "Tessel/remesh/MeshRemesher.h"
#include "Tessel/repair/DSubMesh.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/SelectionHelpers.h"

using namespace wold;
using testlog::LogCapture;


namespace {

bool logged(const LogCapture& log, const std::string& part) {
  for (const std::string& t : log.texts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// Each call makes a new target, so a test that compares targets must call this once and keep the
// pointer. The mesh is static and outlives the targets made from it.
std::shared_ptr<ProjectionTarget> target() {
  static const Tessel mesh = testmesh::cube();
  return std::make_shared<ProjectionTarget>(getMeshProjectionTarget(mesh));
}

size_t boundaryEdgeCount(const Tessel& mesh) {
  size_t n = 0;
  for ([[maybe_unused]] EdgeId e : mesh.BoundaryEdgeIndicesIter()) ++n;
  return n;
}

}  // namespace

TEST(MeshConstraintUtil, FixEdgesSkipsFreeAndFacelessEdges) {
  Tessel mesh = testmesh::grid(2);
  const EdgeId live = mesh.FindEdge(VertId(0), VertId(1));
  MeshConstraints table;
  // Only the first id is an edge of this grid; the other two must leave no entry, or the table
  // would hold constraints for edges that do not exist.
  MeshConstraintUtil::FixEdges(table, mesh, std::vector<EdgeId>{live, EdgeId(-1), EdgeId(9999)});
  EXPECT_EQ(table.GetEdgeConstraint(live).flags, 7);
  EXPECT_TRUE(table.GetVertexConstraint(VertId(0)).fixed);
  EXPECT_TRUE(table.GetVertexConstraint(VertId(1)).fixed);
  EXPECT_FALSE(table.HasEdgeConstraint(EdgeId(9999)));
  EXPECT_FALSE(table.HasEdgeConstraint(EdgeId(-1)));
}

TEST(MeshConstraintUtil, BoundaryFamilies) {
  MeshConstraints closed;
  MeshConstraintUtil::FixAllBoundaryEdges(closed, testmesh::cube());
  EXPECT_TRUE(closed.FindConstrainedEdgesBySetID(-1).empty());

  const Tessel grid = testmesh::grid(3);
  const struct {
    const char* what;
    void (*fill)(MeshConstraints&, const Tessel&);
    // The flags belong to the edges and setID to their end vertices. 3 is 7 without bit 4 and 5 is
    // 7 without bit 2, so each Allow form drops one restriction.
    int flags, setID;
  } cases[] = {
      {"fixed", [](MeshConstraints& t, const Tessel& m) { MeshConstraintUtil::FixAllBoundaryEdges(t, m); }, 7, -1},
      {"collapse", [](MeshConstraints& t, const Tessel& m) { MeshConstraintUtil::FixAllBoundaryEdges_AllowCollapse(t, m, 4); }, 3, 4},
      {"split", [](MeshConstraints& t, const Tessel& m) { MeshConstraintUtil::FixAllBoundaryEdges_AllowSplit(t, m, 2); }, 5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeshConstraints table;
    c.fill(table, grid);
    // The edges stay in set -1 even where the helper was given set 4 or 2; that number goes to the
    // vertices.
    EXPECT_EQ(table.FindConstrainedEdgesBySetID(-1).size(), boundaryEdgeCount(grid));
    for (EdgeId e : grid.BoundaryEdgeIndicesIter()) {
      EXPECT_EQ(table.GetEdgeConstraint(e).flags, c.flags);
      for (int k : {0, 1}) {
        const VertexConstraint v = table.GetVertexConstraint(grid.GetEdgeVidUnsafe(e, k));
        EXPECT_TRUE(v.fixed);
        EXPECT_EQ(v.setID, c.setID);
      }
    }
  }
}

TEST(MeshConstraintUtil, LoopsAndSpans) {
  const Tessel mesh = testmesh::fan(6, true);  // rim 1..6 around vertex 0
  const auto T = target();
  MeshConstraints loop;
  // Three vertices give the edges 0-1, 1-2 and the closing 2-0, hence the count of 3 below.
  MeshConstraintUtil::ConstrainVtxLoopTo(loop, mesh, {VertId(0), VertId(1), VertId(2)}, T, 8);
  for (int v : {0, 1, 2}) EXPECT_EQ(loop.GetVertexConstraint(VertId(v)).target, T);
  EXPECT_EQ(loop.FindConstrainedEdgesBySetID(8).size(), 3u);
  for (int e : loop.FindConstrainedEdgesBySetID(8)) EXPECT_EQ(loop.GetEdgeConstraint(EdgeId(e)).flags, 1);

  MeshConstraints two, one, none;
  // A span does not close, and its ends are fixed: two vertices give one edge, one vertex gives a
  // fixed point and no edge, and an empty list writes nothing.
  MeshConstraintUtil::ConstrainVtxSpanTo(two, mesh, {VertId(1), VertId(2)}, T, 1);
  EXPECT_TRUE(two.GetVertexConstraint(VertId(1)).fixed);
  EXPECT_TRUE(two.GetVertexConstraint(VertId(2)).fixed);
  EXPECT_EQ(two.FindConstrainedEdgesBySetID(1).size(), 1u);
  MeshConstraintUtil::ConstrainVtxSpanTo(one, mesh, {VertId(3)}, T, 1);
  EXPECT_TRUE(one.GetVertexConstraint(VertId(3)).fixed);
  EXPECT_TRUE(one.FindConstrainedEdgesBySetID(1).empty());
  MeshConstraintUtil::ConstrainVtxSpanTo(none, mesh, {}, T, 1);
  EXPECT_FALSE(none.HasVertexConstraint(VertId(0)));
}

TEST(MeshConstraintUtil, AMissingLoopEdgeIsLoggedAndSkipped) {
  const Tessel mesh = testmesh::fan(6, true);
  MeshConstraints table;
  LogCapture log;
  // The pairs are 1-3, 3-0 and 0-1. Vertices 1 and 3 are not neighbours on the rim of six, so that
  // pair is reported and the other two are still written.
  MeshConstraintUtil::ConstrainVtxLoopTo(table, mesh, {VertId(1), VertId(3), VertId(0)}, target(), 2);
  EXPECT_TRUE(logged(log, "no edge joins vertices 1 and 3"));
  EXPECT_EQ(table.FindConstrainedEdgesBySetID(2).size(), 2u);  // 3-0 and 0-1 exist
}

TEST(MeshConstraintUtil, EveryHoleGetsItsOwnPolyline) {
  Tessel mesh = testmesh::grid(6);
  // Two holes, one face each, far apart.
  mesh.RemoveFace(FaceId(14));
  mesh.RemoveFace(FaceId(56));
  MeshConstraints table;
  MeshConstraintUtil::PreserveBoundaryLoops(table, mesh);
  std::set<const ProjectionTarget*> targets;
  for (EdgeId e : mesh.BoundaryEdgeIndicesIter()) {
    const EdgeConstraint c = table.GetEdgeConstraint(e);
    EXPECT_EQ(c.flags, 1);
    EXPECT_EQ(c.setID, -1);
    ASSERT_NE(c.target, nullptr);
    // The table keeps the targets alive, so equal addresses mean the same polyline and the size of
    // the set counts the distinct ones.
    targets.insert(c.target.get());
    for (int k : {0, 1}) EXPECT_EQ(table.GetVertexConstraint(mesh.GetEdgeVidUnsafe(e, k)).target, c.target);
  }
  EXPECT_EQ(targets.size(), 3u);  // the outer rim and the two holes
}

TEST(MeshConstraintUtil, TrackedEdgesReplaceWhatTheyHad) {
  MeshConstraints table;
  table.SetOrUpdateEdgeConstraint(EdgeId(3), FixedEdgeConstraint);
  // No mesh is passed, so id 77 is stored unchecked. The entry for edge 3 is replaced: its flags
  // fall from 7 to 0.
  MeshConstraintUtil::AddTrackedEdges(table, {EdgeId(3), EdgeId(77)}, 6);
  EXPECT_EQ(table.GetEdgeConstraint(EdgeId(3)).flags, 0);
  std::vector<int> ids = table.FindConstrainedEdgesBySetID(6);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{3, 77}));
}

TEST(MeshConstraintUtil, SubmeshBorderInSubmeshIds) {
  auto base = std::make_shared<Tessel>(testmesh::grid(6));
  DSubMesh sub(base);
  ASSERT_TRUE(sub.BuildSubMesh(testmesh::gridCells(*base, 2, 4, 2, 4), true));
  MeshConstraints table;
  MeshConstraintUtil::FixSubmeshBoundaryEdges(table, sub);
  // Ids are read in the submesh's own numbering; in the base mesh the same numbers may name other
  // edges.
  const Tessel& inner = *sub.GetSubMesh();
  EXPECT_EQ(table.FindConstrainedEdgesBySetID(-1).size(), boundaryEdgeCount(inner));
  for (EdgeId e : inner.BoundaryEdgeIndicesIter()) EXPECT_EQ(table.GetEdgeConstraint(e).flags, 7);

  DSubMesh plain(base);
  // Built with false this time, for which the helper logs a message and adds nothing.
  ASSERT_TRUE(plain.BuildSubMesh(testmesh::gridCells(*base, 2, 4, 2, 4), false));
  MeshConstraints untouched;
  LogCapture log;
  MeshConstraintUtil::FixSubmeshBoundaryEdges(untouched, plain);
  EXPECT_TRUE(logged(log, "MeshConstraintUtil"));
  EXPECT_TRUE(untouched.FindConstrainedEdgesBySetID(-1).empty());
}

TEST(MeshConstraintUtil, RemesherFormsCreateOrExtendItsTable) {
  auto mesh = std::make_shared<Tessel>(testmesh::grid(3));
  MeshRemesher remesher(mesh);
  MeshConstraintUtil::FixAllBoundaryEdges(remesher);
  const auto table = remesher.Constraint();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->FindConstrainedEdgesBySetID(-1).size(), boundaryEdgeCount(*mesh));
  MeshConstraintUtil::ConstrainVtxSpanTo(remesher, {VertId(5), VertId(6)}, target(), 3);
  EXPECT_EQ(remesher.Constraint(), table);  // the same table, extended
  EXPECT_EQ(table->FindConstrainedEdgesBySetID(3).size(), 1u);
  MeshConstraintUtil::PreserveBoundaryLoops(remesher);
  for (EdgeId e : mesh->BoundaryEdgeIndicesIter()) EXPECT_NE(table->GetEdgeConstraint(e).target, nullptr);
}
