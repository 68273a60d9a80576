/*
 * Checks the iterative relaxations and the flattening of tetrahedral tips. Rules shared by the
 * three relaxations, such as limits, stopping and flatness, run through one table of function
 * pointers; what sets one apart has its own test. Grids are jittered within their plane from a
 * fixed seed, so expected positions can be computed from a copy taken before the call. The last
 * test needs a scanned tooth from the data folder and is skipped without it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/smooth/Relaxation.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Interior vertices of testmesh::grid(n): all but the outer ring.
VertBitSet gridInterior(const Tessel& mesh, int n) {
  VertBitSet inner(mesh.RawVertexCount());
  for (VertId v : mesh.GetValidVerts()) {
    const Vector3d& p = mesh.GetVertex(v);
    // Judges by position with half a cell to spare, so an inner vertex is still found after a
    // jitter of 0.3: its lowest coordinate is then 0.7.
    if (p.x > 0.5 && p.x < n - 0.5 && p.y > 0.5 && p.y < n - 0.5) inner.set(v);
  }
  return inner;
}

// Moves every interior vertex of a grid within its plane.
void jitterInPlane(Tessel& mesh, const VertBitSet& verts, double amount) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> d(-amount, amount);
  for (VertId v : verts) mesh.SetVertex(v, mesh.GetVertex(v) + Vector3d(d(rng), d(rng), 0));
}

// Needs a vertex with at least one neighbour, since the sum is divided by their number.
Vector3d neighbourMean(const Tessel& mesh, VertId v) {
  Vector3d sum;
  int k = 0;
  for (VertId n : mesh.VertexVertexIter(v)) {
    sum += mesh.GetVertex(n);
    ++k;
  }
  return sum / double(k);
}

using Relaxation = bool (*)(Tessel&, const MeshRelaxParams&, ProgressFn);
// Gives relaxApprox the signature of the other two so that it fits the table. Assigning through
// the base reference copies the shared settings only and leaves fitKind at its default. A radius
// of 1.5 takes in the diagonal neighbours of a unit grid, about 1.41 away.
bool approxPlane(Tessel& mesh, const MeshRelaxParams& params, ProgressFn progress) {
  MeshApproxRelaxParams approx;
  static_cast<MeshRelaxParams&>(approx) = params;
  approx.fitRadius = 1.5;
  return relaxApprox(mesh, approx, std::move(progress));
}
// Default arguments are lost when calling through a pointer, which is why the loops pass an empty
// progress function explicitly.
const struct {
  const char* name;
  Relaxation run;
} kRelaxations[] = {{"relax", relax}, {"relaxKeepVolume", relaxKeepVolume}, {"relaxApprox", approxPlane}};

}  // namespace

TEST(Relaxation, NoIterationsOrAZeroDistanceLimitMoveNothing) {
  for (const auto& r : kRelaxations) {
    SCOPED_TRACE(r.name);
    Tessel mesh = testmesh::grid(5);
    jitterInPlane(mesh, gridInterior(mesh, 5), 0.3);
    const VertPositions before = mesh.VertRecords();
    const int stamp = mesh.GetTimeStamp();
    MeshRelaxParams params;
    params.iterations = 0;
    // The closing tetrahedron step must be skipped too when there are no iterations.
    params.smoothTetrahedronsAtEnd = true;
    EXPECT_TRUE(r.run(mesh, params, {}));
    EXPECT_EQ(mesh.GetTimeStamp(), stamp);

    params.iterations = 3;
    params.keepNearStart = true;
    params.maxStartDistance = 0;
    EXPECT_TRUE(r.run(mesh, params, {}));
    // Only positions are compared here, as the passes do run and may advance the time stamp.
    EXPECT_EQ(mesh.VertRecords().vec_, before.vec_);
  }
}

TEST(Relaxation, FullStrengthLandsOnTheNeighbourMean) {
  Tessel mesh = testmesh::grid(4);
  const VertBitSet inner = gridInterior(mesh, 4);
  jitterInPlane(mesh, inner, 0.3);
  const Tessel start = mesh;
  MeshRelaxParams params;
  params.region = &inner;
  params.strength = 1;
  // The iteration count is left at its default, and the check holds only for a single pass.
  ASSERT_TRUE(relax(mesh, params));
  for (VertId v : mesh.GetValidVerts()) {
    // The mean comes from the copy made before the call, so the pass must read old positions
    // throughout; using neighbours already moved would give other values.
    const Vector3d expected = inner.test(v) ? neighbourMean(start, v) : start.GetVertex(v);
    EXPECT_LT(distance(mesh.GetVertex(v), expected), 1e-12) << v.id;
  }
}

TEST(Relaxation, VertexWeightsPullTowardHeavyNeighbours) {
  Tessel mesh = testmesh::grid(2);  // centre vertex with six neighbours
  const VertBitSet inner = gridInterior(mesh, 2);
  ASSERT_EQ(inner.count(), 1u);
  const VertId centre = *inner.begin();
  WoldVector<double, VertId> weights(1, 1.0);  // shorter than the slots: the rest weigh 1
  VertId heavy;
  // Any neighbour will do as the heavy one; the loop simply ends with the last.
  for (VertId n : mesh.VertexVertexIter(centre)) heavy = n;
  weights.resize(size_t(heavy.id) + 1, 1.0);
  // The other five neighbours weigh 1 each, so the heavy one holds 100 / 105 of the mean and the
  // centre lands close to it.
  weights[heavy] = 100;
  MeshRelaxParams params;
  params.region = &inner;
  params.strength = 1;
  params.vertexWeights = &weights;
  const Vector3d before = mesh.GetVertex(centre);
  ASSERT_TRUE(relax(mesh, params));
  EXPECT_LT(distance(mesh.GetVertex(centre), mesh.GetVertex(heavy)), distance(before, mesh.GetVertex(heavy)) * 0.2);
}

TEST(Relaxation, FlatGridInteriorStaysFlat) {
  for (const auto& r : kRelaxations) {
    SCOPED_TRACE(r.name);
    Tessel mesh = testmesh::grid(8);
    const VertBitSet inner = gridInterior(mesh, 8);
    jitterInPlane(mesh, inner, 0.3);
    MeshRelaxParams params;
    params.iterations = 10;
    params.region = &inner;
    ASSERT_TRUE(r.run(mesh, params, {}));
    for (VertId v : mesh.GetValidVerts()) {
      // The height check alone would miss a broken in-plane coordinate.
      ASSERT_TRUE(std::isfinite(mesh.GetVertex(v).x)) << v.id;
      ASSERT_NEAR(mesh.GetVertex(v).z, 0, 1e-12) << v.id;
    }
  }
}

TEST(Relaxation, StopKeepsTheCompletedIterations) {
  for (const auto& r : kRelaxations) {
    SCOPED_TRACE(r.name);
    Tessel mesh = testmesh::grid(6);
    const VertBitSet inner = gridInterior(mesh, 6);
    jitterInPlane(mesh, inner, 0.3);
    Tessel once = mesh;
    MeshRelaxParams params;
    params.region = &inner;
    // One default iteration on a copy gives the state that the stopped run below must end in.
    ASSERT_TRUE(r.run(once, params, {}));

    params.iterations = 3;
    std::vector<float> seen;
    const bool done = r.run(mesh, params, [&](float f) {
      seen.push_back(f);
      // The end of the first of three iterations is about 0.33, which goes on; the first report of
      // 0.4 or more asks to stop.
      return f < 0.4f;
    });
    EXPECT_FALSE(done);
    // Nothing of the interrupted second iteration may show, so the match is exact.
    EXPECT_EQ(mesh.VertRecords().vec_, once.VertRecords().vec_);
    for (float f : seen) EXPECT_TRUE(f >= 0 && f <= 1) << f;
  }
}

TEST(Relaxation, VerticesWithoutNeighboursStay) {
  for (const auto& r : {relax, relaxKeepVolume}) {
    Tessel mesh = testmesh::grid(2);
    const VertId lone = mesh.AppendVertex(Vector3d(7, 7, 7));
    // The mesh has 10 slots after the append and the region 20, so the second id set below, 15,
    // names no vertex and must be passed over.
    VertBitSet region(mesh.RawVertexCount() + 10);  // ids past the slots too
    region.set(lone);
    region.set(VertId(int(mesh.RawVertexCount()) + 5));
    MeshRelaxParams params;
    params.region = &region;
    params.strength = 1;
    ASSERT_TRUE(r(mesh, params, {}));
    EXPECT_EQ(mesh.GetVertex(lone), Vector3d(7, 7, 7));
  }
}

TEST(Relaxation, KeepVolumeHoldsAClosedMeshWherePlainRelaxShrinks) {
  const Tessel sphere = testmesh::sphere(24, 48);
  const double volume = MeshUtils::ComputeMeshVolume(sphere);
  MeshRelaxParams params;
  params.iterations = 10;
  params.strength = 0.5;
  Tessel plain = sphere, kept = sphere;
  ASSERT_TRUE(relax(plain, params));
  ASSERT_TRUE(relaxKeepVolume(kept, params));
  // Plain relaxation has to lose over 3 percent; otherwise the 1 percent bound on the other would
  // prove little.
  EXPECT_LT(MeshUtils::ComputeMeshVolume(plain), 0.97 * volume);
  EXPECT_NEAR(MeshUtils::ComputeMeshVolume(kept), volume, 0.01 * volume);
}

TEST(Relaxation, ApproxFitsKeepASphereRound) {
  // A point on a sphere projected onto the quadric fit of its neighbourhood
  // stays near the sphere; the plane fit pulls it inward a little.
  for (ApproxFitKind kind : {ApproxFitKind::Quadric, ApproxFitKind::Plane, ApproxFitKind(7)}) {
    Tessel mesh = testmesh::sphere(20, 40);
    MeshApproxRelaxParams params;
    params.iterations = 1;
    params.strength = 1;
    params.fitRadius = 0.35;
    params.fitKind = kind;
    ASSERT_TRUE(relaxApprox(mesh, params));
    double worst = 0;
    for (VertId v : mesh.GetValidVerts()) worst = std::max(worst, std::abs(mesh.GetVertex(v).length() - 1));
    // The unknown kind 7 is held to the plane's bound. A cap of radius 0.35 on the unit sphere is
    // about 0.06 deep, so a plane through its middle lies some 0.03 below the top, within 0.05 but
    // far outside 2e-3.
    if (kind == ApproxFitKind::Quadric)
      EXPECT_LT(worst, 2e-3);
    else
      EXPECT_LT(worst, 0.05);
  }
}

TEST(Relaxation, LimitDistanceFromStart) {
  const Vector3d start(1, 1, 1);
  EXPECT_EQ(limitDistanceFromStart({1, 1, 1.5}, start, 1), Vector3d(1, 1, 1.5));
  // The limit is a squared distance: 4 allows a move of 2, so a point 4 above the start is drawn
  // back along the same line to z = 3.
  EXPECT_LT(distance(limitDistanceFromStart({1, 1, 5}, start, 4), Vector3d(1, 1, 3)), 1e-15);
  EXPECT_EQ(limitDistanceFromStart({3, 1, 1}, start, 0), start);
}

TEST(HardSmoothTetrahedrons, MovesASpikeApexAndLeavesBoundaryTipsAlone) {
  // Three triangles around a raised apex over the triangle (a, b, c): the apex
  // is an interior vertex of three edges, a, b and c boundary ones.
  const std::vector<Vector3d> points = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {1, 1, 4}};
  Tessel mesh(points, std::vector<int>{0, 1, 3, 1, 2, 3, 2, 0, 3});
  hardSmoothTetrahedrons(mesh, nullptr);
  // The apex drops to the centroid of a, b and c: (0 + 3 + 0) / 3 = 1 in x and y, and 0 in z.
  EXPECT_LT(distance(mesh.GetVertex(VertId(3)), Vector3d(1, 1, 0)), 1e-15);
  // These corners also have three neighbours each, so the neighbour count alone does not make a
  // tip; being on the boundary rules them out.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mesh.GetVertex(VertId(i)), points[size_t(i)]);
}

TEST(HardSmoothTetrahedrons, ReadsEveryNeighbourBeforeWriting) {
  // Every corner of a tetrahedron is a tip: each lands on the centroid of the
  // other three original corners, whatever the order of the writes.
  Tessel mesh = testmesh::tetrahedron();
  const Tessel start = mesh;
  hardSmoothTetrahedrons(mesh, nullptr);
  for (VertId v : mesh.GetValidVerts()) {
    Vector3d sum;
    // In a tetrahedron every other corner is a neighbour, so no neighbour lookup is needed.
    for (VertId n : start.GetValidVerts())
      if (n != v) sum += start.GetVertex(n);
    EXPECT_LT(distance(mesh.GetVertex(v), sum / 3.0), 1e-12) << v.id;
  }
}

TEST(Relaxation, RealToothStaysFiniteAndCloseToItself) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  Tessel mesh = testdata::readObj(path);
  const Tessel start = mesh;
  MeshRelaxParams params;
  params.iterations = 3;
  params.keepNearStart = true;
  params.maxStartDistance = 0.05;
  // The tetrahedron step comes last, and its moves must keep to the distance limit as well.
  params.smoothTetrahedronsAtEnd = true;
  ASSERT_TRUE(relaxKeepVolume(mesh, params));
  for (VertId v : mesh.GetValidVerts())
    ASSERT_LE(distance(mesh.GetVertex(v), start.GetVertex(v)), 0.05 + 1e-9) << v.id;
}
