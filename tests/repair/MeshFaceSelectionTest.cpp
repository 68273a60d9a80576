/*
 * Checks the operations of MeshFaceSelection, a set of face ids tied to a mesh: growing, filling
 * ears, clipping fins, cutting pinches, flood filling, splitting into groups, walking the border
 * and building from vertex or edge selections. A test selects faces by id or by grid cell, applies
 * an operation and compares the resulting id set with one worked out by hand, by a simpler
 * operation or by brute force. A selection shares its mesh and keeps its ids when the mesh
 * changes, so some tests hold ids of faces that do not exist. Operations that return a bool report
 * whether the selection changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "support/MeshBuilders.h"
#include "support/SelectionHelpers.h"

using namespace wold;
using testmesh::gridCells;
using testmesh::idsOf;

namespace {

std::shared_ptr<Tessel> share(Tessel m) { return std::make_shared<Tessel>(std::move(m)); }

MeshFaceSelection selectionOf(const std::shared_ptr<Tessel>& m, const std::vector<FaceId>& faces) {
  MeshFaceSelection s(m);
  s.Selects(faces);
  return s;
}

// Edges with exactly one selected face, counted over the whole mesh.
std::multiset<int> bruteBorder(const Tessel& m, const MeshFaceSelection& s) {
  // A multiset, so an edge that the iterator gives twice shows up as a difference instead of being
  // swallowed.
  std::multiset<int> out;
  for (EdgeId e : m.EdgeIndicesIter()) {
    const auto t = m.GetEdgeTriangles(e);
    // An open edge has no face in one of its slots, and that slot counts as not selected, so the
    // open side of a selected face is part of the border.
    if (s.IsSelected(t[0]) != s.IsSelected(t[1])) out.insert(e.id);
  }
  return out;
}

}  // namespace

TEST(MeshFaceSelection, SelectRefusesNegativeIdsEvenWhenForced) {
  const auto mesh = share(testmesh::cube());
  MeshFaceSelection s(mesh);
  EXPECT_FALSE(s.Select(FaceId(-1), true));
  // The cube has no face 40, so this id is refused unless the second argument forces it in. A
  // negative id is refused either way.
  EXPECT_FALSE(s.Select(FaceId(40), false));
  EXPECT_TRUE(s.Select(FaceId(40), true));
  EXPECT_TRUE(s.Select(FaceId(3), false));
  EXPECT_EQ(s.Count(), 2);
}

TEST(MeshFaceSelection, MultiRingGrowthMatchesRepeatedSingleLayers) {
  const auto mesh = share(testmesh::sphere(12, 16));
  for (int rings : {2, 3, 5}) {
    SCOPED_TRACE(rings);
    MeshFaceSelection byRings(mesh), byLayers(mesh);
    byRings.Select(FaceId(40), false);
    byLayers.Select(FaceId(40), false);
    byRings.ExpandToFaceNeighbours(rings);
    // Growing by n rings at once must equal n single steps, which catches a multi-ring walk that
    // stops early or loses part of its front.
    for (int i = 0; i < rings; ++i) byLayers.ExpandToFaceNeighbours();
    EXPECT_EQ(idsOf(byRings), idsOf(byLayers));

    MeshFaceSelection ringsAround(mesh), layersAround(mesh);
    ringsAround.Select(FaceId(40), false);
    layersAround.Select(FaceId(40), false);
    ringsAround.ExpandToOneRingNeighbours(rings);
    for (int i = 0; i < rings; ++i) layersAround.ExpandToOneRingNeighbours();
    EXPECT_EQ(idsOf(ringsAround), idsOf(layersAround));
    // One-ring growth takes faces that share a vertex and the other growth those that share a
    // side, so the same number of rings reaches further here.
    EXPECT_GT(ringsAround.Count(), byRings.Count());
  }
}

TEST(MeshFaceSelection, GrowthCountsAndFilters) {
  const auto mesh = share(testmesh::grid(4));  // 32 faces
  const FaceId corner = gridCells(*mesh, 0, 1, 0, 1).front();

  MeshFaceSelection s(mesh);
  s.Select(corner, false);
  s.ExpandToFaceNeighbours(0);
  s.ExpandToOneRingNeighbours(0);
  // Zero rings do nothing in either form, and here a negative count does nothing as well. For
  // ExpandToFaceNeighbours a negative count means no limit, as used below.
  s.ExpandToOneRingNeighbours(-2);
  EXPECT_EQ(s.Count(), 1);

  int boundaryCalls = 0;
  // Refuses each candidate, so the selection cannot change and the calls can be counted. An
  // invalid second id stands for an open side of the corner face.
  s.ExpandToFaceNeighbours([&](FaceId, FaceId n) {
    boundaryCalls += !n.isValid();
    return false;
  });
  EXPECT_EQ(s.Count(), 1);
  EXPECT_GT(boundaryCalls, 0);  // the filter sees the open sides too

  // Without a ring limit the filter alone stops the growth, at the two left columns: 2 * 4 cells,
  // or 16 faces.
  s.ExpandToFaceNeighbours(-1, [&](FaceId, FaceId n) { return mesh->GetFaceCenter(n).x < 2; });
  EXPECT_EQ(idsOf(s), idsOf(selectionOf(mesh, gridCells(*mesh, 0, 2, 0, 4))));
  s.ExpandToFaceNeighbours(-1);
  EXPECT_EQ(s.Count(), 32);

  // A triangle with no neighbours has nothing to grow into, whatever the number of rings.
  const auto single = share(testmesh::triangle());
  MeshFaceSelection lone(single);
  lone.Select(FaceId(0), false);
  lone.ExpandToFaceNeighbours(3);
  lone.ExpandToOneRingNeighbours(3);
  EXPECT_EQ(lone.Count(), 1);
}

TEST(MeshFaceSelection, GrowthSkipsSelectedIdsPastTheSlots) {
  const auto mesh = share(testmesh::grid(3));
  MeshFaceSelection s(mesh);
  s.Select(FaceId(0), false);
  // Far past the 18 faces of the grid, and selected only because it is forced. Growth has to step
  // over it without using it as a face index.
  s.Select(FaceId(5000), true);
  s.ExpandToFaceNeighbours(2);
  s.ExpandToOneRingNeighbours(2);
  EXPECT_TRUE(s.IsSelected(FaceId(5000)));
  EXPECT_GT(s.Count(), 4);
  const auto groups = s.DivideIsolateGroup();
  ASSERT_EQ(groups.size(), 1u);
  // The id without a face is left out of the groups, which accounts for the one missing from the
  // count.
  EXPECT_EQ(groups[0]->Count(), s.Count() - 1);
}

TEST(MeshFaceSelection, FillEarsAddsTheFacesTheOutlineWrapsAround) {
  const auto closedFan = share(testmesh::fan(6, true));
  const auto openFan = share(testmesh::fan(6, false));  // faces 0..4
  const auto tetra = share(testmesh::tetrahedron());
  // An ear is an unselected face with two selected sides, or with one selected and two open sides.
  // In the closed fan face 5 lies between 4 and 0; in the open fan face 4 touches 3 and is
  // otherwise open. A face with three selected sides is a hole of one face and needs the flag.
  const struct {
    const char* what;
    std::shared_ptr<Tessel> mesh;
    std::vector<FaceId> selected;
    bool withThreeSides;
    std::vector<int> added;
  } cases[] = {
      {"two selected sides", closedFan, {FaceId(0), FaceId(1), FaceId(2), FaceId(3), FaceId(4)}, false, {5}},
      {"one selected, two boundary", openFan, {FaceId(0), FaceId(1), FaceId(2), FaceId(3)}, false, {4}},
      {"three selected sides, no flag", tetra, {FaceId(0), FaceId(1), FaceId(2)}, false, {}},
      {"three selected sides, flag", tetra, {FaceId(0), FaceId(1), FaceId(2)}, true, {3}},
      {"one selected side only", closedFan, {FaceId(0)}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeshFaceSelection s = selectionOf(c.mesh, c.selected);
    const std::set<int> before = idsOf(s);
    EXPECT_EQ(s.FillEars(c.withThreeSides), !c.added.empty());
    std::set<int> expected = before;
    expected.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(idsOf(s), expected);
    // A second call finds nothing more to add in these cases, so it must report no change.
    EXPECT_FALSE(s.FillEars(c.withThreeSides));
  }
}

TEST(MeshFaceSelection, EarsAndFinsAreJudgedAgainstTheSelectionAtTheCall) {
  const auto mesh = share(testmesh::sphere(10, 12));
  // Y borders X; X has two selected sides, Y one. Filling X gives Y a second
  // selected side, but only the next call may take Y.
  const FaceId y = FaceId(60);
  const auto ny = mesh->GetFaceFaces(y);
  const FaceId x = ny[0];
  std::vector<FaceId> others;
  for (FaceId n : mesh->GetFaceFaces(x))
    if (n != y) others.push_back(n);
  ASSERT_EQ(others.size(), 2u);
  // The two others give X its selected sides and ny[1] gives Y its one. The count of three rules
  // out that a single face plays two of these parts.
  MeshFaceSelection s = selectionOf(mesh, {others[0], others[1], ny[1]});
  ASSERT_EQ(s.Count(), 3);
  ASSERT_FALSE(s.IsSelected(ny[2]));
  EXPECT_TRUE(s.FillEars(false));
  EXPECT_TRUE(s.IsSelected(x));
  EXPECT_FALSE(s.IsSelected(y));
  EXPECT_TRUE(s.FillEars(false));
  EXPECT_TRUE(s.IsSelected(y));

  // A chain of three: both ends are fins, the middle is not, and clipping the
  // ends does not make it one within the same call.
  const FaceId a = FaceId(70), b = mesh->GetFaceFaces(a)[0];
  FaceId c;
  for (FaceId n : mesh->GetFaceFaces(b))
    if (n != a) c = n;
  MeshFaceSelection chain = selectionOf(mesh, {a, b, c});
  // At the call a and c have one selected side each and b has two. Afterwards b has none, which
  // makes it a lone face, and those stay unless the flag is set.
  EXPECT_TRUE(chain.ClipFins(false));
  EXPECT_EQ(idsOf(chain), std::set<int>({b.id}));
}

TEST(MeshFaceSelection, ClipFinsRemovesSpursButNotBoundaryFaces) {
  const auto sphere = share(testmesh::sphere(8, 10));
  const auto grid = share(testmesh::grid(3));
  const FaceId f = FaceId(30);
  const FaceId g = sphere->GetFaceFaces(f)[0];
  FaceId edgeFace, across;  // a face with an open side, and a neighbour without one
  // Looks in the cell from x = 1 to 2 at the lower rim, away from the grid's corners, for the face
  // with an open side.
  for (FaceId h : gridCells(*grid, 1, 2, 0, 1))
    for (FaceId n : grid->GetFaceFaces(h))
      if (!n.isValid()) edgeFace = h;
  for (FaceId n : grid->GetFaceFaces(edgeFace))
    if (n.isValid() && !across.isValid()) across = n;
  // A fin has one selected side and two unselected neighbours; a lone face has three and goes only
  // with the flag. An open side rules a face out, so edgeFace stays while the face across from it
  // goes.
  const struct {
    const char* what;
    std::shared_ptr<Tessel> mesh;
    std::vector<FaceId> selected;
    bool withThreeSides;
    std::vector<int> kept;
  } cases[] = {
      {"two faces, each with one selected side", sphere, {f, g}, false, {}},
      {"lone face, no flag", sphere, {f}, false, {f.id}},
      {"lone face, flag", sphere, {f}, true, {}},
      {"a boundary side is never a fin", grid, {edgeFace, across}, true, {edgeFace.id}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeshFaceSelection s = selectionOf(c.mesh, c.selected);
    // The result must be true exactly when a face was dropped, that is, when fewer are kept than
    // were selected.
    EXPECT_EQ(s.ClipFins(c.withThreeSides), c.kept.size() != c.selected.size());
    EXPECT_EQ(idsOf(s), std::set<int>(c.kept.begin(), c.kept.end()));
  }
}

TEST(MeshFaceSelection, BowtieRemovalCutsTheFacesAroundThePinch) {
  const auto mesh = share(testmesh::grid(4));
  // Two 2 x 2 blocks that meet only at the vertex (2, 2).
  std::vector<FaceId> faces = gridCells(*mesh, 0, 2, 0, 2);
  for (FaceId f : gridCells(*mesh, 2, 4, 2, 4)) faces.push_back(f);
  MeshFaceSelection s = selectionOf(mesh, faces);
  VertId pinch;
  for (VertId v : mesh->VertexIndicesIter())
    if (mesh->GetVertex(v) == Vector3d(2, 2, 0)) pinch = v;

  // Only the last flag is on, so the change seen here comes from the bowtie step alone.
  EXPECT_TRUE(s.LocalOptimize(false, false, false, false, true));
  std::set<int> expected = idsOf(selectionOf(mesh, faces));
  // The walk around the vertex also meets unselected faces, for which erase does nothing.
  for (FaceId g : mesh->VertexFaceIter(pinch)) expected.erase(g.id);
  EXPECT_EQ(idsOf(s), expected);
  // The two blocks have 8 faces each, and 4 of these 16 touch the pinch, which leaves 12.
  EXPECT_EQ(s.Count(), 12);
  EXPECT_FALSE(s.LocalOptimize(false, false, false, false, true));
}

TEST(MeshFaceSelection, LocalOptimizeClipsASpurAndLeavesACleanFanAlone) {
  const auto mesh = share(testmesh::sphere(10, 12));
  const VertId v = VertId(1 + 4 * 12);  // valence 6, neighbours too
  std::vector<FaceId> fan;
  for (FaceId f : mesh->VertexFaceIter(v)) fan.push_back(f);
  ASSERT_EQ(fan.size(), 6u);

  MeshFaceSelection clean = selectionOf(mesh, fan);
  // Each face of the fan has two selected neighbours, so nothing counts as a spur and the call
  // reports no change.
  EXPECT_FALSE(clean.LocalOptimize(true));
  EXPECT_EQ(clean.Count(), 6);

  FaceId spur;
  // Two sides of fan[0] lead to other faces of the fan. The third leads out, and the face behind
  // it hangs on by that single side.
  for (FaceId n : mesh->GetFaceFaces(fan[0]))
    if (!clean.IsSelected(n)) spur = n;
  MeshFaceSelection spurred = selectionOf(mesh, fan);
  spurred.Select(spur, false);
  EXPECT_TRUE(spurred.LocalOptimize(true));
  EXPECT_EQ(idsOf(spurred), idsOf(clean));
}

TEST(MeshFaceSelection, FloodFillStopsAtWallsAndPredicates) {
  const auto mesh = share(testmesh::grid(5));
  const std::vector<FaceId> centreCell = gridCells(*mesh, 2, 3, 2, 3);

  // A closed ring of selected cells around the centre cell is a wall.
  MeshFaceSelection ring = selectionOf(mesh, gridCells(*mesh, 1, 4, 1, 4));
  for (FaceId f : centreCell) ring.Deselect(f);
  // The 3 x 3 cells hold 18 faces, less the 2 of the centre cell.
  ASSERT_EQ(ring.Count(), 16);
  // Selected faces stop the fill, so it adds the second centre face and cannot get past the ring:
  // 16 + 2 = 18.
  ring.FloodFill(centreCell[0]);
  EXPECT_EQ(ring.Count(), 18);

  // Seeds are added without the predicates; a freed seed spreads nowhere.
  const FaceId freed = gridCells(*mesh, 4, 5, 4, 5).front();
  mesh->RemoveFace(freed);
  MeshFaceSelection stopped(mesh);
  // The edge predicate returns true for each edge, which means stop, so the live seed is all that
  // gets selected.
  stopped.FloodFill({freed, centreCell[0]}, {}, [](EdgeId) { return true; });
  EXPECT_EQ(idsOf(stopped), std::set<int>({centreCell[0].id}));

  MeshFaceSelection half(mesh);
  // The face predicate also marks where to stop: faces whose centre lies beyond x = 3 are kept
  // out, which leaves three columns of five cells.
  half.FloodFill(gridCells(*mesh, 0, 1, 0, 1).front(), [&](FaceId n) { return mesh->GetFaceCenter(n).x > 3; });
  EXPECT_EQ(idsOf(half), idsOf(selectionOf(mesh, gridCells(*mesh, 0, 3, 0, 5))));
}

TEST(MeshFaceSelection, DivideIsolateGroupSplitsAtVertexContacts) {
  const auto fan = share(testmesh::fan(6, true));
  // All three faces meet at the hub, but only 3 and 4 share a side. Contact at a vertex does not
  // join, so face 0 is a group alone.
  MeshFaceSelection pinched = selectionOf(fan, {FaceId(0), FaceId(3), FaceId(4)});
  auto groups = pinched.DivideIsolateGroup();
  ASSERT_EQ(groups.size(), 2u);
  // Collected without regard to order, as the test does not rely on which group comes first.
  std::multiset<std::set<int>> found;
  for (const auto& g : groups) {
    EXPECT_EQ(g->GetMesh(), fan);
    found.insert(idsOf(*g));
  }
  EXPECT_EQ(found, (std::multiset<std::set<int>>{{0}, {3, 4}}));

  EXPECT_TRUE(MeshFaceSelection(fan).DivideIsolateGroup().empty());

  // A selected face that was removed since gives an empty group of its own.
  MeshFaceSelection stale = selectionOf(fan, {FaceId(1), FaceId(2)});
  fan->RemoveFace(FaceId(1));
  groups = stale.DivideIsolateGroup();
  ASSERT_EQ(groups.size(), 2u);
  // Face 2 makes up one group with a count of 1. The removed face 1 accounts for the other, whose
  // count is 0, so a caller has to expect empty groups.
  EXPECT_EQ(groups[0]->Count() + groups[1]->Count(), 1);
}

TEST(MeshFaceSelection, BorderEdgeIterYieldsEachBorderEdgeOnce) {
  const auto cube = share(testmesh::cube());
  MeshFaceSelection all(cube);
  all.Selects(cube->GetValidFaces());
  // On a closed mesh with all faces selected, each edge has a selected face on both sides, so
  // there is no border to walk.
  int n = 0;
  for (EdgeId e : all.BorderEdgeIter()) n += e.isValid();
  EXPECT_EQ(n, 0);

  MeshFaceSelection one = selectionOf(cube, {FaceId(4)});
  std::multiset<int> got;
  for (EdgeId e : one.BorderEdgeIter()) got.insert(e.id);
  const auto sides = cube->GetFaceEdges(FaceId(4));
  EXPECT_EQ(got, (std::multiset<int>{sides[0].id, sides[1].id, sides[2].id}));

  const auto grid = share(testmesh::grid(5));
  MeshFaceSelection patch = selectionOf(grid, gridCells(*grid, 0, 3, 1, 4));
  got.clear();
  for (EdgeId e : patch.BorderEdgeIter()) got.insert(e.id);
  EXPECT_EQ(got, bruteBorder(*grid, patch));  // open sides of the patch included
  // The patch is 3 x 3 cells, so its outline has 4 * 3 = 12 unit edges. Three of them, at x = 0,
  // lie on the rim of the grid.
  EXPECT_EQ(got.size(), 12u);
}

TEST(MeshFaceSelection, GenerateFromVertexAndEdgeSelectionsCountsHits) {
  const auto mesh = share(testmesh::sphere(10, 12));
  // The fixed seed gives the same sequence on each run, so the selection is irregular but
  // repeatable.
  std::mt19937 rng(3);
  MeshVertexSelection verts(mesh);
  for (VertId v : mesh->VertexIndicesIter())
    if (rng() % 2) verts.Select(v, false);
  const auto edges = MeshEdgeSelection::GenerateFromFaceSel(*MeshFaceSelection::GenerateFromVertexSel(verts, 2));

  for (int n : {-3, 0, 1, 2, 3, 7}) {
    SCOPED_TRACE(n);
    // The threshold is held to 1..3, the possible hits on a triangle: -3 and 0 act like 1, and 7
    // acts like 3.
    const int t = std::clamp(n, 1, 3);
    std::set<int> byVerts, byEdges;
    // The reference result, counting selected corners and sides face by face without the
    // selection's own code.
    for (FaceId f : mesh->FaceIndexIter()) {
      int cornerHits = 0, sideHits = 0;
      for (VertId v : mesh->GetFaceVerts(f)) cornerHits += verts.IsSelected(v);
      for (EdgeId e : mesh->GetFaceEdges(f)) sideHits += edges->IsSelected(e);
      if (cornerHits >= t) byVerts.insert(f.id);
      if (sideHits >= t) byEdges.insert(f.id);
    }
    EXPECT_EQ(idsOf(*MeshFaceSelection::GenerateFromVertexSel(verts, n)), byVerts);
    EXPECT_EQ(idsOf(*MeshFaceSelection::GenerateFromEdgeSel(edges, n)), byEdges);
  }

  // The list form counts a vertex as often as it is listed.
  const VertId v = VertId(30);
  std::set<int> fanOfV;
  for (FaceId f : mesh->VertexFaceIter(v)) fanOfV.insert(f.id);
  // Three mentions of v give three hits at one corner, so the faces around v reach the threshold
  // of 3 although no other corner is listed.
  EXPECT_EQ(idsOf(*MeshFaceSelection::GenerateFromVertexSel(mesh, {v, v, v}, 3)), fanOfV);
  EXPECT_EQ(MeshFaceSelection::GenerateFromVertexSel(std::shared_ptr<MeshVertexSelection>(), 1), nullptr);
}
