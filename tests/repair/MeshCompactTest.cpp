/*
 * Checks that compaction squeezes free slots out of a mesh and that its id maps describe the move
 * exactly. A typical case makes holes in the id ranges, copies the mesh as it stands, runs the
 * operator on the shared original and compares both through the maps, where A is the old numbering
 * and B the new. The copy is needed because Update edits the mesh in place. Other cases cover the
 * path that finds nothing to squeeze, reuse of one operator for several runs, and ids outside the
 * maps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshCompact.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

std::shared_ptr<Tessel> shared(Tessel mesh) { return std::make_shared<Tessel>(std::move(mesh)); }

// ASSERT_EQ returns from this helper alone, so after a failed Update the calling test still goes
// on.
void run(MeshCompact& op) { ASSERT_EQ(op.Update({})->code, 0); }

// Every old vertex keeps its position under its new id, every old face its
// corners, and the B-to-A maps invert the A-to-B maps.
void expectFaithful(const Tessel& before, const Tessel& after, const MeshCompact& op) {
  for (size_t i = 0; i < before.RawVertexCount(); ++i) {
    const VertId v(i), n = op.MapAtoB(v);
    // A dropped vertex is passed over here, as this helper cannot tell whether the drop was right;
    // tests that expect one check it themselves.
    if (!n.isValid()) continue;
    EXPECT_EQ(after.GetVertex(n), before.GetVertex(v)) << i;
    EXPECT_EQ(op.MapBtoA(n), v) << i;
  }
  for (size_t i = 0; i < before.RawFaceCount(); ++i) {
    const FaceId f(i), n = op.MapAtoB(f);
    // Faces are held to more than vertices: a free old slot must map to no face, and a valid one
    // must map to a valid face.
    if (!before.Valid(f)) {
      EXPECT_FALSE(n.isValid()) << i;
      continue;
    }
    ASSERT_TRUE(after.Valid(n)) << i;
    EXPECT_EQ(op.MapBtoA(n), f) << i;
    // Corners are compared position by position, so even a rotated triangle fails.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(after.GetFaceVertsUnsafe(n)[k], op.MapAtoB(before.GetFaceVertsUnsafe(f)[k]));
  }
  EXPECT_EQ(testmesh::checkConsistency(after), "");
}

}  // namespace

TEST(MeshCompact, UntouchedMeshIsLeftAsItIsWithIdentityMapsBothWays) {
  auto mesh = shared(testmesh::cube());
  const int stamp = mesh->GetTimeStamp();
  MeshCompact op(mesh);
  EXPECT_EQ(op.MapBtoA(VertId(0)), VertId());  // nothing before a run
  run(op);
  // An unchanged time stamp shows that the mesh was not touched or rebuilt, not merely that it
  // came out equal.
  EXPECT_EQ(mesh->GetTimeStamp(), stamp);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(op.MapAtoB(VertId(i)), VertId(i));
    EXPECT_EQ(op.MapBtoA(VertId(i)), VertId(i));
  }
  for (int i = 0; i < 12; ++i) EXPECT_EQ(op.MapBtoA(FaceId(i)), FaceId(i));
}

TEST(MeshCompact, AFreeFaceSlotAloneCompactsOnlyOnRequest) {
  for (const bool compactFaces : {false, true}) {
    SCOPED_TRACE(compactFaces);
    auto mesh = shared(testmesh::grid(3));
    ASSERT_EQ(mesh->RemoveFace(FaceId(8)), MeshResult::Ok);  // an interior face: all vertices stay in use
    // Guards the setup: a free vertex slot would start the compaction by itself and hide what the
    // face option does.
    ASSERT_TRUE(mesh->IsCompact() == false && mesh->ValidVertexCount() == mesh->RawVertexCount());
    const Tessel before = *mesh;
    MeshCompact op(mesh);
    op.CompactFreeFaces(compactFaces);
    run(op);
    if (!compactFaces) {
      EXPECT_EQ(mesh->RawFaceCount(), 18u);
      EXPECT_EQ(op.MapAtoB(FaceId(8)), FaceId(8));  // the identity, free slot included
      continue;
    }
    // 3 * 3 squares give 18 faces. Without slot 8 there are 17, and face 9 moves down to 8.
    EXPECT_EQ(mesh->RawFaceCount(), 17u);
    EXPECT_TRUE(mesh->IsCompact());
    EXPECT_EQ(op.MapAtoB(FaceId(8)), FaceId());
    EXPECT_EQ(op.MapAtoB(FaceId(9)), FaceId(8));
    expectFaithful(before, *mesh, op);
  }
}

TEST(MeshCompact, RemovedVerticesAndFaceslessOnesAreSqueezedOut) {
  auto mesh = shared(testmesh::grid(4));
  // The grid has 5 * 5 = 25 vertices and 32 faces; this leaves 24 vertices in use and 26 faces.
  ASSERT_TRUE(mesh->RemoveVertex(VertId(12)));  // the centre: its six faces go, its neighbours stay in use
  const VertId lone = mesh->AppendVertex(Vector3d(9, 9, 9));  // count 0, no edge
  // Slot 12 has been taken again by lone, so this vertex goes to the end as id 25.
  const VertId a = mesh->AppendVertex(Vector3d(7, 7, 7));
  ASSERT_EQ(lone, VertId(12));  // the freed slot is reused
  ASSERT_TRUE(mesh->AppendEdge(a, VertId(0)).isValid());  // a keeps only a faceless edge
  const Tessel before = *mesh;
  MeshCompact op(mesh);
  op.EdgeMapping(true);
  run(op);

  EXPECT_EQ(op.MapAtoB(lone), VertId());
  EXPECT_EQ(op.MapAtoB(a), VertId());
  EXPECT_EQ(op.MapAtoB(VertId(11)), VertId(11));
  EXPECT_EQ(op.MapAtoB(VertId(13)), VertId(12));  // every later id one less
  // Of the 26 slots, 12 and 25 have no face and go, which leaves 24.
  EXPECT_EQ(mesh->RawVertexCount(), 24u);
  EXPECT_EQ(mesh->RawFaceCount(), 26u);
  EXPECT_TRUE(mesh->IsCompact());
  EXPECT_TRUE(mesh->ValidMesh());  // the faceless edge went with its vertex
  expectFaithful(before, *mesh, op);
}

TEST(MeshCompact, EdgeMapsFollowTheOldOriginsOrTheyAreEmpty) {
  auto mesh = shared(testmesh::sphere(6, 8));
  for (int f : {3, 17, 18, 40}) ASSERT_EQ(mesh->RemoveFace(FaceId(f)), MeshResult::Ok);
  ASSERT_TRUE(mesh->RemoveVertex(VertId(20)));
  const Tessel before = *mesh;

  MeshCompact op(mesh);
  op.EdgeMapping(true);
  run(op);
  int mapped = 0;
  for (size_t i = 0; i < before.RawHEdgeCount(); ++i) {
    const HEdgeId h(i), n = op.MapAtoB(h);
    if (!n.isValid()) {
      // A half-edge may lack a new id only if it was free already or if one of its end vertices
      // was dropped.
      EXPECT_TRUE(!before.Valid(h) || !op.MapAtoB(before.HEOrg(h)).isValid() ||
                  !op.MapAtoB(before.HEDest(h)).isValid())
          << i;
      continue;
    }
    ++mapped;
    EXPECT_EQ(mesh->HEOrg(n), op.MapAtoB(before.HEOrg(h))) << i;
    EXPECT_EQ(mesh->HEDest(n), op.MapAtoB(before.HEDest(h))) << i;
    // Together with the count after the loop this shows a one-to-one match: no two old half-edges
    // share a new id, and no new one lacks an old one.
    EXPECT_EQ(op.MapBtoA(n), h) << i;
    EXPECT_EQ(op.MapAtoB(edgeOf(h)), edgeOf(n)) << i;
  }
  EXPECT_EQ(size_t(mapped), mesh->RawHEdgeCount());

  // A second run without edge mapping leaves no edge map behind.
  ASSERT_EQ(mesh->RemoveFace(FaceId(0)), MeshResult::Ok);
  // A vertex is removed as well so that the run really compacts; a free face alone would take the
  // identity path.
  ASSERT_TRUE(mesh->RemoveVertex(VertId(1)));
  op.EdgeMapping(false);
  run(op);
  for (int i : {0, 1, 5}) {
    EXPECT_EQ(op.MapAtoB(EdgeId(i)), EdgeId());
    EXPECT_EQ(op.MapBtoA(HEdgeId(i)), HEdgeId());
  }
}

TEST(MeshCompact, TheIdentityPathReplacesTheMapsOfAnEarlierRun) {
  auto mesh = shared(testmesh::grid(2));
  ASSERT_TRUE(mesh->RemoveVertex(VertId(0)));
  MeshCompact op(mesh);
  run(op);
  ASSERT_EQ(op.MapBtoA(VertId(0)), VertId(1));
  run(op);  // nothing free now
  for (int i = 0; i < int(mesh->RawVertexCount()); ++i) EXPECT_EQ(op.MapBtoA(VertId(i)), VertId(i));
  // This id lay within the first run's longer A-to-B map, so a leftover of that map could still
  // answer here.
  EXPECT_EQ(op.MapAtoB(VertId(int(mesh->RawVertexCount()))), VertId());
}

TEST(MeshCompact, OutOfRangeIdsAndMeshesWithoutFaces) {
  auto mesh = shared(testmesh::triangle());
  ASSERT_EQ(mesh->RemoveFace(FaceId(0)), MeshResult::Ok);  // frees every vertex
  MeshCompact op(mesh);
  run(op);
  EXPECT_EQ(mesh->RawVertexCount(), 0u);
  // Covers a negative id, the first and last old ids, the first one past them, and one far
  // outside; each must give the invalid id without reading past the map.
  for (int i : {-1, 0, 2, 3, 1 << 30}) EXPECT_EQ(op.MapAtoB(VertId(i)), VertId()) << i;
  EXPECT_EQ(op.MapAtoB(FaceId(0)), FaceId());

  MeshCompact none(nullptr);
  EXPECT_EQ(none.Update({})->code, 1);
}

TEST(MeshCompact, StagesGoToTheTimerWhenTimingIsOn) {
  const testlog::LogCapture log;
  auto mesh = shared(testmesh::cube());
  MeshCompact op(mesh);
  op.TimerSet(true);
  run(op);
  // The first run took the path without work; freeing a vertex forces the second through the
  // squeezing stages. Lines of both runs are then searched together, without regard to their
  // order.
  mesh->RemoveVertex(VertId(3));
  run(op);
  std::string all;
  for (const auto& t : log.texts()) all += t + "\n";
  for (const char* stage : {"MeshCompactor", "no need to compact", "Remove zero reference vertex count",
                            "Squeeze vertex data and compute mapping", "Squeeze face data and compute mapping",
                            "Rebuild mesh"})
    EXPECT_NE(all.find(stage), std::string::npos) << stage;
}

TEST(MeshCompact, RandomDeletionsOnARealToothKeepEverySurvivor) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  auto mesh = shared(testdata::readObj(path));
  // The fixed seed makes the deletions the same on each run.
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    // Drawn from the raw slots, so a pick may hit a face that is already gone; the results of the
    // removals are therefore ignored.
    const int f = int(rng() % mesh->RawFaceCount());
    mesh->RemoveFace(FaceId(f));
    if (i % 4 == 0) mesh->RemoveVertex(VertId(int(rng() % mesh->RawVertexCount())));
  }
  const Tessel before = *mesh;
  MeshCompact op(mesh);
  op.CompactFreeFaces(true);
  run(op);
  EXPECT_TRUE(mesh->IsCompact());
  EXPECT_EQ(mesh->ValidFaceCount(), before.ValidFaceCount());
  expectFaithful(before, *mesh, op);
}
