/*
 * Checks the queries that turn a set of faces, edges or vertices into its incident, inner and
 * boundary elements, and those that walk a region's rim as loops of half-edges. Small grids give
 * answers that can be counted by hand, while a sphere with holes and seeded ragged grids are
 * compared with plain per-face loops written in the tests. A null region stands for the whole
 * mesh, and an input set may be shorter or longer than the mesh's slots. The grid helpers share
 * kN, and isLeftBd judges loop half-edges without the code under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "support/MeshBuilders.h"
#include "support/RegionFixtures.h"
#include "support/StorageEdits.h"

using namespace wold;

namespace {

// Lists the set bits in ascending order, so a result can be compared with a literal list whatever
// the size of the bit set.
std::vector<VertId> ids(const VertBitSet& s) { return std::vector<VertId>(s.begin(), s.end()); }

}  // namespace

// Face 0 has corners 0, 1, 4 and face 2 has 1, 2, 5, so the union is 0, 1, 2, 4, 5 with the shared
// vertex 1 listed once. The result takes its size from the mesh's vertices, not from the short
// input.
TEST(IncidentVerts, CornersOfAFaceSet) {
  const Tessel mesh = testmesh::grid(2);
  FaceBitSet faces(3);  // shorter than the face slots: later faces are outside
  faces.set(FaceId(0));
  faces.set(FaceId(2));
  const VertBitSet verts = alg::getIncidentVerts(mesh, faces);
  EXPECT_EQ(verts.size(), mesh.GetValidVerts().size());
  EXPECT_EQ(ids(verts), (std::vector<VertId>{VertId(0), VertId(1), VertId(2), VertId(4), VertId(5)}));
  EXPECT_EQ(alg::getIncidentVerts(mesh, FaceBitSet()).count(), 0u);
  EXPECT_EQ(alg::getIncidentVerts(mesh, mesh.GetValidFaces()), mesh.GetValidVerts());

  // A large closed mesh checks the word-parallel pass against the corners.
  const Tessel sphere = testmesh::sphere(40, 60);
  FaceBitSet band(sphere.RawFaceCount());
  // Every third face from 500 to 2297 gives 600 faces that start and stop inside 64-bit words, so
  // partly filled words are covered too.
  for (int f = 500; f < 2300; f += 3) band.set(FaceId(f));
  VertBitSet expected(sphere.RawVertexCount());
  for (FaceId f : band)
    for (VertId v : sphere.FaceRecords()[f]) expected.set(v);
  EXPECT_EQ(alg::getIncidentVerts(sphere, band), expected);
}

// An edge slot can outlive its edge. Once face 0 is detached, the bottom edge 0-1 has no face left
// and can be freed, which leaves a dead slot in the middle of the scan.
TEST(IncidentVerts, EndsOfAnEdgeSetSkipEdgesNotInUse) {
  Tessel mesh = testmesh::grid(1);
  testmesh::detachFace(mesh, FaceId(0));
  const EdgeId bottom = mesh.FindEdgeUnsafe(VertId(0), VertId(1));
  testmesh::freeLoneEdge(mesh, bottom);
  // Three bits more than there are edge slots, so that the bit set below at RawEdgeCount() + 1
  // fits in the set yet names no edge. It must add nothing to the result.
  EdgeBitSet edges(mesh.RawEdgeCount() + 3);
  edges.set(bottom);  // freed: adds nothing, and the scan goes on
  edges.set(mesh.FindEdge(VertId(3), VertId(2)));
  edges.set(EdgeId(int(mesh.RawEdgeCount()) + 1));
  const VertBitSet verts = alg::getIncidentVerts(mesh, edges);
  EXPECT_EQ(verts.size(), mesh.RawVertexCount());
  EXPECT_EQ(ids(verts), (std::vector<VertId>{VertId(2), VertId(3)}));
}

// The functions return a reference, and the addresses show which set it is: the mesh's own valid
// set for null, or the caller's buffer otherwise. A caller that passes null must therefore read
// the returned reference and not out.
TEST(IncidentVerts, PointerFormsHandBackTheValidSetForNull) {
  const Tessel mesh = testmesh::grid(1);
  VertBitSet out;
  // The cast picks the overload, since a bare nullptr would fit both the face and the edge form.
  EXPECT_EQ(&alg::getIncidentVerts(mesh, static_cast<const FaceBitSet*>(nullptr), out), &mesh.GetValidVerts());
  EXPECT_EQ(&alg::getIncidentVerts(mesh, static_cast<const EdgeBitSet*>(nullptr), out), &mesh.GetValidVerts());
  FaceBitSet one(2);
  one.set(FaceId(1));
  EXPECT_EQ(&alg::getIncidentVerts(mesh, &one, out), &out);
  EXPECT_EQ(ids(out), (std::vector<VertId>{VertId(0), VertId(2), VertId(3)}));
  EdgeBitSet edge(mesh.RawEdgeCount());
  edge.set(EdgeId(0));
  EXPECT_EQ(&alg::getIncidentVerts(mesh, &edge, out), &out);
  // The buffer still held three vertices from the face call. A count of 2 shows that the call
  // replaces the old contents and does not add to them.
  EXPECT_EQ(out.count(), 2u);
}

namespace {

constexpr int kN = 6;

VertId at(int i, int j) { return testmesh::gridVert(kN, i, j); }

// Marks both triangles of each listed square, so the region's rim follows grid lines and never a
// diagonal.
FaceBitSet squares(const Tessel& mesh, std::initializer_list<std::array<int, 2>> ij) {
  FaceBitSet region(mesh.RawFaceCount());
  for (const auto& [i, j] : ij)
    for (FaceId f : testmesh::gridSquare(kN, i, j)) region.set(f);
  return region;
}

// Sets 4 * 7 = 28 positions, of which the four corners come up twice, which leaves 24 distinct rim
// vertices.
VertBitSet rimOfGrid(const Tessel& mesh) {
  VertBitSet rim(mesh.RawVertexCount());
  for (int k = 0; k <= kN; ++k)
    for (VertId v : {at(k, 0), at(k, kN), at(0, k), at(kN, k)}) rim.set(v);
  return rim;
}

// True when the left face is in the region and the right one is not. A missing face counts as
// outside, so the mesh rim qualifies from its inner side only; the validity check must come first,
// because an invalid id is no index into the region.
bool isLeftBd(const Tessel& mesh, HEdgeId h, const FaceBitSet* region) {
  auto in = [&](FaceId f) { return f.isValid() && (!region || region->test(f)); };
  return in(mesh.HELeft(h)) && !in(mesh.HERight(h));
}

}  // namespace

// Each patch is two squares side by side, so its rim has 6 edges, and the patches share no vertex.
// The loops come out in a fixed form: each starts at its smallest half-edge, and the loops are
// ordered by that first one.
TEST(RegionLoops, LeftAndRightLoopsOfTwoSeparatePatches) {
  const Tessel mesh = testmesh::grid(kN);
  const FaceBitSet region = squares(mesh, {{1, 1}, {2, 1}, {4, 3}, {4, 4}});
  const BoundaryLoops loops = alg::findLeftBoundary(mesh, &region);
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_LT(loops[0][0], loops[1][0]);
  for (const BoundaryLoop& loop : loops) {
    EXPECT_EQ(loop.size(), 6u);
    EXPECT_EQ(*std::min_element(loop.begin(), loop.end()), loop[0]);
    for (size_t k = 0; k < loop.size(); ++k) {
      EXPECT_TRUE(isLeftBd(mesh, loop[k], &region));
      // The modulo also checks the step from the last half-edge back to the first, so the loop
      // must close and not just form a chain.
      EXPECT_EQ(mesh.HEDest(loop[k]), mesh.HEOrg(loop[(k + 1) % loop.size()]));
    }
    // Tracking from any element gives the same cycle.
    BoundaryLoop fromThird(loop.begin() + 2, loop.end());
    // Starting at element 2 must give elements 2, 3, 4, 5, 0, 1: tracking keeps the caller's start
    // and does not rotate to the smallest id.
    fromThird.insert(fromThird.end(), loop.begin(), loop.begin() + 2);
    EXPECT_EQ(alg::trackLeftBoundaryLoop(mesh, loop[2], &region), fromThird);
    BoundaryLoop twins;
    for (HEdgeId h : loop) twins.push_back(twin(h));
    // The right loop lists the twins in the order of the left loop. Each twin points backwards, so
    // it ends where the one before it begins.
    EXPECT_EQ(alg::trackRightBoundaryLoop(mesh, twin(loop[0]), &region), twins);
  }
  EXPECT_EQ(alg::findRegionBoundary(mesh, &region), loops);
}

TEST(RegionLoops, PatchesTouchingAtAVertexAreCrossedIntoOneLoop) {
  // Unlike the region form of the boundary loops, the left walk turns across
  // the outside faces and so enters the other patch at the shared corner.
  const Tessel mesh = testmesh::grid(kN);
  const FaceBitSet region = squares(mesh, {{2, 2}, {3, 3}, {3, 4}});
  const BoundaryLoops loops = alg::findLeftBoundary(mesh, &region);
  ASSERT_EQ(loops.size(), 1u);
  // One square has a rim of 4 and the pair above it a rim of 6. The joined loop has all 10 edges
  // and leaves (3, 3) twice, once for each patch.
  EXPECT_EQ(loops[0].size(), 10u);
  EXPECT_EQ(std::count_if(loops[0].begin(), loops[0].end(), [&](HEdgeId h) { return mesh.HEOrg(h) == at(3, 3); }), 2);
}

TEST(RegionLoops, WalksThatCannotCloseEndEmpty) {
  Tessel mesh = testmesh::grid(kN);
  // Three triangular holes around (3, 3): no step leads on from there.
  testmesh::removeFaces(mesh, {testmesh::gridSquare(kN, 2, 2)[0], testmesh::gridSquare(kN, 2, 3)[0],
                               testmesh::gridSquare(kN, 3, 3)[0]});
  // The removed triangle lies to the right of this diagonal and the remaining half of square (2,
  // 2) to its left, so it is a proper rim start. The walk fails later, at (3, 3), and a failed
  // walk returns an empty loop, not the part covered so far.
  const HEdgeId into = mesh.HalfEdge(at(2, 2), at(3, 3));
  ASSERT_TRUE(isLeftBd(mesh, into, nullptr));
  EXPECT_TRUE(alg::trackLeftBoundaryLoop(mesh, into, nullptr).empty());
  EXPECT_TRUE(alg::trackRightBoundaryLoop(mesh, twin(into), nullptr).empty());
  // Start half-edges off the rim, or of the wrong side.
  const HEdgeId interior = mesh.HalfEdge(at(1, 1), at(2, 1));
  // In order: faces on both sides, the hole on the left, an invalid id, and an id past the last
  // slot. The tracker has to test the id before it looks up any face.
  for (HEdgeId h : {interior, twin(into), HEdgeId(), HEdgeId(int(mesh.RawHEdgeCount()) + 1)})
    EXPECT_TRUE(alg::trackLeftBoundaryLoop(mesh, h, nullptr).empty()) << h.id;
  EXPECT_TRUE(alg::trackRightBoundaryLoop(mesh, into, nullptr).empty());
  // The closed rim of the grid is still reported; the broken rims are not.
  const BoundaryLoops loops = alg::findLeftBoundary(mesh, nullptr);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0].size(), size_t(4 * kN));
  // Closed mesh: nothing to track.
  EXPECT_TRUE(alg::findLeftBoundary(testmesh::cube(), nullptr).empty());
}

// Checks the rules of the loops on irregular input: closed, made of rim half-edges, in ascending
// order of their first element, and with no half-edge used twice. It does not count the rim
// half-edges that are left out, because a rim whose walk cannot close is not reported.
TEST(RegionLoops, RaggedMeshesAndRandomRegionsReportEachRimHalfEdgeOnce) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const Tessel mesh = testmesh::raggedGrid(7, 30, seed);
    std::mt19937 rng(seed);
    FaceBitSet region(mesh.RawFaceCount());
    // Keeps about two thirds of the faces, which leaves many small gaps and patches that touch at
    // single vertices.
    for (FaceId f : mesh.GetValidFaces())
      if (rng() % 3) region.set(f);
    for (const FaceBitSet* r : std::array<const FaceBitSet*, 2>{nullptr, &region}) {
      HEdgeBitSet seen(mesh.RawHEdgeCount());
      // A default id compares below every valid one, so the first loop passes the order check even
      // if it starts at half-edge 0.
      HEdgeId previous;
      for (const BoundaryLoop& loop : alg::findRegionBoundary(mesh, r)) {
        ASSERT_FALSE(loop.empty());
        EXPECT_GT(loop[0], previous);
        previous = loop[0];
        for (size_t k = 0; k < loop.size(); ++k) {
          ASSERT_TRUE(isLeftBd(mesh, loop[k], r));
          ASSERT_EQ(mesh.HEDest(loop[k]), mesh.HEOrg(loop[(k + 1) % loop.size()]));
          ASSERT_FALSE(seen.test(loop[k])) << "reported twice: " << loop[k].id;
          seen.set(loop[k]);
        }
      }
    }
  }
}

// Sets apart three notions that are easy to mix up. Inner vertices have only region faces around
// them and are off the mesh rim; boundary vertices lie on the region's rim, mesh rim included;
// region boundary vertices need existing faces both inside and outside the region.
TEST(RegionSets, DiskRimAndInnerVertices) {
  const Tessel mesh = testmesh::grid(kN);
  const VertBitSet rim = rimOfGrid(mesh);
  VertBitSet inner = mesh.GetValidVerts();
  inner -= rim;
  // The grid has 7 * 7 = 49 vertices, 24 of them on the rim, so 25 are inner.
  EXPECT_EQ(alg::getInnerVerts(mesh, nullptr), inner);
  EXPECT_EQ(alg::getInnerVerts(mesh, nullptr).size(), mesh.RawVertexCount());
  EXPECT_EQ(alg::getBoundaryVerts(mesh, nullptr), rim);

  // A region of every face: its rim is the mesh rim, but no vertex has an
  // existing face outside it and no edge lies between inside and outside.
  const FaceBitSet& all = mesh.GetValidFaces();
  EXPECT_EQ(alg::getInnerVerts(mesh, all), inner);
  EXPECT_EQ(alg::getBoundaryVerts(mesh, &all), rim);
  EXPECT_TRUE(alg::getRegionBoundaryVerts(mesh, all).none());
  EXPECT_TRUE(alg::findRegionBoundaryUndirectedEdgesInsideMesh(mesh, all).none());

  // Half the grid: the cut line x = 3 is the region's boundary inside the mesh.
  FaceBitSet left(mesh.RawFaceCount());
  for (int j = 0; j < kN; ++j)
    for (int i = 0; i < 3; ++i)
      for (FaceId f : testmesh::gridSquare(kN, i, j)) left.set(f);
  VertBitSet cut(mesh.RawVertexCount());
  for (int j = 0; j <= kN; ++j) cut.set(at(3, j));
  EXPECT_EQ(alg::getRegionBoundaryVerts(mesh, left), cut);
  const EdgeBitSet cutEdges = alg::findRegionBoundaryUndirectedEdgesInsideMesh(mesh, left);
  // The cut x = 3 has seven vertices joined by six edges. The outer sides of the left half do not
  // count, as no face lies beyond them.
  EXPECT_EQ(cutEdges.count(), size_t(kN));
  EXPECT_EQ(alg::getIncidentVerts(mesh, cutEdges), cut);
  // Column x = 0 is on the mesh rim and x = 3 touches faces outside the region, so two columns
  // with y from 1 to 5 remain: 10 vertices.
  EXPECT_EQ(alg::getInnerVerts(mesh, left).count(), size_t(2 * (kN - 1)));  // x = 1, 2 off the rim
}

TEST(RegionSets, IncidentAndInnerElementsOfSmallSets) {
  const Tessel mesh = testmesh::grid(kN);
  const EdgeId e = mesh.FindEdge(at(2, 2), at(3, 2));
  EdgeBitSet one(mesh.RawEdgeCount());
  one.set(e);
  // The expected set is every edge at either end of e. Both ends are interior with six edges each,
  // and e itself is shared, so it holds 6 + 6 - 1 = 11 edges.
  EdgeBitSet star(mesh.RawEdgeCount());
  for (VertId v : {at(2, 2), at(3, 2)})
    for (EdgeId x : mesh.VertexEdgesIter(v)) star.set(x);
  EXPECT_EQ(alg::getIncidentEdges(mesh, one), star);
  // An input twice as long as the edge table still gives a result of the mesh's size.
  EXPECT_EQ(alg::getIncidentEdges(mesh, EdgeBitSet(2 * mesh.RawEdgeCount())).size(), mesh.RawEdgeCount());

  const FaceBitSet none = alg::getIncidentFaces(mesh, VertBitSet());
  EXPECT_EQ(none.size(), mesh.RawFaceCount());
  EXPECT_TRUE(none.none());
  EXPECT_EQ(alg::getInnerFaces(mesh, mesh.GetValidVerts()), mesh.GetValidFaces());

  VertBitSet corner(mesh.RawVertexCount());
  for (VertId v : {at(0, 0), at(1, 0), at(1, 1), at(0, 1)}) corner.set(v);
  EXPECT_EQ(alg::getInnerFaces(mesh, corner), squares(mesh, {{0, 0}}));
  EXPECT_EQ(alg::getInnerEdges(mesh, corner).count(), 5u);  // four sides and the diagonal
  EXPECT_EQ(alg::getIncidentFaces(mesh, corner).count(), 8u);  // the squares (0..1, 0..1)

  for (size_t size : {alg::getRegionEdges(mesh, mesh.GetValidFaces()).size(),
                      alg::getInnerVerts(mesh, star).size(), alg::getNeighborFaces(mesh, star).size(),
                      alg::getIncidentFaces(mesh, star).size(), alg::getInnerEdges(mesh, mesh.GetValidFaces()).size(),
                      alg::findRegionOuterFaces(mesh, mesh.GetValidFaces()).size(),
                      alg::getCrossedFaces(mesh, {}).size()})
    EXPECT_EQ(size, 0u);
}

TEST(RegionSets, WordParallelSetsAgreeWithFaceCornerCounts) {
  // A mesh large enough for many 64-id blocks, with holes and a random
  // region; the expectations come from the face tables, not the edge lists.
  Tessel mesh = testmesh::sphere(40, 60);
  std::mt19937 rng(5);
  // A face may be drawn twice, so up to 200 faces go. The holes matter because a mesh rim and a
  // region rim must be told apart below.
  for (int k = 0; k < 200; ++k) mesh.RemoveFace(FaceId(int(rng() % mesh.RawFaceCount())));
  // Seven slots short on purpose: the last faces have no bit and must count as outside, both in
  // the library and in the region.test calls below.
  FaceBitSet region(mesh.RawFaceCount() - 7);
  for (FaceId f : mesh.GetValidFaces())
    if (size_t(f.id) < region.size() && rng() % 4) region.set(f);
  VertBitSet verts(mesh.RawVertexCount());
  for (VertId v : mesh.GetValidVerts())
    if (rng() % 2) verts.set(v);

  const size_t nv = mesh.RawVertexCount(), ne = mesh.RawEdgeCount(), nf = mesh.RawFaceCount();
  std::vector<int> facesIn(nv), facesOut(nv), boundaryEdges(nv);
  EdgeBitSet edgesOfRegion(ne), between(ne);
  FaceBitSet touching(nf), within(nf);
  for (FaceId f : mesh.GetValidFaces()) {
    int cornersIn = 0;
    for (VertId v : mesh.FaceRecords()[f]) {
      // Picks one of the two counters by the side the face is on, then adds one for this corner.
      ++(region.test(f) ? facesIn : facesOut)[v.id];
      cornersIn += verts.test(v);
    }
    if (cornersIn > 0) touching.set(f);
    if (cornersIn == 3) within.set(f);
    for (EdgeId e : mesh.FaceEdgeRecords()[f]) {
      if (region.test(f)) edgesOfRegion.set(e);
      const FaceId g = mesh.GetEdgeOtherTidUnsafe(e, f);
      // Needs a real face on the other side, so an edge on a hole is never between inside and
      // outside. An edge that qualifies is met from both of its faces, and setting the bit twice
      // changes nothing.
      if (g.isValid() && region.test(f) != region.test(g)) between.set(e);
      // Counted from the inside face only. Where there is no other face, g is invalid and must
      // read as outside, so edges on a hole count here although they are not in between.
      if (region.test(f) && !region.test(g))
        for (VertId v : mesh.GetEdge(e)) ++boundaryEdges[v.id];
    }
  }
  VertBitSet inner(nv), rim(nv), regionRim(nv);
  for (VertId v : mesh.GetValidVerts()) {
    // The boundary check is needed as well: a vertex on a hole may have no face outside the region
    // and still not be inner.
    if (facesOut[v.id] == 0 && !mesh.IsBoundary(v)) inner.set(v);
    if (boundaryEdges[v.id] > 0) rim.set(v);
    if (facesIn[v.id] > 0 && facesOut[v.id] > 0) regionRim.set(v);
  }
  EXPECT_EQ(alg::getIncidentEdges(mesh, region), edgesOfRegion);
  EXPECT_EQ(alg::findRegionBoundaryUndirectedEdgesInsideMesh(mesh, region), between);
  EXPECT_EQ(alg::getIncidentFaces(mesh, verts), touching);
  EXPECT_EQ(alg::getInnerFaces(mesh, verts), within);
  EXPECT_EQ(alg::getInnerVerts(mesh, region), inner);
  EXPECT_EQ(alg::getBoundaryVerts(mesh, &region), rim);
  EXPECT_EQ(alg::getRegionBoundaryVerts(mesh, region), regionRim);
  // Two routes to the same vertices: the ends of the region's edges are exactly the corners of its
  // faces.
  EXPECT_EQ(alg::getIncidentVerts(mesh, edgesOfRegion), alg::getIncidentVerts(mesh, region));
}
