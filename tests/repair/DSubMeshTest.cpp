/*
 * Exercises the cycle of cutting a face region out of a base mesh, editing the copy and merging it
 * back. BuildSubMesh fills the id maps and, when asked, the boundary information that a merge
 * needs; edits go through GetSubMesh, and MergingSubMesh then writes into the shared base. The
 * tests compare the base before and after, so they pin down which merges succeed, which refuse
 * without touching the base, and which fail part way. Log levels and message texts are checked
 * too, so changing a message in the merge means changing it here.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/DSubMesh.h"
#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/SelectionHelpers.h"
#include "support/MeshState.h"
#include "support/TestData.h"

using namespace wold;
using testmesh::gridCells;
using testmesh::idsOf;
using testmesh::MeshState;

namespace {

// A grid of 6 x 6 cells with an inner 2 x 2 block as the region, built with
// boundary information.
struct InnerBlock {
  // Members are initialised in declaration order, and both region and sub read base, so base has
  // to stay first. The block covers cells 2 and 3 on each axis: 4 cells, 8 faces, 8 perimeter
  // edges and one vertex off the perimeter.
  std::shared_ptr<Tessel> base = std::make_shared<Tessel>(testmesh::grid(6));
  std::vector<FaceId> region = gridCells(*base, 2, 4, 2, 4);
  DSubMesh sub{base};
  InnerBlock() { sub.BuildSubMesh(region, true); }

  // Moves the sub vertex of the block's centre (2 + 1, 2 + 1) upwards.
  void editInside() {
    // The exact comparison works because the grid's coordinates are small whole numbers. After one
    // call no vertex matches any more, so a second call changes nothing.
    for (VertId v : sub.GetSubMesh()->VertexIndicesIter())
      if (sub.GetSubMesh()->GetVertex(v) == Vector3d(3, 3, 0)) sub.GetSubMesh()->SetVertex(v, Vector3d(3, 3, 0.5));
  }
  // Returns the first vertex exactly at p, or an invalid id when there is none; callers that
  // depend on a hit should assert isValid().
  VertId baseVertexAt(const Vector3d& p) const {
    for (VertId v : base->VertexIndicesIter())
      if (base->GetVertex(v) == p) return v;
    return VertId();
  }
};

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(DSubMesh, BuildListsEachLiveFaceOnceAndMapsBothWays) {
  auto base = std::make_shared<Tessel>(testmesh::grid(4));
  base->RemoveFace(FaceId(31));
  DSubMesh sm(base);
  // Repeats, a negative id, one past the slots and a freed slot are skipped.
  EXPECT_TRUE(sm.BuildSubMesh({FaceId(9), FaceId(8), FaceId(9), FaceId(-1), FaceId(1000000), FaceId(31), FaceId(10)},
                              false));
  const auto sub = sm.GetSubMesh();
  ASSERT_EQ(sub->ValidFaceCount(), 3u);
  // The face map follows the order of the input list, not ascending ids: 9, 8, 10 with the second
  // 9 dropped.
  EXPECT_EQ(sm.GetFaceMapSubToBase().vec_, (std::vector<FaceId>{FaceId(9), FaceId(8), FaceId(10)}));

  // Sub vertices are numbered by first use, corner order within list order.
  std::vector<VertId> firstUse;
  for (FaceId f : {FaceId(9), FaceId(8), FaceId(10)})
    for (VertId v : base->GetFaceVerts(f))
      if (std::find(firstUse.begin(), firstUse.end(), v) == firstUse.end()) firstUse.push_back(v);
  EXPECT_EQ(sm.GetVertexMapSubToBase().vec_, firstUse);
  for (size_t i = 0; i < firstUse.size(); ++i) {
    EXPECT_EQ(sm.BaseToSubVid(firstUse[i]), VertId(i));
    EXPECT_EQ(sub->GetVertex(VertId(i)), base->GetVertex(firstUse[i]));
  }
  for (FaceId f : sub->FaceIndexIter()) {
    const FaceId bf = sm.SubToBaseFid(f);
    EXPECT_EQ(sm.BaseToSubFid(bf), f);
    // Corners must match position by position, since a rotated or flipped corner order would
    // change what the merge writes back.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(sm.SubToBaseVid(sub->GetFaceVerts(f)[k]), base->GetFaceVerts(bf)[k]);
    for (EdgeId e : sub->GetFaceEdges(f)) EXPECT_EQ(sm.BaseToSubEid(sm.SubToBaseEid(e)), e);
  }
  // Lookups outside the maps answer with an invalid id instead of failing, for negative ids as
  // well as ids past the end.
  for (int bad : {-1, 5000}) {
    EXPECT_EQ(sm.BaseToSubVid(VertId(bad)), VertId());
    EXPECT_EQ(sm.SubToBaseFid(FaceId(bad)), FaceId());
    EXPECT_EQ(sm.BaseToSubEid(EdgeId(bad)), EdgeId());
  }
  EXPECT_EQ(sm.BaseToSubVid(VertId(24)), VertId());  // a base vertex outside the region

  // Without boundary information nothing can be merged.
  sub->SetVertex(VertId(0), Vector3d(9, 9, 9));
  EXPECT_EQ(sm.BaseBorderEdge(), nullptr);
  EXPECT_FALSE(sm.MergingSubMesh());
}

TEST(DSubMesh, TheThreeInputFormsAgree) {
  auto base = std::make_shared<Tessel>(testmesh::sphere(8, 10));
  std::vector<FaceId> list;
  FaceBitSet bits(base->RawFaceCount());
  MeshFaceSelection sel(base);
  for (int f = 20; f < 60; f += 3) {
    list.push_back(FaceId(f));
    bits.set(FaceId(f));
    sel.Select(FaceId(f), false);
  }
  DSubMesh a(base), b(base), c(base);
  a.BuildSubMesh(list, true);
  b.BuildSubMesh(bits, true);
  c.BuildSubMesh(sel, true);
  // The list is filled in ascending order, as a bit set is walked, so these two forms can be
  // compared map against map. The selection is only compared as a set, which leaves its iteration
  // order open.
  EXPECT_EQ(a.GetFaceMapSubToBase(), b.GetFaceMapSubToBase());
  EXPECT_EQ(a.GetVertexMapSubToBase(), b.GetVertexMapSubToBase());
  const DSubMesh::FaceMap fromSelection = c.GetFaceMapSubToBase();
  EXPECT_EQ(std::set<FaceId>(fromSelection.begin(), fromSelection.end()), std::set<FaceId>(list.begin(), list.end()));
  EXPECT_EQ(idsOf(*a.BaseBorderEdge()), idsOf(*c.BaseBorderEdge()));
}

// An edge on the region's rim counts as base boundary if the base mesh itself ends there, and as
// border if an outer face lies on the other side. The single corner cell has 4 rim edges: 2 on the
// grid's boundary and 2 inside, and those 2 form a path with 3 vertices.
TEST(DSubMesh, BoundaryInformationSeparatesBaseBoundaryFromBorder) {
  const InnerBlock inner;
  EXPECT_EQ(inner.sub.BaseBoundaryEdge()->Count(), 0);
  EXPECT_EQ(inner.sub.BaseBorderEdge()->Count(), 8);
  EXPECT_EQ(inner.sub.BaseBorderVertex()->Count(), 8);

  auto base = std::make_shared<Tessel>(testmesh::grid(3));
  DSubMesh whole(base), corner(base);
  whole.BuildSubMesh(base->GetValidFaces(), true);
  EXPECT_EQ(whole.BaseBorderEdge()->Count(), 0);
  EXPECT_EQ(whole.BaseBoundaryEdge()->Count(), 12);
  corner.BuildSubMesh(gridCells(*base, 0, 1, 0, 1), true);
  EXPECT_EQ(corner.BaseBoundaryEdge()->Count(), 2);
  EXPECT_EQ(corner.BaseBorderEdge()->Count(), 2);
  EXPECT_EQ(corner.BaseBorderVertex()->Count(), 3);
}

// With nothing edited the merge reports success but does no replacement, so MergedFace stays null.
// It still uses up the boundary information, which is why the second call returns false.
TEST(DSubMesh, MergeOfAnUneditedSubMeshLeavesTheBaseAlone) {
  InnerBlock inner;
  const MeshState before(*inner.base);
  EXPECT_TRUE(inner.sub.MergingSubMesh());
  EXPECT_TRUE(MeshState(*inner.base) == before);
  EXPECT_EQ(inner.sub.MergedFace(), nullptr);
  EXPECT_FALSE(inner.sub.MergingSubMesh());
}

TEST(DSubMesh, RoundTripOnARealToothKeepsEverythingOutsideTheRegion) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  auto base = std::make_shared<Tessel>(testdata::readObj(path));
  ASSERT_GT(base->ValidFaceCount(), 1000u);
  MeshFaceSelection region(base);
  region.Select(FaceId(int(base->RawFaceCount() / 2)), false);
  region.ExpandToFaceNeighbours(10);
  ASSERT_GT(region.Count(), 100);

  // Records the corners of each face outside the region by id, so the later check catches
  // renumbered vertices as well as lost faces.
  std::map<int, Index<VertId, 3>> outside;
  for (FaceId f : base->FaceIndexIter())
    if (!region.IsSelected(f)) outside[f.id] = base->GetFaceVerts(f);
  const size_t faceCount = base->ValidFaceCount();
  const long euler = testmesh::eulerCharacteristic(*base);

  DSubMesh sm(base);
  sm.BuildSubMesh(region, true);
  const auto sub = sm.GetSubMesh();
  const std::set<int> border = idsOf(*sm.BaseBorderVertex());
  std::map<int, Vector3d> borderAt;
  for (int v : border) borderAt[v] = base->GetVertex(VertId(v));
  ASSERT_FALSE(border.empty());

  VertId inner;
  // Keeps the first vertex off the sub mesh's boundary. Moving a boundary vertex instead would
  // make the merge refuse.
  for (VertId v : sub->VertexIndicesIter())
    if (!sub->IsBoundary(v) && !inner.isValid()) inner = v;
  ASSERT_TRUE(inner.isValid());
  const Vector3d moved = sub->GetVertex(inner) + Vector3d(0, 0, 0.25);
  sub->SetVertex(inner, moved);

  ASSERT_TRUE(sm.MergingSubMesh());
  for (const auto& [f, corners] : outside) {
    ASSERT_TRUE(base->Valid(FaceId(f))) << f;
    EXPECT_EQ(base->GetFaceVerts(FaceId(f)), corners) << f;
  }
  // Border vertices survive with their ids and positions, because the new faces are attached to
  // them. They are therefore not reported in MergedVertex, which holds just the vertices the merge
  // added.
  for (const auto& [v, p] : borderAt) {
    EXPECT_TRUE(base->Valid(VertId(v)));
    EXPECT_EQ(base->GetVertex(VertId(v)), p);
    EXPECT_FALSE(sm.MergedVertex()->IsSelected(VertId(v)));
  }
  EXPECT_EQ(base->ValidFaceCount(), faceCount);
  EXPECT_EQ(sm.MergedFace()->Count(), region.Count());
  EXPECT_EQ(testmesh::checkConsistency(*base), "");
  EXPECT_EQ(testmesh::eulerCharacteristic(*base), euler);
  bool found = false;
  for (VertId v : *sm.MergedVertex()) found |= base->GetVertex(v) == moved;
  EXPECT_TRUE(found);
  EXPECT_FALSE(sm.MergingSubMesh());  // the boundary information is spent
}

TEST(DSubMesh, MergeReplacesTheRegionAndStitchesItToTheBorder) {
  InnerBlock inner;
  const size_t faces = inner.base->ValidFaceCount();
  inner.editInside();
  ASSERT_TRUE(inner.sub.MergingSubMesh());
  EXPECT_EQ(inner.base->ValidFaceCount(), faces);
  EXPECT_EQ(testmesh::checkConsistency(*inner.base), "");
  // An open patch without holes has Euler characteristic 1. A rim left unstitched would duplicate
  // vertices and edges and change the value.
  EXPECT_EQ(testmesh::eulerCharacteristic(*inner.base), 1);
  const VertId centre = inner.baseVertexAt(Vector3d(3, 3, 0.5));
  ASSERT_TRUE(centre.isValid());
  // Of the block's 9 vertices, 8 lie on the border and are reused, so the centre is the one new
  // vertex.
  EXPECT_EQ(idsOf(*inner.sub.MergedVertex()), std::set<int>({centre.id}));
  for (FaceId f : *inner.sub.MergedFace()) EXPECT_GT(inner.base->GetFaceNormal(f, true).z, 0);
}

// The merge compares the border's positions in both meshes before it changes anything. Here base
// vertex (2, 2, 0) faces a sub vertex at (2, 2, 1), so the call returns false with four lines of
// level 2 and the base stays as it was.
TEST(DSubMesh, AMovedBorderVertexMakesTheMergeRefuse) {
  InnerBlock inner;
  const auto sub = inner.sub.GetSubMesh();
  const VertId bv = inner.baseVertexAt(Vector3d(2, 2, 0));
  const VertId sv = inner.sub.BaseToSubVid(bv);
  sub->SetVertex(sv, Vector3d(2, 2, 1));
  const MeshState before(*inner.base);
  testlog::LogCapture log;
  EXPECT_FALSE(inner.sub.MergingSubMesh());
  EXPECT_TRUE(MeshState(*inner.base) == before);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& l : lines) EXPECT_EQ(l.first, 2);
  EXPECT_EQ(lines[0].second, "Merge enviroment was broken DSubMesh or basemesh border was modifed");
  EXPECT_TRUE(lines[1].second.rfind("bv1: [", 0) == 0) << lines[1].second;
  EXPECT_TRUE(lines[2].second.rfind("sv1: [", 0) == 0) << lines[2].second;
  EXPECT_TRUE(contains({lines[1].second, lines[2].second}, fmt::format("{}[[2.000000, 2.000000, 0.000000]]", bv)) &&
              contains({lines[2].second}, fmt::format("{}[[2.000000, 2.000000, 1.000000]]", sv)))
      << lines[1].second << "\n"
      << lines[2].second;
  EXPECT_TRUE(lines[3].second.rfind("bEid:[", 0) == 0) << lines[3].second;

  // A refused merge keeps its state: restoring the border lets it through.
  sub->SetVertex(sv, Vector3d(2, 2, 0));
  EXPECT_TRUE(inner.sub.MergingSubMesh());
}

// Covers two ways a border edge id can go stale: its slot is free, or it is taken by a different
// edge. A validity test alone finds the first; the second needs the end points compared.
TEST(DSubMesh, AFreedOrReusedBorderEdgeMakesTheMergeRefuse) {
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse);
    InnerBlock inner;
    inner.editInside();
    // Free a border edge by removing the faces on both of its sides.
    const EdgeId e = *inner.sub.BaseBorderEdge()->begin();
    const auto sides = inner.base->GetEdgeTriangles(e);
    inner.base->RemoveFace(sides[0]);
    inner.base->RemoveFace(sides[1]);
    ASSERT_FALSE(inner.base->IsNewOrValid(e));
    if (reuse) {
      // The new edge joins two opposite corners of the grid. It must land in the freed slot for
      // the case to mean anything, hence the assert. Neither corner belongs to the region, so the
      // log shows sub vertex -1 at the origin.
      ASSERT_EQ(inner.base->AppendEdge(inner.baseVertexAt({0, 0, 0}), inner.baseVertexAt({6, 6, 0})), e);
    }
    // Taken after the base was tampered with, so the comparison covers the merge call alone.
    const MeshState before(*inner.base);
    testlog::LogCapture log;
    EXPECT_FALSE(inner.sub.MergingSubMesh());
    EXPECT_TRUE(MeshState(*inner.base) == before);
    const auto texts = log.texts();
    if (reuse) {
      EXPECT_TRUE(contains(texts, "Merge enviroment was broken")) << texts.size();
      EXPECT_TRUE(contains(texts, "sv1: [-1][[0.000000, 0.000000, 0.000000]]"));
    } else {
      EXPECT_TRUE(contains(texts, "Base mesh was modifed"));
    }
  }
}

// After the reuse the victim's id is valid again but names an unrelated triangle. Removing region
// faces by id alone would delete that triangle, so the merge has to notice the change and refuse.
TEST(DSubMesh, ARegionFaceWhoseSlotWasReusedIsNotRemoved) {
  InnerBlock inner;
  inner.editInside();
  // A region face away from the border, freed and its slot given to a face
  // far away.
  FaceId victim;
  // Ends with the last region face that has no border edge. A face on the border would trigger the
  // border check instead of the one tested here.
  for (FaceId f : inner.region) {
    bool onBorder = false;
    for (EdgeId e : inner.base->GetFaceEdges(f)) onBorder |= inner.sub.BaseBorderEdge()->IsSelected(e);
    if (!onBorder) victim = f;
  }
  ASSERT_TRUE(victim.isValid());
  inner.base->RemoveFace(victim);
  const VertId a = inner.base->AppendVertex(Vector3d(10, 0, 0)), b = inner.base->AppendVertex(Vector3d(11, 0, 0)),
               c = inner.base->AppendVertex(Vector3d(10, 1, 0));
  ASSERT_EQ(inner.base->AppendFace(a, b, c), victim);
  const MeshState before(*inner.base);
  testlog::LogCapture log;
  EXPECT_FALSE(inner.sub.MergingSubMesh());
  EXPECT_TRUE(MeshState(*inner.base) == before);
  EXPECT_TRUE(contains(log.texts(), "Base mesh was modifed"));
}

TEST(DSubMesh, RefusedAppendsAreReportedAsAFailedMerge) {
  InnerBlock inner;
  // Reversed faces run along the border edges in the direction that the
  // outer faces already take.
  inner.sub.GetSubMesh()->FlipNormal();
  testlog::LogCapture log;
  EXPECT_FALSE(inner.sub.MergingSubMesh());
  bool errorLogged = false;
  for (const auto& [level, text] : log.lines()) errorLogged |= level == 4;
  EXPECT_TRUE(errorLogged);
  // Unlike the refusals above, this failure comes after the merge has started: MergedFace exists
  // but holds fewer than the region's 8 faces. The base is only promised to be consistent, not
  // unchanged.
  EXPECT_LT(inner.sub.MergedFace()->Count(), 8);
  EXPECT_EQ(testmesh::checkConsistency(*inner.base), "");
}

TEST(DSubMesh, CopiesShareTheMeshesAndMovesEmptyTheSource) {
  InnerBlock inner;
  DSubMesh copy(inner.sub);
  EXPECT_EQ(copy.GetSubMesh(), inner.sub.GetSubMesh());
  EXPECT_EQ(copy.BaseBorderEdge(), inner.sub.BaseBorderEdge());
  EXPECT_EQ(copy.GetVertexMapSubToBase(), inner.sub.GetVertexMapSubToBase());

  DSubMesh moved(std::move(copy));
  EXPECT_EQ(moved.GetSubMesh(), inner.sub.GetSubMesh());
  // The moved-from object is read on purpose: it must hold null meshes and empty maps and refuse
  // to merge rather than crash.
  EXPECT_EQ(copy.GetSubMesh(), nullptr);
  EXPECT_EQ(copy.GetBaseMesh(), nullptr);
  EXPECT_TRUE(copy.GetFaceMapSubToBase().empty());
  EXPECT_FALSE(copy.MergingSubMesh());

  // The edit goes through inner.sub, yet moved merges it, because both point at the same sub mesh.
  inner.editInside();
  EXPECT_TRUE(moved.MergingSubMesh());
  EXPECT_EQ(moved.MergedFace()->Count(), 8);
}
