/*
 * Runs alg::decimate and its operator TesselDecimation on small generated meshes and checks
 * counts, positions, limits, hooks and cancelling. A typical test builds a mesh, takes
 * openSettings, tightens the one or two settings it is about, runs, and compares the mesh with a
 * copy of its state taken before. The run works in place and also updates the bit sets handed over
 * by pointer, so what a test needs from the old state must be saved first. The hooks called during
 * the run see the mesh as it is at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <set>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/remesh/MeshDecimate.h"
#include "Tessel/remesh/MeshDecimator.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

// A grid in z = 0 whose inner vertices are nudged in the plane, so edge
// costs differ and collapses have something to choose between.
Tessel jitteredGrid(int n) {
  // The nudge depends on the vertex number alone, so repeated calls give the same mesh. Boundary
  // vertices are skipped, which keeps the outline of the grid straight.
  Tessel m = testmesh::grid(n);
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) {
    if (m.IsBoundary(v)) continue;
    Vector3d p = m.GetVertex(v);
    p.x += 0.2 * std::sin(7.1 * v.id);
    p.y += 0.2 * std::cos(3.3 * v.id);
    m.SetVertex(v, p);
  }
  return m;
}

// A closed surface with curvature everywhere (sphere radii modulated).
Tessel bumpySphere(int rings, int segments) {
  // The factor lies between 0.9 and 1.1, so points move along their rays and the connectivity of
  // the sphere is kept.
  Tessel m = testmesh::sphere(rings, segments);
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) {
    const Vector3d p = m.GetVertex(v);
    m.SetVertex(v, p * (1 + 0.1 * std::sin(5 * p.x) * std::cos(4 * p.y + p.z)));
  }
  return m;
}

// With both limits at DBL_MAX and no count set, a run stops by itself after half of the faces, or
// half of the region if there is one. A test that wants another amount sets maxReduceFace; a
// finite error or edge limit also turns the automatic half off.
alg::DecimateSettings openSettings() {
  alg::DecimateSettings s;
  s.maxError = DBL_MAX;
  s.maxEdgeLength = DBL_MAX;
  return s;
}

// Skips deleted vertices, whose slots remain in an unpacked mesh and would otherwise pass off old
// positions as kept ones.
std::vector<Vector3d> positions(const Tessel& m) {
  std::vector<Vector3d> out;
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id)
    if (m.Valid(v)) out.push_back(m.GetVertex(v));
  return out;
}

// Two snapshots are equal only if the coordinates match exactly, without tolerance. A mesh with a
// NaN coordinate would not even equal itself.
struct Snapshot {
  std::vector<Index<VertId, 3>> faces;
  std::vector<Vector3d> verts;
  bool operator==(const Snapshot&) const = default;
};

// Faces are the valid ones in order of their ids, while vertices are all the slots, deleted ones
// included. Equality therefore also covers what a run leaves behind in the slots of removed
// vertices.
Snapshot snapshot(const Tessel& m) {
  Snapshot s;
  for (FaceId f(0); f.id < int(m.RawFaceCount()); ++f.id)
    if (m.Valid(f)) s.faces.push_back(m.GetFaceVerts(f));
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) s.verts.push_back(m.GetVertex(v));
  return s;
}

}  // namespace

// An inner collapse on a closed mesh takes one vertex, three edges and two faces. Removing 500 of
// the 1000 faces thus costs 250 vertices, and V - E + F changes by -1 + 3 - 2 = 0 each time, which
// is why the Euler characteristic must hold.
TEST(Decimate, OpenLimitsRemoveHalfTheFacesOfAClosedMesh) {
  auto mesh = std::make_shared<Tessel>(bumpySphere(26, 20));
  ASSERT_EQ(mesh->ValidFaceCount(), 1000u);
  const long euler = testmesh::eulerCharacteristic(*mesh);
  TesselDecimation op(mesh);
  EXPECT_EQ(op.GetRemovedFaceCount(), 0);
  EXPECT_EQ(op.GetRemovedVertCount(), 0);
  EXPECT_EQ(op.Update({})->code, 0);
  EXPECT_EQ(op.GetRemovedFaceCount(), 500);
  EXPECT_EQ(op.GetRemovedVertCount(), 250);
  EXPECT_EQ(mesh->ValidFaceCount(), 500u);
  EXPECT_TRUE(testmesh::consistent(*mesh)) << testmesh::checkConsistency(*mesh);
  EXPECT_EQ(testmesh::eulerCharacteristic(*mesh), euler);
}

// Either limit below one ends the run before any work, even if the other leaves room: -3 faces
// with 10 vertices does nothing. The unchanged time stamp shows that the mesh was not even marked
// as modified.
TEST(Decimate, LimitBelowOneLeavesTheMeshUnchanged) {
  for (const auto& [faces, verts] : {std::pair{0, INT_MAX}, {INT_MAX, 0}, {-3, 10}}) {
    Tessel mesh = bumpySphere(10, 12);
    const Snapshot before = snapshot(mesh);
    const int stamp = mesh.GetTimeStamp();
    alg::DecimateSettings s = openSettings();
    s.maxReduceFace = faces;
    s.maxReduceVertex = verts;
    const alg::DecimateResult r = alg::decimate(mesh, s);
    EXPECT_EQ(r.removedFaceCount, 0);
    EXPECT_EQ(r.removedVertCount, 0);
    EXPECT_EQ(r.lastError, 0.0);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(snapshot(mesh), before);
    EXPECT_EQ(mesh.GetTimeStamp(), stamp);
  }
}

TEST(Decimate, WithoutVertexOptimisationKeptVerticesStayOnOldPositions) {
  Tessel mesh = bumpySphere(16, 16);
  const std::vector<Vector3d> old = positions(mesh);
  const std::set<std::tuple<double, double, double>> oldSet = [&] {
    std::set<std::tuple<double, double, double>> s;
    for (const Vector3d& p : old) s.insert({p.x, p.y, p.z});
    return s;
  }();
  alg::DecimateSettings s = openSettings();
  // Without optimised positions a collapse puts the kept vertex on one of the two ends, so the
  // coordinates can be looked up exactly in oldSet, with no tolerance.
  s.optimizeVertexPos = false;
  s.maxReduceFace = int(mesh.ValidFaceCount()) * 3 / 4;
  const alg::DecimateResult r = alg::decimate(mesh, s);
  EXPECT_GT(r.removedFaceCount, 0);
  for (const Vector3d& p : positions(mesh)) EXPECT_TRUE(oldSet.count({p.x, p.y, p.z})) << p.x << " " << p.y;
}

// With all the faces in one plane, many places in that plane cost the same, so the solved position
// is poorly determined there. It must still not leave z = 0 by more than rounding.
TEST(Decimate, PlanarGridStaysInItsPlane) {
  Tessel mesh = jitteredGrid(12);
  alg::DecimateSettings s = openSettings();
  s.maxReduceFace = int(mesh.ValidFaceCount()) * 2 / 3;
  const alg::DecimateResult r = alg::decimate(mesh, s);
  EXPECT_GT(r.removedFaceCount, 0);
  for (const Vector3d& p : positions(mesh)) EXPECT_NEAR(p.z, 0.0, 1e-12);
  EXPECT_TRUE(testmesh::consistent(mesh));
}

TEST(Decimate, BoundaryVerticesNeverMoveWhenTold) {
  // A hook asking for another place must not move a held end either.
  for (const auto& [nearBd, hook] : {std::pair{true, false}, {false, false}, {true, true}}) {
    SCOPED_TRACE(testing::Message() << nearBd << hook);
    Tessel mesh = jitteredGrid(10);
    // Taken before the run, since collapses may change which vertices are on the boundary. The
    // loop after the run walks the same set in the same order, so the index i finds the old
    // position of each vertex.
    const VertBitSet bd = alg::getBoundaryVerts(mesh, nullptr);
    std::vector<Vector3d> bdPos;
    for (VertId v = bd.findFirst(); v.isValid(); v = bd.findNext(v)) bdPos.push_back(mesh.GetVertex(v));
    alg::DecimateSettings s = openSettings();
    s.touchBdVerts = false;
    // Decides whether an edge with one held end may collapse at all. If it may, the result has to
    // land on the held end.
    s.touchNearBdEdges = nearBd;
    // As many as there are faces, so the count never stops the run and it goes on until no
    // admissible collapse is left. That tries the held vertices hardest.
    s.maxReduceFace = int(mesh.ValidFaceCount());
    // The shift has a z part as well, so a held vertex that followed the hook would also leave the
    // plane of the grid.
    if (hook) s.collapseHook = [](EdgeId, double&, Vector3d& x) { x += Vector3d(0.01, 0.01, 0.01); };
    const alg::DecimateResult r = alg::decimate(mesh, s);
    EXPECT_GT(r.removedFaceCount, 0);
    size_t i = 0;
    for (VertId v = bd.findFirst(); v.isValid(); v = bd.findNext(v), ++i) {
      ASSERT_TRUE(mesh.Valid(v)) << v.id;
      EXPECT_EQ(mesh.GetVertex(v), bdPos[i]) << v.id;
    }
    if (!nearBd) {  // no edge with a boundary end collapses, so no boundary vertex gains a boundary edge
      for (VertId v = bd.findFirst(); v.isValid(); v = bd.findNext(v)) EXPECT_TRUE(mesh.IsBoundary(v));
    }
  }
}

// An inner vertex standing exactly on a held boundary vertex (as marching
// cubes leaves them where the level passes through a grid point): the
// collapse of their zero-length edge must keep the held one, whichever end
// of the edge it is.
TEST(Decimate, HeldBoundaryVertexSurvivesACoincidentInnerNeighbour) {
  // p a q on the held bottom rim, u m w on the top rim; b inner, on a.
  const std::vector<Vector3d> at = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {1, 0, 0}};
  // The neighbours of b are a, u, m and w, which close a ring around it, so b is the sole inner
  // vertex. The faces {a, b, u} and {a, w, b} have no area, because a and b coincide; they are the
  // two that go when the edge a-b collapses.
  constexpr int p = 0, a = 1, q = 2, u = 3, m = 4, w = 5, b = 6;
  const std::vector<std::array<int, 3>> faces = {{p, a, u}, {a, b, u}, {b, m, u}, {b, w, m}, {a, w, b}, {a, q, w}};
  for (const int strategy : {0, 1})
    for (const bool innerFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << "strategy " << strategy << (innerFirst ? ", inner vertex first" : ""));
      // Swapping the numbers of a and b turns the zero-length edge around.
      auto id = [&](int v) { return innerFirst && (v == a || v == b) ? VertId(v == a ? b : a) : VertId(v); };
      std::vector<Vector3d> points(at.size());
      // Writes the points under their mapped numbers. With innerFirst, a becomes vertex 6 and b
      // becomes vertex 1, while the shape stays the same.
      for (int v = 0; v < int(at.size()); ++v) points[size_t(id(v).id)] = at[size_t(v)];
      std::vector<Index<VertId, 3>> triangles;
      for (const auto& t : faces) triangles.push_back(Index<VertId, 3>{{id(t[0]), id(t[1]), id(t[2])}});
      Tessel mesh(std::move(points), std::move(triangles));
      ASSERT_TRUE(mesh.IsBoundary(id(a)));
      ASSERT_FALSE(mesh.IsBoundary(id(b)));
      alg::DecimateSettings s = openSettings();
      s.strategy = strategy;
      s.touchBdVerts = false;
      s.maxReduceFace = int(mesh.ValidFaceCount());
      EXPECT_GT(alg::decimate(mesh, s).removedFaceCount, 0);
      // b is left out, being the one vertex that may disappear. The six others must keep their
      // place and their spot on the boundary.
      for (const int v : {p, a, q, u, m, w}) {
        ASSERT_TRUE(mesh.Valid(id(v))) << v;
        EXPECT_EQ(mesh.GetVertex(id(v)), at[size_t(v)]) << v;
        EXPECT_TRUE(mesh.IsBoundary(id(v))) << v;
      }
      EXPECT_TRUE(testmesh::consistent(mesh));
    }
}

// Shortest edges first, without flips or a hook, collapses are checked ahead
// on worker threads and used only while what they read is unchanged: the run
// must be the serial one.
TEST(Decimate, SameResultWithOneWorkerAndWithAll) {
  const Tessel sphere = bumpySphere(120, 120), grid = jitteredGrid(140);
  // The cases hold references to sphere and grid, so these must outlive the table. run copies the
  // input, and each run starts from the untouched mesh.
  const struct {
    const char* what;
    const Tessel& input;
    int strategy;
    double maxAngleChange;
    bool touchBdVerts, preCollapse;
  } cases[] = {
      {"quadric with flips", sphere, 0, 0.5, true, false},
      {"shortest first", sphere, 1, -1, true, false},
      {"shortest first, boundary kept", grid, 1, -1, false, false},
      {"shortest first, collapses vetoed", grid, 1, -1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = [&](size_t threads) {
      // Zero threads means no limit. The control must live until decimate returns and be gone
      // before the next run, since oneTBB applies the smallest limit of all the controls alive.
      std::unique_ptr<tbb::global_control> limit;
      if (threads) limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
      Tessel mesh = c.input;
      alg::DecimateSettings s = openSettings();
      s.strategy = c.strategy;
      s.maxReduceFace = int(mesh.ValidFaceCount()) * 9 / 10;
      s.maxAngleChange = c.maxAngleChange;
      s.touchBdVerts = c.touchBdVerts;
      // A veto the serial order decides: every third collapse asked.
      int asked = 0;
      // The answer depends on how many calls came before. One extra call, or two in another order,
      // would veto other collapses and change the mesh. The counter is plain and belongs to one
      // run, so it also relies on calls that don't overlap.
      if (c.preCollapse) s.preCollapse = [&](EdgeId, const Vector3d&) { return ++asked % 3 != 0; };
      const alg::DecimateResult r = alg::decimate(mesh, s);
      EXPECT_GT(r.removedFaceCount, 0);
      return snapshot(mesh);
    };
    const Snapshot one = run(1);
    // Compared bit for bit. Even a sum taken in another order could change a last digit and fail
    // here.
    EXPECT_TRUE(one == run(0));
    EXPECT_TRUE(one == run(3));
  }
}

TEST(Decimate, ShortestEdgeFirstCollapsesTheShortestEdge) {
  Tessel mesh = testmesh::grid(6);
  const VertId a(int(3 * 7 + 3));  // an inner vertex of the 7 x 7 vertex grid
  // Vertex 24 moves 0.45 towards vertex 25, so their edge shrinks from 1 to 0.55. Its other edges
  // are all longer than 1, and the rest of the grid is untouched, so the shortest edge is unique.
  mesh.SetVertex(a, mesh.GetVertex(a) + Vector3d(0.45, 0, 0));
  const EdgeId shortest = mesh.FindEdge(a, VertId(a.id + 1));
  ASSERT_TRUE(shortest.isValid());
  alg::DecimateSettings s = openSettings();
  s.strategy = 1;
  s.maxReduceFace = 1;
  std::vector<EdgeId> deleted;
  // The callback also reports the edges that vanish with the two faces of a collapse. The
  // collapsed edge comes first, so only the front is compared.
  s.onEdgeDel = [&](EdgeId e, EdgeId) { deleted.push_back(e); };
  const alg::DecimateResult r = alg::decimate(mesh, s);
  // A limit of one face still lets a whole collapse through, and an inner one takes two faces. The
  // count can thus pass the limit by one.
  EXPECT_EQ(r.removedFaceCount, 2);
  ASSERT_FALSE(deleted.empty());
  EXPECT_EQ(deleted.front(), shortest);
}

TEST(Decimate, ProgressStopsTheRunAndKeepsWhatWasDone) {
  {
    Tessel mesh = bumpySphere(20, 20);
    const Snapshot before = snapshot(mesh);
    alg::DecimateSettings s = openSettings();
    // The first report is 0.1f, which is not below 0.1f, so the run is cancelled before its first
    // collapse and the mesh has to be untouched.
    s.progress = [](float f) { return f < 0.1f; };
    const alg::DecimateResult r = alg::decimate(mesh, s);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.removedFaceCount, 0);
    EXPECT_EQ(r.lastError, 0.0);
    EXPECT_EQ(snapshot(mesh), before);
  }
  {
    Tessel mesh = bumpySphere(20, 20);
    const size_t faces = mesh.ValidFaceCount();
    std::vector<float> seen;
    alg::DecimateSettings s = openSettings();
    s.progress = [&](float f) {
      seen.push_back(f);
      // Lets the reports of the preparation pass, 0.1, 0.15 and 0.25, and stops during the
      // collapses. What was done by then stays in the mesh, so the counts in the result must agree
      // with it.
      return f < 0.5f;
    };
    const alg::DecimateResult r = alg::decimate(mesh, s);
    EXPECT_TRUE(r.cancelled);
    EXPECT_GT(r.removedFaceCount, 0);
    EXPECT_EQ(mesh.ValidFaceCount(), faces - size_t(r.removedFaceCount));
    ASSERT_GE(seen.size(), 4u);
    // Compared with float literals: the double 0.1 is another number than 0.1f, and the exact
    // comparison would fail.
    EXPECT_EQ(seen[0], 0.1f);
    EXPECT_EQ(seen[1], 0.15f);
    EXPECT_EQ(seen[2], 0.25f);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  }
  {
    auto mesh = std::make_shared<Tessel>(bumpySphere(20, 20));
    TesselDecimation op(mesh);
    auto status = op.Update([](float f) { return f < 0.5f; });
    // The operator turns a cancelled run into status 2, but its counts still tell what was
    // removed.
    EXPECT_EQ(status->code, 2);
    EXPECT_EQ(status->ToString(), "Cancelled");
    EXPECT_GT(op.GetRemovedFaceCount(), 0);
  }
}

TEST(Decimate, PackMeshCompactsAndRenumbersTheCallerSets) {
  Tessel mesh = testmesh::sphere(20, 20);
  FaceBitSet region(mesh.RawFaceCount());
  for (FaceId f(0); f.id < int(mesh.RawFaceCount()); ++f.id)
    if (mesh.GetFaceCenter(f).z > 0) region.set(f);
  EdgeBitSet crease(mesh.RawEdgeCount());
  for (EdgeId e(0); e.id < int(mesh.RawEdgeCount()); ++e.id) {
    const Vector3d a = mesh.GetVertex(mesh.GetEdgeVid(e, 0)), b = mesh.GetVertex(mesh.GetEdgeVid(e, 1));
    // Picks edges that lie within one ring of the sphere; those running from ring to ring differ
    // in z. All of them are below -0.5 and so well away from the region, where the work happens,
    // which is why none may get lost.
    if (a.z < -0.5 && b.z < -0.5 && std::abs(a.z - b.z) < 1e-9) crease.set(e);
  }
  const size_t creaseCount = crease.count();
  ASSERT_GT(creaseCount, 0u);
  alg::DecimateSettings s = openSettings();
  s.region = &region;
  s.notFlippable = &crease;
  // Packing gives the remaining elements new numbers. The run rewrites region and crease to match,
  // so after it the same sets are read with new ids.
  s.packMesh = true;
  const alg::DecimateResult r = alg::decimate(mesh, s);
  EXPECT_FALSE(r.cancelled);
  EXPECT_GT(r.removedFaceCount, 0);
  EXPECT_TRUE(mesh.IsCompact());
  EXPECT_EQ(mesh.ValidFaceCount(), mesh.RawFaceCount());
  EXPECT_EQ(mesh.ValidEdgeCount(), mesh.RawEdgeCount());
  EXPECT_EQ(mesh.ValidVertexCount(), mesh.RawVertexCount());
  // The region still names the upper faces, the creases the same lower rings.
  ASSERT_GT(region.count(), 0u);
  for (FaceId f = region.findFirst(); f.isValid(); f = region.findNext(f)) {
    ASSERT_TRUE(mesh.Valid(f));
    // The bound is looser than the z > 0 used for the choice, because collapses at the rim of the
    // region can move the centres of its faces.
    EXPECT_GT(mesh.GetFaceCenter(f).z, -0.2) << f.id;
  }
  // An equal count alone could hide wrong edges, so the loop below also checks that each one is
  // still level and low.
  EXPECT_EQ(crease.count(), creaseCount);
  for (EdgeId e = crease.findFirst(); e.isValid(); e = crease.findNext(e)) {
    const Vector3d a = mesh.GetVertex(mesh.GetEdgeVid(e, 0)), b = mesh.GetVertex(mesh.GetEdgeVid(e, 1));
    EXPECT_NEAR(a.z, b.z, 1e-9);
    EXPECT_LT(a.z, -0.5);
  }
}

TEST(Decimate, FlipsCompeteWithCollapsesOnThinTriangles) {
  // Thin triangles whose diagonals are the long way round; collapses are
  // too costly under the error limit, flips cost nothing in the plane.
  std::vector<Vector3d> pts;
  std::vector<Index<VertId, 3>> faces;
  const int n = 12;
  for (int j = 0; j <= 1; ++j)
    for (int i = 0; i <= n; ++i) pts.push_back({double(i) + 0.5 * j, 0.1 * j, 0});
  // Matches the order in which the points were pushed, 13 to a row: at(0, 1) is vertex 13.
  auto at = [&](int i, int j) { return VertId(j * (n + 1) + i); };
  for (int i = 0; i < n; ++i) {
    // The shared diagonal runs from (i, 0) to (i + 1, 1), which spans 1.5 in x. The other one,
    // from (i + 1, 0) to (i, 1), spans just 0.5, so a flip gives much better triangles.
    faces.push_back({at(i, 0), at(i + 1, 1), at(i, 1)});
    faces.push_back({at(i, 0), at(i + 1, 0), at(i + 1, 1)});
  }
  Tessel mesh(pts, faces);
  const Snapshot before = snapshot(mesh);
  alg::DecimateSettings s = openSettings();
  s.maxError = 1e-12;
  s.maxAngleChange = 0.1;
  // More than the 24 faces there are, so the error limit is what holds the collapses back and not
  // the count.
  s.maxReduceFace = 1000;
  const alg::DecimateResult r = alg::decimate(mesh, s);
  EXPECT_EQ(r.removedFaceCount, 0);
  EXPECT_EQ(mesh.ValidFaceCount(), before.faces.size());
  // A flip gives two faces new corners but removes none, so the face count stays while the lists
  // of corners differ.
  EXPECT_NE(snapshot(mesh).faces, before.faces);
  EXPECT_TRUE(testmesh::consistent(mesh));
}

// One operator is updated several times on the same mesh: settings persist between the runs, while
// the removed counts are those of the latest run. The first target equals the 1000 faces present,
// so nothing is to be removed.
TEST(Decimate, TargetCountsOfTheOperator) {
  auto mesh = std::make_shared<Tessel>(bumpySphere(26, 20));
  TesselDecimation op(mesh);
  op.SetReduceTargetFaceCount(1000);
  EXPECT_EQ(op.Update({})->code, 0);
  EXPECT_EQ(op.GetRemovedFaceCount(), 0);
  EXPECT_EQ(op.GetRemovedVertCount(), 0);
  EXPECT_EQ(mesh->ValidFaceCount(), 1000u);

  op.SetReduceTargetFaceCount(600);
  op.Update({});
  // Only this run counts: 1000 - 600 = 400.
  EXPECT_EQ(op.GetRemovedFaceCount(), 400);
  EXPECT_EQ(mesh->ValidFaceCount(), 600u);

  // Now a number to remove, not a target to reach: 600 faces become 500.
  op.SetMaxReduceFace(100);
  op.Update({});
  EXPECT_EQ(op.GetRemovedFaceCount(), 100);

  op.SetReduceTargetVertexCount(int(mesh->ValidVertexCount()) - 20);
  // Lifts the limit of 100 faces left over from the run before, so the vertex target alone ends
  // this one.
  op.SetMaxReduceFace(INT_MAX);
  op.Update({});
  EXPECT_EQ(op.GetRemovedVertCount(), 20);
}

TEST(Decimate, FiniteEdgeLimitRunsUntilNothingIsAdmissible) {
  auto mesh = std::make_shared<Tessel>(bumpySphere(26, 20));
  TesselDecimation op(mesh);
  op.SetMaxEdgeLength(0.6);  // stored as 0.9
  op.Update({});
  // A finite edge limit switches the automatic half off. The run goes past 500 of the 1000 faces,
  // until no collapse stays within the limit.
  EXPECT_GT(op.GetRemovedFaceCount(), 500);
  // Every old edge is shorter than 0.9, so no new one may exceed it.
  double longest = 0;
  for (EdgeId e(0); e.id < int(mesh->RawEdgeCount()); ++e.id) longest = std::max(longest, mesh->GetEdgeLength(e));
  EXPECT_LE(longest, 0.9);
}

// The automatic half is taken from the faces of the region, not of the mesh, and removed faces
// drop out of the caller's set.
TEST(Decimate, RegionLimitsTheWork) {
  Tessel mesh = bumpySphere(20, 20);
  FaceBitSet region(mesh.RawFaceCount());
  for (FaceId f(0); f.id < int(mesh.RawFaceCount()); ++f.id)
    if (mesh.GetFaceCenter(f).z > 0.3) region.set(f);
  const size_t inside = region.count();
  std::vector<std::pair<FaceId, Index<VertId, 3>>> outside;
  for (FaceId f(0); f.id < int(mesh.RawFaceCount()); ++f.id)
    if (!region.test(f) && mesh.GetFaceCenter(f).z < 0.1) outside.push_back({f, mesh.GetFaceVerts(f)});
  alg::DecimateSettings s = openSettings();
  s.region = &region;
  const alg::DecimateResult r = alg::decimate(mesh, s);
  EXPECT_EQ(r.removedFaceCount, int(inside / 2));
  EXPECT_EQ(region.count(), inside - size_t(r.removedFaceCount));
  // The old face ids can still be used here, because the mesh was not packed.
  for (const auto& [f, corners] : outside) EXPECT_EQ(mesh.GetFaceVerts(f), corners);

  FaceBitSet empty(mesh.RawFaceCount());
  const Snapshot before = snapshot(mesh);
  s.region = &empty;
  s.maxError = 10;  // a finite limit: no automatic half, yet nothing to do
  EXPECT_EQ(alg::decimate(mesh, s).removedFaceCount, 0);
  EXPECT_EQ(snapshot(mesh), before);
}

TEST(Decimate, QueueOrderPrefersCheaperThenLargerEdge) {
  using E = alg::MeshDecimator::QueueElement;
  using Op = alg::MeshDecimator::Operation;
  std::vector<E> heap{E(2, EdgeId(1), Op::CollapseAtOptimum), E(1, EdgeId(3), Op::Flip),
                      E(1, EdgeId(7), Op::CollapseAtEnd), E(5, EdgeId(0), Op::CollapseAtOptimum)};
  // The standard heap keeps the greatest element on top, so for the cheapest edge to come out
  // first, a higher cost has to compare as less.
  std::make_heap(heap.begin(), heap.end());
  std::vector<int> order;
  while (!heap.empty()) {
    // pop_heap moves the top to the back, where it is read before pop_back drops it.
    std::pop_heap(heap.begin(), heap.end());
    order.push_back(heap.back().edge().id);
    heap.pop_back();
  }
  // Edges 7 and 3 both cost 1, and the larger number wins; then come edge 1 at cost 2 and edge 0
  // at cost 5.
  EXPECT_EQ(order, (std::vector<int>{7, 3, 1, 0}));
  const E nan(std::nan(""), EdgeId(1), Op::Flip), one(1, EdgeId(2), Op::Flip);
  // A NaN cost compares false both ways, and the tie rule on the edge numbers, 1 and 2, doesn't
  // step in.
  EXPECT_FALSE(nan < one);
  EXPECT_FALSE(one < nan);
}

TEST(Decimate, AdmittedCollapsesKeepTheLinkConditionAndNeverJoinTwoBoundaries) {
  // A strip one quad wide: every inner edge joins two boundary vertices.
  std::vector<Vector3d> pts;
  std::vector<Index<VertId, 3>> strip;
  const int n = 16;
  for (int j = 0; j <= 1; ++j)
    for (int i = 0; i <= n; ++i) pts.push_back({0.3 * i + 0.05 * std::sin(i * 1.7), double(j), 0.02 * std::cos(i * j)});
  for (int i = 0; i < n; ++i) {
    // The upper row starts at vertex n + 1 = 17, so VertId(n + 2 + i) is the upper right corner of
    // quad i.
    strip.push_back({VertId(i), VertId(i + 1), VertId(n + 2 + i)});
    strip.push_back({VertId(i), VertId(n + 2 + i), VertId(n + 1 + i)});
  }
  // The loop variable is a copy, because the elements of the list are const and decimate works in
  // place.
  for (Tessel mesh : {Tessel(pts, strip), bumpySphere(16, 16)}) {
    const bool open = !mesh.IsClosed();
    int admitted = 0;
    alg::DecimateSettings s = openSettings();
    s.maxReduceFace = int(mesh.ValidFaceCount());
    // Called before the collapse is carried out, so the neighbourhood of the edge can still be
    // examined here. Returning true lets the collapse go ahead.
    s.preCollapse = [&](EdgeId e, const Vector3d&) {
      ++admitted;
      const VertId a = mesh.GetEdgeVid(e, 0), b = mesh.GetEdgeVid(e, 1);
      if (!mesh.IsBoundary(e)) {
        EXPECT_FALSE(mesh.IsBoundary(a) && mesh.IsBoundary(b)) << e.id;
      }
      int shared = 0;
      // Counts the vertices joined to both ends. An inner edge may share just the two opposite
      // corners of its faces, and a boundary edge just one. A further common neighbour would make
      // the collapse fold the surface onto itself.
      for (const VertId u : mesh.VertexVertexIter(a))
        for (const VertId w : mesh.VertexVertexIter(b)) shared += u == w;
      EXPECT_EQ(shared, mesh.IsBoundary(e) ? 1 : 2) << e.id;
      return true;
    };
    alg::decimate(mesh, s);
    EXPECT_GT(admitted, 0) << open;
    EXPECT_TRUE(testmesh::consistent(mesh));
  }
}

TEST(Decimate, NonFiniteCoordinatesAreLeftAlone) {
  Tessel mesh = bumpySphere(12, 12);
  const VertId bad(20);
  // One NaN coordinate is enough to spoil the costs of the edges around this vertex. They must be
  // passed over without ending the run, so the vertex survives while the rest is reduced.
  mesh.SetVertex(bad, {std::nan(""), 0, 0});
  const alg::DecimateResult r = alg::decimate(mesh, openSettings());
  EXPECT_FALSE(r.cancelled);
  EXPECT_GT(r.removedFaceCount, 0);
  EXPECT_TRUE(mesh.Valid(bad));
  EXPECT_TRUE(testmesh::consistent(mesh));
}

TEST(Decimate, BoundaryShiftLimitKeepsACurvedBoundary) {
  Tessel mesh = bumpySphere(20, 24);
  for (FaceId f(0); f.id < int(mesh.RawFaceCount()); ++f.id)
    if (mesh.GetFaceCenter(f).z < 0) mesh.RemoveFace(f);
  const VertBitSet bd = alg::getBoundaryVerts(mesh, nullptr);
  std::set<std::tuple<double, double, double>> rim;
  for (VertId v = bd.findFirst(); v.isValid(); v = bd.findNext(v)) {
    const Vector3d p = mesh.GetVertex(v);
    rim.insert({p.x, p.y, p.z});
  }
  alg::DecimateSettings s = openSettings();
  // Practically zero. On a round rim of 24 vertices, dropping one whose neighbours sit 15 degrees
  // to each side shifts the line by 1 - cos 15°, about 3 percent of the radius, so no rim vertex
  // may go. The inner ones still can.
  s.maxBoundaryShift = 1e-9;
  s.maxReduceFace = int(mesh.ValidFaceCount()) * 3 / 4;
  EXPECT_GT(alg::decimate(mesh, s).removedFaceCount, 0);
  const VertBitSet after = alg::getBoundaryVerts(mesh, nullptr);
  // Equal counts and old positions together show that the rim is the same; either alone would let
  // a lost or a moved vertex pass.
  EXPECT_EQ(after.count(), bd.count());
  for (VertId v = after.findFirst(); v.isValid(); v = after.findNext(v)) {
    const Vector3d p = mesh.GetVertex(v);
    EXPECT_TRUE(rim.count({p.x, p.y, p.z})) << v.id;
  }
}

TEST(Decimate, TargetsAndHookSteerTheCollapses) {
  const Vector3d offset(0, 0, 1e-3);
  auto run = [&](bool hook) {
    Tessel mesh = bumpySphere(16, 16);
    EdgeBitSet targets(mesh.RawEdgeCount());
    for (EdgeId e(0); e.id < int(mesh.RawEdgeCount()); ++e.id)
      if (mesh.GetVertex(mesh.GetEdgeVid(e, 0)).z > 0.5 && mesh.GetVertex(mesh.GetEdgeVid(e, 1)).z > 0.5)
        targets.set(e);
    alg::DecimateSettings s = openSettings();
    s.decimateTargets = &targets;
    s.maxReduceFace = 20;
    // Moves the place and leaves the cost, its second argument, as it was.
    if (hook) s.collapseHook = [&](EdgeId, double&, Vector3d& x) { x += offset; };
    std::vector<std::pair<EdgeId, Vector3d>> placed;
    s.preCollapse = [&](EdgeId e, const Vector3d& x) {
      EXPECT_TRUE(targets.test(e)) << e.id;
      // The position that arrives here already includes the shift of the hook, so the hook acts
      // before the veto is asked.
      placed.push_back({e, x});
      return true;
    };
    EXPECT_GE(alg::decimate(mesh, s).removedFaceCount, 20);
    return placed;
  };
  // Only the first collapses are compared: after that, the shifted vertices change the costs, and
  // the two runs may part.
  const auto plain = run(false), hooked = run(true);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(hooked.empty());
  // The hook leaves the cost alone, so the first collapse is the same one,
  // with the kept vertex where the hook moved it.
  EXPECT_EQ(hooked[0].first, plain[0].first);
  EXPECT_NEAR(distance(hooked[0].second, plain[0].second + offset), 0, 1e-12);
}

TEST(Decimate, CollapsesNextToProtectedEdgesOnlyWhenAllowed) {
  for (const bool touch : {false, true}) {
    SCOPED_TRACE(touch);
    Tessel mesh = testmesh::sphere(16, 16);
    EdgeBitSet crease(mesh.RawEdgeCount());
    for (EdgeId e(0); e.id < int(mesh.RawEdgeCount()); ++e.id) {
      const double za = mesh.GetVertex(mesh.GetEdgeVid(e, 0)).z, zb = mesh.GetVertex(mesh.GetEdgeVid(e, 1)).z;
      // Takes the edges that lie along a ring near the middle of the sphere.
      if (std::abs(za) < 0.2 && std::abs(za - zb) < 1e-12) crease.set(e);
    }
    // Reads the mesh during the run, so it sees the edges a vertex has at that moment, not those
    // it began with.
    auto onCrease = [&](VertId v) {
      for (const EdgeId g : mesh.VertexEdgesIter(v))
        if (crease.test(g)) return true;
      return false;
    };
    int nearCrease = 0, admitted = 0;
    alg::DecimateSettings s = openSettings();
    s.notFlippable = &crease;
    s.touchNearNotFlippable = touch;
    s.maxReduceFace = int(mesh.ValidFaceCount()) * 9 / 10;
    s.preCollapse = [&](EdgeId e, const Vector3d&) {
      ++admitted;
      // A protected edge itself is not counted, just its neighbours: edges outside the set with an
      // end on it. These are the ones touchNearNotFlippable decides about.
      if (!crease.test(e) && (onCrease(mesh.GetEdgeVid(e, 0)) || onCrease(mesh.GetEdgeVid(e, 1)))) ++nearCrease;
      return true;
    };
    alg::decimate(mesh, s);
    EXPECT_GT(admitted, 0);
    if (touch)
      EXPECT_GT(nearCrease, 0);
    else
      EXPECT_EQ(nearCrease, 0);
  }
}

TEST(Decimate, VertexFormsSumPlanesAndBoundaryLines) {
  const Tessel mesh = testmesh::grid(4);
  // Row 2, column 2 of the 5 x 5 vertices, which is the middle of the grid.
  const VertId inner(2 * 5 + 2), corner(0);
  const double st = 0.5;
  const auto plain = alg::computeFormsAtVertices(mesh, st, false, nullptr);
  // Six faces meet here, each with a normal along z and a weight of 1, so they add 6 to zz. The
  // stabiliser st is added to the diagonal, which is why xx is st and not 0.
  EXPECT_DOUBLE_EQ(plain[inner].A.zz, 6 + st);
  EXPECT_DOUBLE_EQ(plain[inner].A.xx, st);
  EXPECT_DOUBLE_EQ(plain[inner].c, 0);
  // Two faces, and the lines of its two boundary edges along x and y.
  EXPECT_DOUBLE_EQ(plain[corner].A.xx, 1 + st);
  EXPECT_DOUBLE_EQ(plain[corner].A.yy, 1 + st);
  // Two faces add 2 to zz. The squared distance to a line along x is made of yy and zz, and for
  // one along y of xx and zz, so the two lines add another 2 to zz and 1 each to xx and yy.
  EXPECT_DOUBLE_EQ(plain[corner].A.zz, 4 + st);
  EXPECT_DOUBLE_EQ(plain[corner].A.xy, 0);

  // The corner angles about an inner vertex add up to 2 pi.
  const auto weighted = alg::computeFormsAtVertices(mesh, st, true, nullptr);
  // A face now weighs its corner angle divided by pi, so a full turn of 2 pi gives 2 where the
  // plain sum gave 6.
  EXPECT_NEAR(weighted[inner].A.zz, 2 + st, 1e-12);

  EdgeBitSet crease(mesh.RawEdgeCount());
  crease.set(mesh.FindEdge(inner, VertId(inner.id + 1)));
  const auto creased = alg::computeFormsAtVertices(mesh, st, false, &crease);
  // The protected edge runs along x and adds its line just as a boundary edge does: yy grows by 1
  // and xx doesn't.
  EXPECT_DOUBLE_EQ(creased[inner].A.yy, 1 + st);
  EXPECT_DOUBLE_EQ(creased[inner].A.xx, st);

  // Within a region, its border counts as boundary and outside vertices get none.
  FaceBitSet region(mesh.RawFaceCount());
  for (FaceId f(0); f.id < int(mesh.RawFaceCount()); ++f.id)
    if (mesh.GetFaceCenter(f).x < 2) region.set(f);
  const auto part = alg::computeFormsAtVertices({mesh, &region}, st, false, nullptr);
  EXPECT_DOUBLE_EQ(part[inner].A.xx, 2 + st);  // its two border edges run along y
  // Vertex 4 is the corner at x = 4, away from the region. Its form stays all zero, without even
  // the stabiliser.
  EXPECT_DOUBLE_EQ(part[VertId(4)].A.zz, 0);
}
