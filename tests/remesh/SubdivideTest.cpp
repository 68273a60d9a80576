/*
 * Subdivides generated grids and spheres and checks which edges get split, how many, and what must
 * stay whole. The SubdivideMesh tests call alg::subdivideMesh, which returns the number of splits,
 * and follow it through callbacks that can veto an edge or stop the run. The TesselSubdivider
 * tests get only a status code from Update, so they count splits by vertices, as each split adds
 * one. Bit sets handed over by pointer are updated during the run, so counts to compare with are
 * taken first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/remesh/MeshSubdivide.h"
#include "Tessel/remesh/TesselSubdivider.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// Compares by vertex id, which works because subdivision leaves existing ids alone. Splitting a
// rim edge (0, 1) at a new vertex n would replace it by (0, n) and (1, n). The smaller id goes
// first, so an edge stored as 5 to 2 is listed as (2, 5).
std::vector<std::pair<VertId, VertId>> boundaryEdges(const Tessel& mesh) {
  std::vector<std::pair<VertId, VertId>> out;
  for (EdgeId e : mesh.BoundaryEdgeIndicesIter()) {
    VertId a = mesh.GetEdgeVidUnsafe(e, 0), b = mesh.GetEdgeVidUnsafe(e, 1);
    out.emplace_back(std::min(a, b), std::max(a, b));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A grid stretched along x, so edges have many different lengths.
Tessel stretchedGrid(int n) {
  Tessel mesh = testmesh::grid(n);
  for (VertId v : mesh.GetValidVerts()) {
    const Vector3d p = mesh.GetVertex(v);
    // x = 0, 1, 2 become 0, 1.3, 3.2, so the columns widen from 1.3 to 1.9 and onwards. The map
    // rises for x >= 0, so no face turns over.
    mesh.SetVertex(v, {p.x * p.x * 0.3 + p.x, p.y, 0});
  }
  return mesh;
}

}  // namespace

TEST(SubdivideMesh, SplitsTheLongestEdgeFirstAndTiesByTheLargerId) {
  // On a unit grid the diagonals are the longest edges, all of one length:
  // the one with the largest id goes first.
  Tessel mesh = testmesh::grid(4);
  // Sides measure 1 and diagonals about 1.41, so 1.2 separates them. Each match overwrites the one
  // before, which leaves the diagonal that comes last in the iteration.
  EdgeId longest;
  for (EdgeId e : mesh.EdgeIndicesIter())
    if (mesh.GetEdgeLength(e) > 1.2) longest = e;
  std::vector<EdgeId> order;
  alg::SubdivideSettings s;
  s.maxEdgeSplits = 3;
  // Called before the split, so the first id recorded is the first edge chosen, still under its
  // old number.
  s.beforeEdgeSplit = [&](EdgeId e) { return order.push_back(e), true; };
  EXPECT_EQ(alg::subdivideMesh(mesh, s), 3);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), longest);
  EXPECT_TRUE(testmesh::consistent(mesh));
}

TEST(SubdivideMesh, BudgetsVetoesAndShortEdges) {
  Tessel mesh = testmesh::sphere(8, 16);
  std::vector<float> seen;
  alg::SubdivideSettings none;
  none.maxEdgeSplits = 0;
  none.progressCallback = [&](float f) { return seen.push_back(f), true; };
  EXPECT_EQ(alg::subdivideMesh(mesh, none), 0);
  // A budget of zero still gives one progress report, and only that one.
  EXPECT_EQ(seen, std::vector<float>{0.25f});

  alg::SubdivideSettings longer;
  // Longer than any edge of this sphere, so no edge qualifies.
  longer.maxEdgeLen = 10;
  EXPECT_EQ(alg::subdivideMesh(mesh, longer), 0);

  int created = 0;
  alg::SubdivideSettings vetoed;
  vetoed.beforeEdgeSplit = [](EdgeId) { return false; };
  // Both callbacks share a counter: a vetoed edge must trigger neither of them.
  vetoed.onVertCreated = [&](VertId) { ++created; };
  vetoed.onEdgeSplit = [&](const SplitEdgeInfo&) { ++created; };
  EXPECT_EQ(alg::subdivideMesh(mesh, vetoed), 0);
  EXPECT_EQ(created, 0);

  const Tessel before = mesh;
  alg::SubdivideSettings stopped;
  stopped.progressCallback = [](float) { return false; };
  EXPECT_EQ(alg::subdivideMesh(mesh, stopped), 0);
  // The raw count includes deleted slots, so it would also reveal a vertex that was made and then
  // removed.
  EXPECT_EQ(mesh.RawVertexCount(), before.RawVertexCount());
}

TEST(SubdivideMesh, BoundaryStaysWholeWhenAsked) {
  Tessel mesh = stretchedGrid(5);
  const auto rim = boundaryEdges(mesh);
  alg::SubdivideSettings s;
  s.maxEdgeLen = 0.3;
  // Large enough that the length rule ends the run and not the budget.
  s.maxEdgeSplits = 100000;
  s.subdivideBoundary = false;
  // Interior edges shorter than 1/sqrt(2) of the longest boundary edge stay
  // whole even above maxEdgeLen.
  double longestRim = 0;
  // The widest column runs from x = 8.8 to 12.5, so the longest rim edge is 3.7. Interior edges
  // shorter than about 2.62 therefore stay whole, although maxEdgeLen is 0.3.
  for (EdgeId e : mesh.BoundaryEdgeIndicesIter()) longestRim = std::max(longestRim, mesh.GetEdgeLength(e));
  std::vector<double> splitLengths;
  // The length has to be read here, as the split shortens the edge.
  s.beforeEdgeSplit = [&](EdgeId e) { return splitLengths.push_back(mesh.GetEdgeLength(e)), true; };
  EXPECT_GT(alg::subdivideMesh(mesh, s), 0);
  EXPECT_EQ(boundaryEdges(mesh), rim);
  for (double l : splitLengths) EXPECT_GE(l, longestRim / std::sqrt(2.0) - 1e-12);
}

TEST(SubdivideMesh, RegionGrowsWithItsSplitFacesAndProtectedEdgesKeepBothHalves) {
  Tessel mesh = testmesh::grid(4);
  FaceBitSet region(mesh.RawFaceCount());
  for (FaceId f : mesh.GetValidFaces())
    if (mesh.GetFaceCenter(f).x < 2) region.set(f);
  // Needed before the call, because the region itself gains the new faces.
  const size_t regionFaces = region.count();
  EdgeBitSet protectedEdges(mesh.RawEdgeCount());
  const EdgeId guarded = mesh.FindEdge(VertId(0), VertId(1));
  protectedEdges.set(guarded);
  VertBitSet created;
  alg::SubdivideSettings s;
  s.maxEdgeLen = 0.6;
  s.maxEdgeSplits = 100000;
  s.region = &region;
  s.notFlippable = &protectedEdges;
  s.newVerts = &created;
  const int splits = alg::subdivideMesh(mesh, s);
  EXPECT_GT(splits, 0);
  EXPECT_EQ(created.count(), size_t(splits));
  EXPECT_GT(region.count(), regionFaces);
  for (FaceId f : region) EXPECT_TRUE(mesh.Valid(f));
  // The guarded edge has length 1, above the limit of 0.6. It is split into halves of 0.5, which
  // are short enough to stay, and both must carry the mark.
  EXPECT_GE(protectedEdges.count(), 2u);  // the guarded edge and its second half
  EXPECT_TRUE(testmesh::consistent(mesh));
}

TEST(SubdivideMesh, AspectStopAndProjectionAndSmoothing) {
  Tessel mesh = testmesh::sphere(10, 20);
  alg::SubdivideSettings fine;
  // The aspect goal is met from the start, so the run ends before its first split.
  fine.maxTriAspectRatio = 1000;  // no triangle is that bad: nothing to do
  EXPECT_EQ(alg::subdivideMesh(mesh, fine), 0);

  for (bool smooth : {false, true}) {
    Tessel sphere = testmesh::sphere(10, 20);
    // The sphere is edited in place, so the surface to measure against has to be copied first.
    const Tessel original = sphere;
    alg::SubdivideSettings s;
    s.maxEdgeLen = 0.15;
    s.maxEdgeSplits = 100000;
    s.projectOnOriginalMesh = true;
    s.smoothMode = smooth;
    VertBitSet created;
    s.newVerts = &created;
    std::vector<float> seen;
    s.progressCallback = [&](float f) { return seen.push_back(f), true; };
    EXPECT_GT(alg::subdivideMesh(sphere, s), 0);
    EXPECT_TRUE(testmesh::consistent(sphere));
    if (smooth) {
      EXPECT_NE(std::find(seen.begin(), seen.end(), 0.77f), seen.end());
      // Smoothing may move the new vertices off the old surface, so the distance check below
      // applies only without it.
      continue;
    }
    // Projected back onto the surface as it was, not onto the chords.
    const WoldAABBTree& tree = original.GetAABBTree(true);
    for (VertId v : created) ASSERT_LT(distance(tree.Project(sphere.GetVertex(v)), sphere.GetVertex(v)), 1e-12);
  }
}

TEST(TesselSubdivider, DefaultsMakeExactlyAThousandSplits) {
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(12, 24));
  const size_t verts = mesh->ValidVertexCount();
  TesselSubdivider subdivider(mesh);
  ASSERT_EQ(subdivider.Update({})->code, 0);
  EXPECT_EQ(mesh->ValidVertexCount(), verts + 1000);
  EXPECT_TRUE(testmesh::consistent(*mesh));

  subdivider.SetMaxAngleChangeAfterFlip(30);
  // This setter takes degrees and its getter returns radians: 30 comes back as pi / 6, about
  // 0.524. The dihedral angle below comes back as the 30 that was set.
  EXPECT_DOUBLE_EQ(subdivider.MaxAngleChangeAfterFlip(), std::numbers::pi / 6);
  subdivider.SetMinSharpDihedralAngle(30);
  EXPECT_DOUBLE_EQ(subdivider.MinSharpDihedralAngle(), 30);
}

TEST(TesselSubdivider, BoundaryVetoAndStop) {
  auto mesh = std::make_shared<Tessel>(stretchedGrid(5));
  const auto rim = boundaryEdges(*mesh);
  TesselSubdivider keepRim(mesh);
  keepRim.SetSubdivideBoundary(false);
  ASSERT_EQ(keepRim.Update({})->code, 0);
  EXPECT_EQ(boundaryEdges(*mesh), rim);

  auto vetoed = std::make_shared<Tessel>(stretchedGrid(5));
  const size_t verts = vetoed->RawVertexCount();
  TesselSubdivider none(vetoed);
  none.SetBeforeEdgeSplit([](EdgeId) { return false; });
  // Vetoing each edge counts as success, not as a stop.
  EXPECT_EQ(none.Update({})->code, 0);
  EXPECT_EQ(vetoed->RawVertexCount(), verts);

  auto partly = std::make_shared<Tessel>(testmesh::sphere(30, 60));
  const size_t before = partly->RawVertexCount();
  TesselSubdivider stopped(partly);
  stopped.SetMaxEdgeSplits(5000);
  // The callback declines at the first report of 0.5 or more, which gives code 2 with part of the
  // 5000 splits done.
  EXPECT_EQ(stopped.Update([](float f) { return f < 0.5f; })->code, 2);
  EXPECT_GT(partly->RawVertexCount(), before);  // the splits made stay
  EXPECT_LT(partly->RawVertexCount(), before + 5000);
}

TEST(SubdivideMesh, AspectMarksFollowTheNewFaces) {
  // Both marks on while thousands of faces are made: the marks must grow
  // with the new face slots.
  Tessel mesh = stretchedGrid(6);
  alg::SubdivideSettings s;
  s.maxEdgeLen = 0.05;
  s.maxEdgeSplits = 3000;
  s.maxTriAspectRatio = 2.3;
  s.maxSplittableTriAspectRatio = 2.45;
  // Using up the whole budget shows that neither the length limit nor the aspect limits ended the
  // run early.
  EXPECT_EQ(alg::subdivideMesh(mesh, s), 3000);
  EXPECT_TRUE(testmesh::consistent(mesh));
}
