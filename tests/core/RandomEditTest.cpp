/*
 * Applies long random sequences of edits to a mesh and checks the whole structure after every
 * step. A snapshot is taken before each edit, so a refused edit can be shown to have changed
 * nothing. One test mixes face, vertex and edge edits on small generated meshes; the other applies
 * only splits, flips and collapses to a mesh read from a data file. The generators have fixed
 * seeds, and the order of the random draws decides the sequence, so adding or moving a draw
 * changes every later step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"
#include "support/MeshState.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// One random split, flip or collapse through a random overload; ids are
// drawn a little past the slots so refusals of bad ids are exercised too.
MeshResult randomEdit(Tessel& mesh, std::mt19937& rng) {
  const int slots = int(mesh.RawEdgeCount());
  // Both bounds are included, so -1 and the three ids from slots to slots + 2 are out of range.
  const EdgeId e(std::uniform_int_distribution<int>(-1, slots + 2)(rng));
  const int form = std::uniform_int_distribution<int>(0, 2)(rng);
  // Edge e owns half-edges 2e and 2e + 1: for edge 5, form 1 gives 11 and form 2 gives 10.
  const HEdgeId h(2 * e.id + form % 2);
  // The records are indexed directly below, so an id outside the slots must not reach them; it
  // gets invalid vertices instead.
  const bool inRange = e.id >= 0 && e.id < slots;
  const VertId a = inRange ? mesh.EdgeRecords()[e].e1.v : VertId(), b = inRange ? mesh.EdgeRecords()[e].e2.v : VertId();
  switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
    case 0: {
      FlipEdgeInfo info;
      return form == 0 ? mesh.FlipEdge(e, info) : mesh.FlipEdge(h, info);
    }
    case 1: {
      SplitEdgeInfo info;
      const double t = std::uniform_real_distribution<double>(0, 1)(rng);
      if (form == 0) return mesh.SplitEdge(e, info, t);
      if (form == 1) return mesh.SplitEdge(a, b, info, t);
      return mesh.SplitEdge(h, info, t);
    }
    default: {
      CollapseEdgeInfo info;
      if (form == 0) return mesh.CollapseEdge(e, info);
      // The ends are passed in the opposite order to the split above, so both orders are used.
      if (form == 1) return mesh.CollapseEdge(b, a, info);
      return mesh.CollapseEdge(h, info);
    }
  }
}

// One random face or edge edit; false when it was refused.
bool randomMixedEdit(Tessel& mesh, std::mt19937& rng) {
  const EdgeId e(std::uniform_int_distribution<int>(-1, int(mesh.RawEdgeCount()))(rng));
  const FaceId f(std::uniform_int_distribution<int>(-1, int(mesh.RawFaceCount()))(rng));
  const VertId v(std::uniform_int_distribution<int>(0, int(mesh.RawVertexCount()) - 1)(rng));
  // Removals are rarer than the edits that add, so the mesh does not run out.
  switch (std::uniform_int_distribution<int>(0, 19)(rng)) {
    case 0:
      return mesh.RemoveFace(f, true) == MeshResult::Ok;
    case 1:
      return mesh.RemoveVertex(v);
    case 2:
    case 3:
    case 4:
    case 5:
      return mesh.DivideFace(f) == MeshResult::Ok;
    case 6:
      return mesh.MergeTripleTriangles(v);
    case 7:
    case 8: {
      // A new face on the open side of a boundary edge.
      if (!mesh.Valid(e) || mesh.EdgeRefCounts()[e.id] != 1) return false;
      const EdgeRecord r = mesh.EdgeRecords()[e];
      // The new face runs along the edge from e2.v to e1.v when e1 holds the existing face, and
      // the other way round when e2 does.
      const VertId from = r.e1.f.isValid() ? r.e2.v : r.e1.v, to = r.e1.f.isValid() ? r.e1.v : r.e2.v;
      const VertId apex = mesh.AppendVertex(mesh.GetVertex(from) + Vector3d(0.1, 0.2, 0.3));
      return mesh.AppendFace(from, to, apex).isValid();
    }
    // Values 9 to 19 land here, so eleven draws in twenty are a split, flip or collapse.
    default:
      return randomEdit(mesh, rng) == MeshResult::Ok;
  }
}

}  // namespace

TEST(TesselEdits, RandomFaceAndEdgeEditsKeepEveryRecordConsistent) {
  const struct {
    const char* what;
    Tessel mesh;
  } cases[] = {{"closed sphere", testmesh::sphere(6, 8)}, {"open grid", testmesh::grid(4)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tessel mesh = c.mesh;
    std::mt19937 rng(11);
    int done = 0;
    // Removals can use up the faces, and the run then ends early instead of editing an empty mesh.
    for (int step = 0; step < 3000 && mesh.ValidFaceCount() > 0; ++step) {
      const testmesh::MeshState before(mesh);
      if (randomMixedEdit(mesh, rng))
        ++done;
      else
        ASSERT_TRUE(testmesh::MeshState(mesh) == before) << "refused edit changed the mesh at step " << step;
      ASSERT_EQ(testmesh::checkConsistency(mesh), "") << "step " << step;
      ASSERT_TRUE(testmesh::edgesAreUnique(mesh)) << "step " << step;
    }
    // Without a minimum, a run in which nearly every edit was refused would pass while testing
    // little.
    EXPECT_GT(done, 300);
  }
}

TEST(TesselEdits, RandomEditsOnARealCrownKeepEveryRecordConsistent) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  Tessel mesh = testdata::readObj(path);
  // The loaded mesh must be sound to begin with, or a later failure would be blamed on an edit.
  ASSERT_EQ(testmesh::checkConsistency(mesh), "");
  std::mt19937 rng(7);  // fixed seed: failures replay
  int done = 0, refused = 0;
  for (int step = 0; step < 2500; ++step) {
    const testmesh::MeshState before(mesh);
    if (randomEdit(mesh, rng) == MeshResult::Ok) {
      ++done;
    } else {
      ++refused;
      ASSERT_TRUE(testmesh::MeshState(mesh) == before) << "refused edit changed the mesh at step " << step;
    }
    const std::string problem = testmesh::checkConsistency(mesh);
    ASSERT_EQ(problem, "") << "step " << step;
  }
  // At least 2001 of the 2500 edits must succeed and 51 be refused, so both outcomes are really
  // exercised.
  EXPECT_GT(done, 2000);
  EXPECT_GT(refused, 50);
}
