/*
 * Remeshes generated spheres and grids as well as scanned teeth, and judges the result by what can
 * be measured on it: mean edge length, aspect ratio, volume, Euler characteristic and the
 * positions along the boundary. The Remesh tests fill a settings struct and read the bool from
 * alg::remesh, while the TesselRemesher tests use setters and read the status code in what Update
 * returns. Both edit the mesh in place, so each baseline (vertex records, rim, volume) has to be
 * taken before the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/MathFunctions.h"
#include "Tessel/remesh/MeshRemesh.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/MeshBuilders.h"
#include "support/SurfaceChecks.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// Keeps only the mean of the three values that ComputeEdgeLength writes into its arguments. The
// tests use it both to derive a target length and to measure the outcome.
double meanEdge(const Tessel& mesh) {
  double lo, hi, mean;
  MeshUtils::ComputeEdgeLength(mesh, lo, hi, mean);
  return mean;
}

// Larger ratios are worse. A mesh without valid faces gives 0.
double worstAspect(const Tessel& mesh) {
  double worst = 0;
  for (FaceId f : mesh.GetValidFaces()) worst = std::max(worst, mesh.GetTriangleAspectRatio(f));
  return worst;
}

// The boundary edges by their end positions, each end pair in order.
std::vector<std::array<double, 6>> boundaryEdges(const Tessel& mesh) {
  std::vector<std::array<double, 6>> out;
  for (EdgeId e : mesh.BoundaryEdgeIndicesIter()) {
    std::array<double, 3> a, b;
    for (int k = 0; k < 3; ++k) {
      // Exact coordinates stand in for ids, so renumbered vertices still compare equal, while a
      // rim vertex that moved or a rim edge that was split shows up as a difference.
      a[size_t(k)] = mesh.GetVertex(mesh.GetEdgeVidUnsafe(e, 0))[k];
      b[size_t(k)] = mesh.GetVertex(mesh.GetEdgeVidUnsafe(e, 1))[k];
    }
    // Arrays compare by x, then y, then z: an edge stored as (1,0,0) to (0,0,0) is turned round to
    // begin at (0,0,0), so its direction does not matter.
    if (b < a) std::swap(a, b);
    out.push_back({a[0], a[1], a[2], b[0], b[1], b[2]});
  }
  // Removes the iteration order, which remeshing may change.
  std::sort(out.begin(), out.end());
  return out;
}

// The length is passed on unchecked, so the refusal test can send 0 and -1 through here.
alg::RemeshSettings settingsFor(double length) {
  alg::RemeshSettings s;
  s.targetEdgeLen = length;
  s.maxAngleChangeAfterFlip = 0.5;
  return s;
}

}  // namespace

TEST(Remesh, RefusesABadLengthOrAnEmptyRegion) {
  Tessel mesh = testmesh::sphere(8, 16);
  const VertPositions before = mesh.VertRecords();
  for (double l : {0.0, -1.0}) {
    std::vector<float> seen;
    alg::RemeshSettings s = settingsFor(l);
    // The comma expression records the value and then returns true, so this callback never asks
    // for a stop.
    s.progress = [&](float f) { return seen.push_back(f), true; };
    EXPECT_FALSE(alg::remesh(mesh, s));
    // A bad length is refused after exactly one report, of 0.
    EXPECT_EQ(seen, std::vector<float>{0.0f});
  }
  // Sized for the faces but with no bit set: a region of no faces, which differs from leaving the
  // region pointer unset, where the whole mesh is remeshed.
  FaceBitSet empty(mesh.RawFaceCount());
  alg::RemeshSettings s = settingsFor(0.1);
  s.region = &empty;
  EXPECT_FALSE(alg::remesh(mesh, s));
  // The three refused calls ran on the same mesh, so this one comparison covers them all.
  EXPECT_EQ(mesh.VertRecords().vec_, before.vec_);
}

TEST(Remesh, ReachesTheTargetOnASphereAndReportsItsStages) {
  for (double l : {0.08, 0.3}) {
    SCOPED_TRACE(l);
    Tessel mesh = testmesh::sphere(12, 24);
    std::vector<float> seen;
    alg::RemeshSettings s = settingsFor(l);
    s.finalRelaxIters = 2;
    s.progress = [&](float f) { return seen.push_back(f), true; };
    ASSERT_TRUE(alg::remesh(mesh, s));
    EXPECT_TRUE(testmesh::consistent(mesh));
    // V - E + F is 2 for a closed sphere; a hole or a handle would change it.
    EXPECT_EQ(testmesh::eulerCharacteristic(mesh), 2);
    // The tolerance scales with the target: 0.06 to 0.10 for 0.08, and 0.225 to 0.375 for 0.3.
    EXPECT_NEAR(meanEdge(mesh), l, 0.25 * l);
    EXPECT_EQ(seen.back(), 1.0f);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0.5f), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0.975f), seen.end());  // second relaxation iteration
  }
}

TEST(Remesh, AStopAfterTheSubdivisionKeepsIt) {
  Tessel mesh = testmesh::sphere(8, 16);
  const size_t verts = mesh.ValidVertexCount();
  alg::RemeshSettings s = settingsFor(0.05);
  // Turns false at the first report of 0.5 or more, the point where the subdivision is over.
  s.progress = [](float f) { return f < 0.5f; };
  EXPECT_FALSE(alg::remesh(mesh, s));
  // A false return does not mean an untouched mesh: unlike the refusals above, a stop leaves the
  // vertices added so far.
  EXPECT_GT(mesh.ValidVertexCount(), verts);
}

TEST(Remesh, AnUntouchedBoundaryStaysAsItWas) {
  Tessel mesh = testmesh::grid(8);
  for (VertId v : mesh.GetValidVerts()) {
    const Vector3d p = mesh.GetVertex(v);
    mesh.SetVertex(v, {p.x, p.y, 0.1 * std::sin(p.x) * std::cos(p.y)});
  }
  // Taken after the bending loop, which moves rim vertices too.
  const auto rim = boundaryEdges(mesh);
  for (double l : {0.4, 2.0}) {
    Tessel copy = mesh;
    alg::RemeshSettings s = settingsFor(l);
    s.touchNearBdEdges = false;
    s.touchBdVerts = false;
    s.finalRelaxIters = 2;
    ASSERT_TRUE(alg::remesh(copy, s));
    // The count may differ either way: 0.4 is shorter than the grid's unit edges and 2.0 is
    // longer.
    EXPECT_NE(copy.ValidFaceCount(), mesh.ValidFaceCount()) << l;  // the inside was remeshed
    EXPECT_EQ(boundaryEdges(copy), rim) << l;
    EXPECT_TRUE(testmesh::consistent(copy));
  }
}

TEST(Remesh, CallablesAreHandedHalfEdgesAndPackingComesLast) {
  Tessel mesh = testmesh::sphere(16, 32);
  int deleted = 0;
  bool evenHalfEdges = true;
  alg::RemeshSettings s = settingsFor(0.5);
  s.onEdgeDel = [&](HEdgeId removed, HEdgeId) {
    ++deleted;
    // Once one odd id arrives the flag stays false, so a single check after the run is enough.
    evenHalfEdges = evenHalfEdges && removed.id % 2 == 0;
  };
  s.packMesh = true;
  s.finalRelaxIters = 1;
  FaceBitSet region = mesh.GetValidFaces();
  s.region = &region;
  ASSERT_TRUE(alg::remesh(mesh, s));
  EXPECT_GT(deleted, 0);
  EXPECT_TRUE(evenHalfEdges);
  // Equal counts mean that no slots of deleted faces remain.
  EXPECT_EQ(mesh.ValidFaceCount(), mesh.RawFaceCount());  // compacted
  EXPECT_EQ(mesh.ValidVertexCount(), mesh.RawVertexCount());
  EXPECT_EQ(region.count(), mesh.ValidFaceCount());      // renumbered with it
  EXPECT_TRUE(testmesh::consistent(mesh));

  Tessel vetoed = testmesh::sphere(16, 32);
  const size_t faces = vetoed.ValidFaceCount();
  alg::RemeshSettings none = settingsFor(0.5);
  none.preCollapse = [](HEdgeId, const Vector3d&) { return false; };
  ASSERT_TRUE(alg::remesh(vetoed, none));
  EXPECT_EQ(vetoed.ValidFaceCount(), faces);  // no split at this length, and no collapse allowed
}

TEST(TesselRemesher, StatusCodesAndForwardedCallables) {
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(12, 24));
  const VertPositions before = mesh->VertRecords();
  TesselRemesher zero(mesh);
  zero.SetTargetEdgeLen(0);
  // Code 4 marks refused input, 2 a stop asked for by the callback, and 0 success.
  EXPECT_EQ(zero.Update({})->code, 4);
  EXPECT_EQ(mesh->VertRecords().vec_, before.vec_);

  FaceBitSet empty;
  TesselRemesher noRegion(mesh);
  noRegion.SetTargetEdgeLen(0.1);
  noRegion.SetRegion(&empty);
  EXPECT_EQ(noRegion.Update({})->code, 4);

  TesselRemesher stopped(mesh);
  stopped.SetTargetEdgeLen(0.1);
  EXPECT_EQ(stopped.Update([](float) { return false; })->code, 2);
  // The callback declines from its first report on, so the stop must come before any vertex is
  // changed.
  EXPECT_EQ(mesh->VertRecords().vec_, before.vec_);

  int deletions = 0, asked = 0;
  TesselRemesher coarse(mesh);
  coarse.SetTargetEdgeLen(0.4);
  // Here the callable takes one EdgeId, whereas the settings struct's onEdgeDel takes two
  // half-edges.
  coarse.SetOnEdgeDel([&](EdgeId) { ++deletions; });
  coarse.SetPreCollapse([&](int, const Vector3d&) { return ++asked, true; });
  // Both counters are captured by reference, so calls made through the copy still reach them.
  TesselRemesher copy = coarse;  // copies keep the callables
  EXPECT_EQ(copy.Update({})->code, 0);
  EXPECT_GT(asked, 0);
  EXPECT_GT(deletions, 0);
  EXPECT_TRUE(testmesh::consistent(*mesh));
}

TEST(TesselRemesher, KeepsTheBoundaryWholeWhenAsked) {
  auto mesh = std::make_shared<Tessel>(testmesh::grid(6));
  const auto rim = boundaryEdges(*mesh);
  TesselRemesher remesher(mesh);
  remesher.SetTargetEdgeLen(0.3);
  remesher.SetTouchNearBdEdges(false);
  remesher.SetTouchBdVerts(false);
  const size_t faces = mesh->ValidFaceCount();
  ASSERT_EQ(remesher.Update({})->code, 0);
  // Guards against an empty pass: if nothing had been remeshed, the rim would match trivially.
  EXPECT_GT(mesh->ValidFaceCount(), faces);
  EXPECT_EQ(boundaryEdges(*mesh), rim);
}

TEST(Remesh, RealToothAtHalfOnceAndTwiceItsMeanEdge) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel tooth = testdata::readObj(path);
  const double mean = meanEdge(tooth), volume = MeshUtils::ComputeMeshVolume(tooth);
  const double aspectBefore = worstAspect(tooth);
  for (double f : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(f);
    Tessel mesh = tooth;
    alg::RemeshSettings s = settingsFor(f * mean);
    s.finalRelaxIters = 2;
    s.finalRelaxNoShrinkage = true;
    ASSERT_TRUE(alg::remesh(mesh, s));
    EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(mesh), 0);
    EXPECT_TRUE(testmesh::consistent(mesh));
    EXPECT_NEAR(meanEdge(mesh), f * mean, 0.2 * f * mean);
    // The limit is 20 unless the input was already worse; then the result may be as bad as the
    // input but no worse.
    EXPECT_LE(worstAspect(mesh), std::max(20.0, aspectBefore));
    EXPECT_NEAR(MeshUtils::ComputeMeshVolume(mesh), volume, 0.01 * volume);
  }
}

TEST(Remesh, RealArchKeepsEveryToothClosed) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  const Tessel arch = testdata::readObj(path);
  const double mean = meanEdge(arch), volume = MeshUtils::ComputeMeshVolume(arch);
  // The second member is the number of connected components, taken here as the number of teeth.
  // Two teeth fused by the remesher, or one lost, would change it.
  const int teeth = alg::MeshComponents::getFaceComponentMap(arch).second;
  // Half the mean edge length is left to the benchmark: four times the faces.
  for (double f : {1.0, 2.0}) {
    SCOPED_TRACE(f);
    Tessel mesh = arch;
    alg::RemeshSettings s = settingsFor(f * mean);
    s.finalRelaxIters = 1;
    s.finalRelaxNoShrinkage = true;
    ASSERT_TRUE(alg::remesh(mesh, s));
    EXPECT_EQ(alg::MeshComponents::getFaceComponentMap(mesh).second, teeth);
    EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(mesh), 0);
    EXPECT_NEAR(meanEdge(mesh), f * mean, 0.2 * f * mean);
    EXPECT_LE(worstAspect(mesh), std::max(20.0, worstAspect(arch)));
    EXPECT_NEAR(MeshUtils::ComputeMeshVolume(mesh), volume, 0.01 * volume);
  }
}
