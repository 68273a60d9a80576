/*
 * Tests the table that maps edge and vertex ids to constraints. Entries are written by set calls
 * and read back by id, by set id or as a sequence, and a missing id reads as the defaults. Having
 * an entry and being constrained are separate questions: an entry may restrict nothing and still
 * belong to a set. Copies have their own entries but point to the same targets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/ProjectionTarget.h"
#include "Tessel/remesh/MeshConstraints.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

std::shared_ptr<ProjectionTarget> someTarget() {
  static const Tessel mesh = testmesh::cube();
  return std::make_shared<ProjectionTarget>(getMeshProjectionTarget(mesh));
}

}  // namespace

TEST(MeshConstraints, MissingEntriesAnswerTheDefaultsWithoutInserting) {
  const MeshConstraints table;
  // Negative ids and 1 << 30 are asked for as well, so a lookup cannot rely on the id being a
  // small index. The Has checks come after the reads and would catch a read that inserted an
  // entry.
  for (int id : {0, 17, -1, -5, 1 << 30}) {
    const EdgeConstraint e = table.GetEdgeConstraint(EdgeId(id));
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.target, nullptr);
    EXPECT_EQ(e.setID, -1);
    const VertexConstraint v = table.GetVertexConstraint(VertId(id));
    EXPECT_FALSE(v.fixed);
    EXPECT_EQ(v.setID, -1);
    EXPECT_EQ(v.target, nullptr);
    EXPECT_FALSE(table.HasEdgeConstraint(EdgeId(id)));
    EXPECT_FALSE(table.HasVertexConstraint(VertId(id)));
  }
  EXPECT_EQ(FixedEdgeConstraint.flags, 7);
  EXPECT_TRUE(FixedVertexConstraint.fixed);
}

TEST(MeshConstraints, SetOverwritesClearRemovesAndAnyIdIsAKey) {
  MeshConstraints table;
  table.SetOrUpdateEdgeConstraint(EdgeId(-3), {EdgeConstraint::NoFlip, nullptr, 2});
  // The second call replaces the whole entry, set id included: the edge leaves set 2 for set 4 and
  // loses its NoFlip flag.
  table.SetOrUpdateEdgeConstraint(EdgeId(-3), {EdgeConstraint::NoSplit, nullptr, 4});
  EXPECT_EQ(table.GetEdgeConstraint(EdgeId(-3)).flags, EdgeConstraint::NoSplit);
  EXPECT_EQ(table.FindConstrainedEdgesBySetID(4), std::vector<int>{-3});
  EXPECT_TRUE(table.FindConstrainedEdgesBySetID(2).empty());

  table.ClearVertexConstraint(VertId(9));  // no entry: nothing happens
  table.SetOrUpdateVertexConstraint(VertId(9), FixedVertexConstraint);
  EXPECT_TRUE(table.HasVertexConstraint(VertId(9)));
  table.ClearVertexConstraint(VertId(9));
  EXPECT_FALSE(table.HasVertexConstraint(VertId(9)));
  table.ClearEdgeConstraint(EdgeId(-3));
  EXPECT_FALSE(table.HasEdgeConstraint(EdgeId(-3)));
}

TEST(MeshConstraints, GroupsTrackUnconstrainedEntriesToo) {
  MeshConstraints table;
  // Flags 0 and no target restrict nothing, yet the entry exists and is listed under set 5, so an
  // edge can be tracked without being limited.
  table.SetOrUpdateEdgeConstraint(EdgeId(1), {0, nullptr, 5});
  table.SetOrUpdateEdgeConstraint(EdgeId(2), FixedEdgeConstraint);
  table.SetOrUpdateEdgeConstraint(EdgeId(3), {EdgeConstraint::NoCollapse, nullptr, -1});
  EXPECT_TRUE(table.HasEdgeConstraint(EdgeId(1)));
  EXPECT_TRUE(table.GetEdgeConstraint(EdgeId(1)).isUnconstrained());
  EXPECT_EQ(table.FindConstrainedEdgesBySetID(5), std::vector<int>{1});
  std::vector<int> ungrouped = table.FindConstrainedEdgesBySetID(-1);
  std::sort(ungrouped.begin(), ungrouped.end());
  EXPECT_EQ(ungrouped, (std::vector<int>{2, 3}));
}

TEST(MeshConstraints, CopiesAreIndependentButShareTargets) {
  MeshConstraints source;
  const auto target = someTarget();
  source.SetOrUpdateEdgeConstraint(EdgeId(4), {0, target, -1});
  source.SetOrUpdateVertexConstraint(VertId(4), {false, 1, target});
  MeshConstraints copy = source;
  copy.SetOrUpdateEdgeConstraint(EdgeId(4), {EdgeConstraint::Untouchable, target, 3});
  // Both changes go to the copy; the source must still show flags 0 and its vertex entry.
  copy.ClearVertexConstraint(VertId(4));
  EXPECT_EQ(source.GetEdgeConstraint(EdgeId(4)).flags, 0);
  EXPECT_FALSE(source.GetEdgeConstraint(EdgeId(4)).isUnconstrained());  // a target constrains
  EXPECT_TRUE(source.GetVertexConstraint(VertId(4)).isConstrained());
  EXPECT_EQ(source.GetEdgeConstraint(EdgeId(4)).target.get(), copy.GetEdgeConstraint(EdgeId(4)).target.get());

  MeshConstraints moved = std::move(source);
  EXPECT_TRUE(moved.HasEdgeConstraint(EdgeId(4)));
  EXPECT_FALSE(source.HasEdgeConstraint(EdgeId(4)));  // a moved-from table is empty
}

TEST(MeshConstraints, VertexSequenceYieldsEveryEntryWithItsId) {
  MeshConstraints table;
  // The set id repeats the vertex id, so the loop can check that each constraint comes with its
  // own key. The order of the sequence is left open, hence the sort.
  for (int id : {3, 70, 9}) table.SetOrUpdateVertexConstraint(VertId(id), {id == 70, id, nullptr});
  std::vector<int> ids;
  for (const auto& [v, c] : table.VertexConstraintIter()) {
    EXPECT_EQ(c.setID, v.id);
    ids.push_back(v.id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{3, 9, 70}));
}
