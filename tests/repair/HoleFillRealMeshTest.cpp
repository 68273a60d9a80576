/*
 * Opens holes in dental meshes read from data files, closes them again, and judges the result by
 * topology, by crossing face pairs and by distance to the uncut surface. cutHole makes a hole and
 * hands back a rim half-edge; that id is then used on the cut mesh or on copies of it, so a copy
 * has to keep the numbering. After the fill, the operator's set of new faces goes to
 * newSelfIntersections or to a check local to the test. The last tests turn to whole models:
 * MeshAutoFixer on touching teeth, and many holes filled in one mesh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <vector>

#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshAABBTree.h"
#include "Tessel/math/IntrTriangle3Triangle3.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/repair/MeshAutoFixer.h"
#include "Tessel/repair/MeshFillHole.h"
#include "repair/HoleFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// Removes the faces reached from `seed` across edges while their centres lie
// within `radius` of the seed's centre. Answers a half-edge of the new hole's
// rim when the cut left exactly one new loop (a disk), else -1.
HEdgeId cutHole(Tessel& mesh, FaceId seed, double radius) {
  // Taken before any face goes, so that a mesh with an open rim of its own can be cut too: the
  // final check compares against this count, not against zero.
  const int boundaryBefore = holes::boundaryEdgeCount(mesh);
  const Vector3d centre = mesh.GetFaceCenter(seed);
  std::vector<char> seen(mesh.RawFaceCount(), 0);
  std::deque<FaceId> queue{seed};
  std::vector<FaceId> cut;
  // The seed is queued without a distance test, so even a radius smaller than one face removes the
  // seed itself.
  seen[size_t(seed.id)] = 1;
  while (!queue.empty()) {
    const FaceId f = queue.front();
    queue.pop_front();
    cut.push_back(f);
    // A side without a neighbour yields an invalid id, and the validity test has to come first
    // because the id indexes `seen`.
    for (FaceId g : mesh.GetFaceFacesUnsafe(f))
      if (g.isValid() && !seen[size_t(g.id)] && distance(mesh.GetFaceCenter(g), centre) < radius) {
        // Marked when queued, not when taken out: a face reached from two neighbours would
        // otherwise enter `cut` twice and be removed twice.
        seen[size_t(g.id)] = 1;
        queue.push_back(g);
      }
  }
  // Collected while the faces still exist. An edge between two cut faces is listed twice, which
  // harms neither the sort nor the binary search.
  std::vector<EdgeId> edges;
  for (FaceId f : cut)
    for (EdgeId e : mesh.GetFaceEdges(f)) edges.push_back(e);
  for (FaceId f : cut) mesh.RemoveFace(f);
  // The order serves the binary search below, and it makes the answer repeatable: the rim starts
  // from the boundary edge with the lowest id.
  std::sort(edges.begin(), edges.end());
  for (EdgeId e : edges)
    if (mesh.IsBoundary(e)) {
      // Picks the side that has no face on its left, the same convention as firstHoleHalfEdge,
      // because rimOf walks around the opening from such a half-edge.
      const HEdgeId h = mesh.HELeft(hedgeOf(e, 0)).isValid() ? hedgeOf(e, 1) : hedgeOf(e, 0);
      const std::vector<HEdgeId> rim = holes::rimOf(mesh, h);
      for (HEdgeId x : rim)
        if (!std::binary_search(edges.begin(), edges.end(), edgeOf(x))) return HEdgeId();  // met another hole
      // Exactly this one loop may have been added. On a closed mesh a rim of 12 must give 12
      // boundary edges; if a second loop of 5 was left, the count is 17 and the answer is -1. The
      // faces stay removed in that case as well.
      return holes::boundaryEdgeCount(mesh) == boundaryBefore + int(rim.size()) ? h : HEdgeId();
    }
  // Reached when none of the collected edges is a boundary now, for instance after the cut took a
  // whole separate part.
  return HEdgeId();
}

// Pairs of a new face and any face without a shared corner that intersect,
// found through a uniform grid of face boxes.
int newSelfIntersections(const Tessel& mesh, const FaceBitSet& created) {
  // The cell size is the longest edge among the new faces. A new face's box is no wider than that
  // along an axis, so it touches at most two cells per axis, eight in all; older, larger faces may
  // cover more.
  double cell = 0;
  int counted = 0;
  for (FaceId f : created) {
    const Triangle3d t = mesh.GetTriangle3D(f);
    cell = std::max({cell, distance(t.v[0], t.v[1]), distance(t.v[1], t.v[2]), distance(t.v[2], t.v[0])});
    ++counted;
  }
  // Without new faces `cell` is still 0, and the key below would divide by it.
  if (counted == 0) return 0;
  // Rounding down keeps cells equally wide on both sides of zero: with a cell of 2, x = -1 lands
  // in cell -1 and x = 1 in cell 0, while a plain cast would put both into 0.
  auto key = [cell](const Vector3d& p) {
    return std::array<long, 3>{long(std::floor(p.x / cell)), long(std::floor(p.y / cell)), long(std::floor(p.z / cell))};
  };
  std::map<std::array<long, 3>, std::vector<FaceId>> grid;
  // A face is entered into each cell its box touches. Two triangles that meet have a point in
  // common, and the cell holding that point lists both, so looking only at shared cells misses no
  // pair.
  for (FaceId f : mesh.FaceIndexIter()) {
    const Triangle3d t = mesh.GetTriangle3D(f);
    Box3d box;
    for (const Vector3d& p : t.v) box.include(p);
    const auto lo = key(box.min), hi = key(box.max);
    for (long x = lo[0]; x <= hi[0]; ++x)
      for (long y = lo[1]; y <= hi[1]; ++y)
        for (long z = lo[2]; z <= hi[2]; ++z) grid[{x, y, z}].push_back(f);
  }
  int pairs = 0;
  for (FaceId f : created) {
    const Triangle3d t = mesh.GetTriangle3D(f);
    const auto cf = mesh.GetFaceVerts(f);
    Box3d box;
    for (const Vector3d& p : t.v) box.include(p);
    const auto lo = key(box.min), hi = key(box.max);
    std::vector<FaceId> near;
    for (long x = lo[0]; x <= hi[0]; ++x)
      for (long y = lo[1]; y <= hi[1]; ++y)
        for (long z = lo[2]; z <= hi[2]; ++z)
          if (auto it = grid.find({x, y, z}); it != grid.end()) near.insert(near.end(), it->second.begin(), it->second.end());
    // A neighbour that shares several cells with f was gathered several times; without this step
    // its pair would be counted once per cell.
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    for (FaceId g : near) {
      // A pair of two new faces comes up from both sides and is counted only from the lower id: 10
      // with 12 counts at f = 10 and is skipped at f = 12. An old face is never f, so its pair
      // counts whatever its id.
      if (g == f || (created.test(g) && g < f)) continue;
      const auto cg = mesh.GetFaceVerts(g);
      // Faces with a common corner touch there by construction, and the intersection test could
      // report them. They are left out, so this count says nothing about overlaps between such
      // neighbours.
      bool shares = false;
      for (VertId a : cf)
        for (VertId b : cg) shares |= a == b;
      if (!shares && IntrTriangle3Triangle3::Intersects(t, mesh.GetTriangle3D(g))) ++pairs;
    }
  }
  return pairs;
}

}  // namespace

// Six seeds and four radii give up to 24 holes, each cut from an untouched copy of the tooth, and
// each hole is filled once per row of the table.
TEST(HoleFillRealMesh, ToothHolesCloseUnderEveryAvailableMode) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel tooth = testdata::readObj(path);
  ASSERT_GT(tooth.ValidFaceCount(), 5000u);
  // The circumscribed and smallest-angle metrics ignore the surface's
  // shape, so on a curved rim their patch may fold through the crown; only
  // closure is required of them.
  const struct {
    MeshFillHole::FillMode mode;
    MeshFillHole::HoleMetric metric;
    bool followsSurface;
  } modes[] = {{MeshFillHole::CentralVertexFan, MeshFillHole::MinAreaMetric, true},
               {MeshFillHole::PlannedTriangulation, MeshFillHole::UniversalMetric, true},
               {MeshFillHole::PlannedTriangulation, MeshFillHole::MinAreaMetric, true},
               {MeshFillHole::PlannedTriangulation, MeshFillHole::CircumscribedMetric, false},
               {MeshFillHole::PlannedTriangulation, MeshFillHole::FallbackMetric, false},
               {MeshFillHole::PlannedTriangulation, MeshFillHole::MinTriAngleMetric, false}};
  int folded = 0;
  // The start value is above any rim length expected here, so the first hole replaces it. If no
  // cut succeeds, both values stay as they are and the range checks at the end fail instead of
  // passing on nothing.
  int smallest = 1 << 30, largest = 0;
  for (int seed = 0; seed < 6; ++seed)
    for (double radius : {0.35, 1.0, 2.0, 3.5}) {
      Tessel cut = tooth;
      // Multiplying before dividing spreads the seeds evenly over the ids: with 6000 raw faces
      // they are 0, 1000, 2000 and so on up to 5000.
      const HEdgeId h = cutHole(cut, FaceId(int(seed * cut.RawFaceCount() / 6)), radius);
      if (!h.isValid()) continue;
      const int n = int(holes::rimOf(cut, h).size());
      smallest = std::min(smallest, n);
      largest = std::max(largest, n);
      for (const auto& m : modes) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " radius " << radius << " rim " << n << " mode "
                                        << int(m.mode) << " metric " << int(m.metric));
        // The operator changes its mesh in place, so each row needs its own copy of the cut; `h`
        // names the same rim in all of them.
        auto mesh = std::make_shared<Tessel>(cut);
        MeshFillHole op(mesh);
        op.SetBoundaryEdge(h);
        op.SetFillMode(m.mode);
        op.SetMetric(m.metric);
        ASSERT_EQ(op.Update({})->code, 0);
        EXPECT_TRUE(mesh->IsClosed());
        EXPECT_EQ(testmesh::checkConsistency(*mesh), "");
        const int crossings = newSelfIntersections(*mesh, op.GetNewFaces());
        if (m.followsSurface)
          EXPECT_EQ(crossings, 0);
        else
          folded += crossings;
      }
    }
  std::printf("tooth holes of %d to %d rim edges; %d crossing pairs under the shape-blind metrics\n", smallest,
              largest, folded);
  // Cuts that left no single loop were skipped, so these two limits make sure that both short and
  // long rims were really filled.
  EXPECT_LE(smallest, 10);
  EXPECT_GE(largest, 60);
}

TEST(HoleFillRealMesh, RefinedModesCloseToothHolesNearTheOriginalSurface) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel tooth = testdata::readObj(path);
  // Built from the uncut tooth, this is the reference surface onto which patch points are
  // projected to measure how far off they lie.
  const MeshAABBTree original(tooth, true);
  const struct {
    MeshFillHole::FillMode mode;
    bool smooth, nearby;
  } modes[] = {{MeshFillHole::CentralVertexFanRemesh, false, false},
               {MeshFillHole::PlannedRemesh, false, false},
               {MeshFillHole::PlannedRefined, false, false},
               {MeshFillHole::PlannedRefined, true, false},
               {MeshFillHole::PlannedRefined, true, true}};
  double worst = 0;
  int holesCut = 0;
  for (int seed = 0; seed < 4; ++seed)
    for (double radius : {1.0, 2.5}) {  // holes up to 5 mm across
      Tessel cut = tooth;
      const HEdgeId h = cutHole(cut, FaceId(int(seed * cut.RawFaceCount() / 4 + 7)), radius);
      if (!h.isValid()) continue;
      ++holesCut;
      // The hole's width is the largest distance between two rim vertices, found by comparing each
      // with each; it decides below which limit applies.
      double across = 0;
      const auto rim = holes::rimOf(cut, h);
      for (HEdgeId x : rim)
        for (HEdgeId y : rim) across = std::max(across, distance(cut.HEOrgPos(x), cut.HEOrgPos(y)));
      // The flat planned patch's centres, for comparison.
      double flat = 0;
      {
        // This patch is measured at its face centres because its corners are rim vertices, which
        // lie on the original surface anyway and would show a distance of zero.
        auto plain = std::make_shared<Tessel>(cut);
        MeshFillHole op(plain);
        op.SetBoundaryEdge(h);
        ASSERT_EQ(op.Update({})->code, 0);
        for (FaceId f : op.GetNewFaces())
          flat = std::max(flat, distance(original.Project(plain->GetFaceCenter(f)), plain->GetFaceCenter(f)));
      }
      for (const auto& m : modes) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " radius " << radius << " mode " << int(m.mode)
                                        << " smooth " << m.smooth << m.nearby);
        auto mesh = std::make_shared<Tessel>(cut);
        MeshFillHole op(mesh);
        op.SetBoundaryEdge(h);
        op.SetFillMode(m.mode);
        op.SetSmooth(m.smooth);
        op.SetSmoothNearby(m.nearby);
        ASSERT_EQ(op.Update({})->code, 0);
        EXPECT_TRUE(mesh->IsClosed());
        EXPECT_EQ(testmesh::checkConsistency(*mesh), "");
        EXPECT_EQ(newSelfIntersections(*mesh, op.GetNewFaces()), 0);
        // Only the two smoothed rows go on to the distance checks; the others are done once
        // closure, consistency and crossings have been checked.
        if (m.mode != MeshFillHole::PlannedRefined || !m.smooth) continue;
        // With no new vertices the loop below would leave `off` at 0 and the limits would pass
        // without having measured anything.
        EXPECT_TRUE(op.GetNewVerts().any());
        double off = 0;
        for (VertId v : op.GetNewVerts())
          off = std::max(off, distance(original.Project(mesh->GetVertex(v)), mesh->GetVertex(v)));
        std::printf("hole %.2f mm across, %zu rim edges, smooth nearby %d: smart fill %.3f mm, flat fill %.3f mm off\n",
                    across, rim.size(), int(m.nearby), off, flat);
        // Small holes stay within half a millimetre; on the crown's curve a
        // hole of 5 mm sags more, but less than the flat patch unless the
        // band around the seam, old surface included, is re-smoothed too.
        if (across < 3.0) {
          EXPECT_LT(off, 0.5);
        }
        if (!m.nearby) {
          EXPECT_LT(off, flat);
        }
        worst = std::max(worst, off);
      }
    }
  std::printf("%d tooth holes; smart fill's new vertices at most %.3f mm off the surface\n", holesCut, worst);
  EXPECT_GE(holesCut, 4);
}

TEST(HoleFillRealMesh, TwoToothHolesAreStitchedIntoOneClosedSurface) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  Tessel tooth = testdata::readObj(path);
  // Both cuts go into the same mesh. Had the second run into the first, cutHole would have
  // answered -1 and the assertion below would stop the test.
  const HEdgeId a = cutHole(tooth, FaceId(100), 1.0);
  const HEdgeId b = cutHole(tooth, FaceId(int(tooth.RawFaceCount()) - 100), 1.0);
  ASSERT_TRUE(a.isValid() && b.isValid());
  const size_t rims = holes::rimOf(tooth, a).size() + holes::rimOf(tooth, b).size();
  auto mesh = std::make_shared<Tessel>(tooth);
  MeshFillHole op(mesh);
  op.SetBoundaryEdges(a, b);
  ASSERT_EQ(op.Update({})->code, 0);
  // A band between two loops that adds no vertices has one triangle per rim edge: rims of 10 and
  // 14 edges give 24 faces.
  EXPECT_EQ(op.GetNewFaces().count(), rims);
  EXPECT_TRUE(mesh->IsClosed());
  EXPECT_EQ(testmesh::checkConsistency(*mesh), "");
}

TEST(HoleFillRealMesh, ScanArchRimAndCutHolesAreClosed) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_scan.obj");
  const auto t0 = std::chrono::steady_clock::now();
  Tessel scan = testdata::readObj(path);
  const auto t1 = std::chrono::steady_clock::now();
  // The scan is open from the start. This count is what the boundary has to return to after each
  // cut hole is filled.
  const int rimEdges = holes::boundaryEdgeCount(scan);
  ASSERT_GT(rimEdges, 2000);
  // Holes in crowns and gum first: each closes back to the outer rim alone.
  // (Wider cuts across several crowns leave rims that no patch on the rim
  // vertices alone can span without crossing the neighbouring crowns.)
  int cutHoles = 0, largestCut = 0;
  // Cutting and filling both happen in `scan` itself, so each round starts from the surface the
  // previous fill left behind. Odd seeds use radius 4.0, even ones 2.5.
  for (int seed = 1; seed < 5; ++seed) {
    const HEdgeId h = cutHole(scan, FaceId(int(seed * scan.RawFaceCount() / 5)), seed % 2 ? 4.0 : 2.5);
    if (!h.isValid()) continue;
    ++cutHoles;
    const int n = int(holes::rimOf(scan, h).size());
    FaceBitSet created;
    alg::FillHoleParams params;
    params.metric = alg::getMinAreaMetric(scan);
    params.duplicateEdgePolicy = 1;
    params.outNewFaces = &created;
    alg::fillHole(scan, h, params);
    std::printf("arch hole of %d rim edges\n", n);
    largestCut = std::max(largestCut, n);
    // Triangulating a loop of n edges without extra vertices takes n - 2 triangles, so a rim of
    // 150 gives 148 new faces.
    EXPECT_EQ(created.count(), size_t(n - 2)) << "rim " << n;
    EXPECT_EQ(holes::boundaryEdgeCount(scan), rimEdges);
    EXPECT_EQ(newSelfIntersections(scan, created), 0) << "rim " << n;
  }
  EXPECT_GE(cutHoles, 2);
  EXPECT_GE(largestCut, 150);
  const auto t2 = std::chrono::steady_clock::now();

  // The outer rim lies in the cut plane: a cap without folds has as much
  // area as its signed area across that plane.
  auto mesh = std::make_shared<Tessel>(scan);
  MeshFillHole op(mesh);
  // The cut holes are closed by now, so the first open half-edge found belongs to the outer rim.
  op.SetBoundaryEdge(holes::firstHoleHalfEdge(*mesh));
  ASSERT_EQ(op.Update({})->code, 0);
  const auto t3 = std::chrono::steady_clock::now();
  EXPECT_TRUE(mesh->IsClosed());
  EXPECT_EQ(testmesh::checkConsistency(*mesh), "");
  EXPECT_EQ(op.GetNewFaces().count(), size_t(rimEdges - 2));
  Vector3d signedArea;
  double area = 0;
  for (FaceId f : op.GetNewFaces()) {
    // Passing false leaves the normal unnormalised, so its length grows with the face's area. Both
    // sums carry the same factor, which drops out of the comparison.
    const Vector3d n = mesh->GetFaceNormalUnsafe(f, false);
    signedArea += n;
    area += n.length();
  }
  // The length of a sum of vectors reaches the sum of their lengths only if all point the same
  // way. Faces worth 3 facing up and 1 folded over give 2 against 4.
  EXPECT_NEAR(signedArea.length(), area, 1e-6 * area);
  std::printf("read %.2f s, cut holes %.2f s, rim of %d edges %.2f s\n", std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count(), rimEdges, std::chrono::duration<double>(t3 - t2).count());
}

TEST(HoleFillRealMesh, FixerLeavesTouchingTeethWithFewerCrossings) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  auto mesh = std::make_shared<Tessel>(testdata::readObj(path));
  MeshAutoFixer fixer(mesh);
  const size_t before = fixer.FindSelfIntersectionFaces().size();
  const int parts = fixer.FindMeshParts();
  // Both are preconditions of the checks at the end: without crossings nothing could decrease, and
  // with a single part the count of parts would prove little.
  ASSERT_GT(before, 0u);
  ASSERT_GT(parts, 1);
  // Every tooth is a part of its own: keep them all.
  AutoFixerOption option;
  option.removeSmallIsolateParts = false;
  fixer.SetOption(option);
  testlog::LogCapture log;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(fixer.Update({})->code, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const size_t after = fixer.FindSelfIntersectionFaces().size();
  std::printf("self-intersecting faces %zu before, %zu after; %d parts; fixer %.2f s\n", before, after,
              fixer.FindMeshParts(), seconds);
  for (const auto& line : log.texts()) std::printf("  %s\n", line.c_str());
  // Only a decrease is asked for, not zero, while closure and the number of parts must hold
  // exactly.
  EXPECT_LT(after, before);
  EXPECT_TRUE(mesh->IsClosed());
  EXPECT_TRUE(fixer.FindHoles().empty());
  EXPECT_TRUE(fixer.FindNonManifoldVertices().empty());
  EXPECT_EQ(fixer.FindMeshParts(), parts);
  EXPECT_EQ(testmesh::checkConsistency(*mesh), "");
}

// Holes of 1.2, 3 and 5 mm punched all over the study model, filled under
// every metric and by the fan, and the
// scan's whole planar rim under the metric whose plan used to fold: no fill
// may add a face pair that crosses.
TEST(HoleFillRealMesh, FillsAddNoCrossingFacePairs) {
  TESSEL_REQUIRE_DATA(modelPath, "dental/case0_upper_model.obj");
  TESSEL_REQUIRE_DATA(scanPath, "dental/case0_upper_scan.obj");
  const Tessel model = testdata::readObj(modelPath);
  // Crossing pairs among the faces whose boxes meet a patch's box.
  auto crossingsNear = [](const Tessel& mesh, const std::vector<FaceBitSet>& patches) {
    // One box per patch: a single box around all patches would take in most of the model and make
    // the search much larger.
    std::vector<Box3d> boxes;
    for (const FaceBitSet& created : patches) {
      Box3d box;
      for (FaceId f : created)
        for (const Vector3d& p : mesh.GetTriangle3D(f).v) box.include(p);
      boxes.push_back(box);
    }
    // The region holds old faces as well as new ones, since smoothing nearby may move old faces
    // into a crossing. A pair of two old faces near a patch therefore counts too.
    FaceBitSet region(mesh.RawFaceCount());
    for (FaceId f : mesh.FaceIndexIter()) {
      Box3d b;
      for (const Vector3d& p : mesh.GetTriangle3D(f).v) b.include(p);
      for (const Box3d& box : boxes)
        if (b.intersects(box)) {
          region.set(f);
          break;
        }
    }
    const auto pairs = alg::findSelfCollidingTrianglePairs(RegionMesh<FaceTag>(mesh, &region));
    // A search that returns no result becomes -1, which differs from the expected 0 and so fails
    // the test instead of looking like a mesh without crossings.
    return pairs ? int(pairs->size()) : -1;
  };
  struct Case {
    MeshFillHole::FillMode mode;
    MeshFillHole::HoleMetric metric;
  };
  std::vector<Case> cases;
  // Runs through the enumerators by value up to and including MinTriAngleMetric; a metric added
  // after it would not be covered until this bound moves.
  for (int m = 0; m <= MeshFillHole::MinTriAngleMetric; ++m)
    cases.push_back({MeshFillHole::PlannedTriangulation, MeshFillHole::HoleMetric(m)});
  cases.push_back({MeshFillHole::CentralVertexFan, MeshFillHole::MinAreaMetric});
  int holesFilled = 0;
  for (const double diameter : {1.2, 3.0, 5.0}) {
    Tessel punched = model;
    std::vector<HEdgeId> rims;
    // The seeds are the middles of ten equal id ranges: with 20000 raw faces they are 1000, 3000
    // and so on up to 19000. Cuts that leave no single loop drop out, and at least six must
    // remain.
    for (int k = 0; k < 10; ++k)
      if (const HEdgeId h = cutHole(punched, FaceId(int((2 * k + 1) * punched.RawFaceCount() / 20)), diameter / 2);
          h.isValid())
        rims.push_back(h);
    ASSERT_GE(rims.size(), 6u) << diameter;
    for (const Case& c : cases) {
      auto mesh = std::make_shared<Tessel>(punched);
      std::vector<FaceBitSet> patches;
      // All holes of one case are filled in the same mesh one after another, so the half-edges
      // stored in `rims` must stay valid while other holes are closed.
      for (HEdgeId h : rims) {
        MeshFillHole fill(mesh);
        fill.SetBoundaryEdge(edgeOf(h));
        fill.SetFillMode(c.mode);
        fill.SetMetric(c.metric);
        fill.SetSmooth(true);
        fill.SetSmoothNearby(true);
        ASSERT_EQ(fill.Update({})->code, 0);
        patches.push_back(fill.GetNewFaces());
        ++holesFilled;
      }
      EXPECT_EQ(crossingsNear(*mesh, patches), 0) << diameter << " mm, mode " << c.mode << ", metric " << c.metric;
    }
  }
  // Guards against a shrunken table: at the minimum of six rims per diameter each case adds 18
  // fills, so six cases are needed to pass 100.
  EXPECT_GT(holesFilled, 100);


  auto scan = std::make_shared<Tessel>(testdata::readObj(scanPath));
  MeshFillHole fill(scan);
  fill.SetBoundaryEdge(edgeOf(holes::firstHoleHalfEdge(*scan)));
  fill.SetMetric(MeshFillHole::CircumscribedMetric);
  ASSERT_EQ(fill.Update({})->code, 0);
  EXPECT_TRUE(scan->IsClosed());
  EXPECT_EQ(crossingsNear(*scan, {fill.GetNewFaces()}), 0);
}
