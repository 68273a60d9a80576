/*
 * Tests the area equalizer, for one vertex and for a whole mesh, together with spike removal and
 * the smoothing of a region border. Single positions are checked on small fans whose answer
 * follows from symmetry. Larger meshes are judged by a measure taken before and after: the ratio
 * of largest to smallest face area, or the length of the region border. The mesh functions work in
 * place, so tests that need the original keep a copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshMeasures.h"
#include "Tessel/smooth/EqualizeTriAreas.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Closed fan of k triangles around vertex 0 over the given rim.
Tessel fanOver(const Vector3d& centre, const std::vector<Vector3d>& rim) {
  std::vector<Vector3d> points{centre};
  points.insert(points.end(), rim.begin(), rim.end());
  std::vector<int> corners;
  const int k = int(rim.size());
  // The modulo closes the fan: with k = 4 the last triangle is 0, 4, 1. Rim vertex i has id i + 1,
  // as the centre takes id 0.
  for (int i = 0; i < k; ++i) corners.insert(corners.end(), {0, 1 + i, 1 + (i + 1) % k});
  return Tessel(points, corners);
}

// Points run counterclockwise on the unit circle in the plane z = 0, and the first is not repeated
// at the end.
std::vector<Vector3d> regularRim(int k) {
  std::vector<Vector3d> rim;
  for (int i = 0; i < k; ++i) {
    const double a = 2 * std::numbers::pi * i / k;
    rim.push_back({std::cos(a), std::sin(a), 0});
  }
  return rim;
}

// Ratio of the largest to the smallest face area: 1 means all are equal, and a face of zero area
// makes it infinite.
double areaSpread(const Tessel& mesh) {
  double lo = 1e300, hi = 0;
  for (FaceId f : mesh.GetValidFaces()) {
    lo = std::min(lo, math::area(mesh, f));
    hi = std::max(hi, math::area(mesh, f));
  }
  return hi / lo;
}

}  // namespace

TEST(VertexPosEqualNeiAreas, RegularFanCentreStaysAndAnOffsetCentreReturns) {
  const Tessel centred = fanOver({0, 0, 0}, regularRim(6));
  EXPECT_LT(vertexPosEqualNeiAreas(centred, VertId(0), false).length(), 1e-12);
  // The answer for a flat fan depends on the rim and not on where the centre starts, so one call
  // brings the shifted centre back.
  const Tessel offset = fanOver({0.3, -0.2, 0}, regularRim(6));
  EXPECT_LT(vertexPosEqualNeiAreas(offset, VertId(0), false).length(), 1e-12);
}

TEST(VertexPosEqualNeiAreas, EqualAreasOnAConvexRim) {
  // Over the square rim the four triangles have equal areas at the centre of
  // the square, which also minimises their squared sum.
  const Tessel mesh = fanOver({0.7, 0.1, 0}, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
  // At the start the areas are 0.1, 1.3, 1.9 and 0.7, with a squared sum of 5.8. At (1, 1) all
  // four are 1 and the squared sum is 4.
  EXPECT_LT(distance(vertexPosEqualNeiAreas(mesh, VertId(0), false), Vector3d(1, 1, 0)), 1e-12);
}

TEST(VertexPosEqualNeiAreas, NoShrinkageStaysInTheTangentPlane) {
  Tessel mesh = testmesh::sphere(12, 24);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-0.02, 0.02);
  for (VertId v : mesh.GetValidVerts()) mesh.SetVertex(v, mesh.GetVertex(v) + Vector3d(d(rng), d(rng), d(rng)));
  for (VertId v : mesh.GetValidVerts()) {
    const Vector3d p = mesh.GetVertex(v), n = mesh.GetVertexNormal(v);
    const Vector3d free = vertexPosEqualNeiAreas(mesh, v, false);
    const Vector3d planar = vertexPosEqualNeiAreas(mesh, v, true);
    // With the last argument true the move has no part along the vertex normal, so a curved
    // surface is not pulled inwards. The free result is only required to be finite.
    ASSERT_NEAR(dot(planar - p, n), 0, 1e-12) << v.id;
    ASSERT_TRUE(std::isfinite(free.x)) << v.id;
  }
}

TEST(EqualizeTriAreas, EvensOutAJitteredFlatGridWithoutLeavingItsPlane) {
  Tessel mesh = testmesh::grid(8);
  VertBitSet inner(mesh.RawVertexCount());
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> d(-0.3, 0.3);
  for (VertId v : mesh.GetValidVerts()) {
    const Vector3d p = mesh.GetVertex(v);
    // Picks the vertices with coordinates 1 to 7. The outer ring is neither jittered nor part of
    // the region, so it frames the grid while the inside evens out.
    if (p.x > 0.5 && p.x < 7.5 && p.y > 0.5 && p.y < 7.5) {
      inner.set(v);
      mesh.SetVertex(v, p + Vector3d(d(rng), d(rng), 0));
    }
  }
  const double before = areaSpread(mesh);
  for (bool noShrinkage : {false, true}) {
    // Both modes start from the same jittered mesh, which makes their results comparable with the
    // one spread measured before.
    Tessel copy = mesh;
    MeshEqualizeTriAreasParams params;
    params.iterations = 20;
    params.region = &inner;
    params.noShrinkage = noShrinkage;
    ASSERT_TRUE(equalizeTriAreas(copy, params));
    EXPECT_LT(areaSpread(copy), 0.5 * before);
    for (VertId v : copy.GetValidVerts()) ASSERT_NEAR(copy.GetVertex(v).z, 0, 1e-12);
  }
}

TEST(EqualizeTriAreas, VerticesWithoutEdgesStayAndAStopIsReported) {
  Tessel mesh = testmesh::grid(3);
  const VertId lone = mesh.AppendVertex(Vector3d(4, 4, 4));
  VertBitSet region = mesh.GetValidVerts();
  // The set is widened to the raw vertex count so that it has a bit for the lone vertex, which is
  // then put into the region by hand.
  region.resize(mesh.RawVertexCount());
  region.set(lone);
  MeshEqualizeTriAreasParams params;
  params.iterations = 2;
  params.region = &region;
  EXPECT_TRUE(equalizeTriAreas(mesh, params));
  EXPECT_EQ(mesh.GetVertex(lone), Vector3d(4, 4, 4));
  // A callback that returns false stops the work, and the stop is reported as a false result.
  EXPECT_FALSE(equalizeTriAreas(mesh, params, [](float) { return false; }));
}

TEST(RemoveSpikes, RelaxesANeedleAndLeavesASmoothMeshAlone) {
  Tessel smooth = testmesh::sphere(10, 20);
  const VertPositions before = smooth.VertRecords();
  removeSpikes(smooth, 5, 1.0, nullptr);
  // Exact equality is intended: a vertex that is no spike must not be moved at all, not even by
  // rounding.
  EXPECT_EQ(smooth.VertRecords().vec_, before.vec_);

  Tessel needle = smooth;
  needle.SetVertex(VertId(0), Vector3d(0, 0, 20));  // the pole of the sphere
  Tessel untouched = needle;
  // Zero iterations leave even an obvious spike in place.
  removeSpikes(untouched, 0, 1.0, nullptr);
  EXPECT_EQ(untouched.GetVertex(VertId(0)), Vector3d(0, 0, 20));
  removeSpikes(needle, 10, 1.0, nullptr);
  EXPECT_LT(needle.GetVertex(VertId(0)).z, 5);
}

namespace {

// Total length of the edges between region and non-region faces.
double regionBorderLength(const Tessel& mesh, const FaceBitSet& region) {
  double length = 0;
  for (EdgeId e : mesh.EdgeIndicesIter()) {
    const FaceId a = mesh.HELeft(mesh.HalfEdge(e)), b = mesh.HERight(mesh.HalfEdge(e));
    if (a.isValid() && b.isValid() && region.test(a) != region.test(b)) length += mesh.GetEdgeLength(e);
  }
  return length;
}

}  // namespace

TEST(SmoothRegionBoundary, StraightensAStaircaseBorder) {
  Tessel mesh = testmesh::grid(10);
  FaceBitSet region(mesh.RawFaceCount());
  for (FaceId f : mesh.GetValidFaces()) {
    const Vector3d c = mesh.GetFaceCenter(f);
    // The limit grows by one for every two rows: faces below y = 2 are taken up to x = 3, the next
    // two rows up to x = 4, and so on to x = 7 at the top.
    if (c.x < 3 + std::floor(c.y / 2)) region.set(f);
  }
  const double before = regionBorderLength(mesh, region);
  alg::smoothRegionBoundary(mesh, region, 3);
  EXPECT_TRUE(testmesh::consistent(mesh));
  EXPECT_LT(regionBorderLength(mesh, region), 0.9 * before);
  for (VertId v : mesh.GetValidVerts()) ASSERT_NEAR(mesh.GetVertex(v).z, 0, 1e-12);
}

TEST(SmoothRegionBoundary, NothingHappensWithoutARegionOrIterationsOrAFixedVertex) {
  Tessel mesh = testmesh::grid(6);
  FaceBitSet region(mesh.RawFaceCount());
  for (FaceId f : mesh.GetValidFaces())
    if (mesh.GetFaceCenter(f).x < 2 + 0.5 * mesh.GetFaceCenter(f).y) region.set(f);
  const Tessel start = mesh;
  alg::smoothRegionBoundary(mesh, FaceBitSet(mesh.RawFaceCount()), 3);
  alg::smoothRegionBoundary(mesh, region, 0);
  EXPECT_EQ(mesh.EdgeRecords().vec_.size(), start.EdgeRecords().vec_.size());
  EXPECT_EQ(mesh.VertRecords().vec_, start.VertRecords().vec_);
  // The unchanged time stamp shows that both calls return without even marking the mesh as
  // modified.
  EXPECT_EQ(mesh.GetTimeStamp(), start.GetTimeStamp());

  // A tetrahedron with two faces in the region: every corner touches both
  // sides, so the component has nothing to hold it and stays as it is.
  Tessel tetra = testmesh::tetrahedron();
  const VertPositions tetraBefore = tetra.VertRecords();
  FaceBitSet two(tetra.RawFaceCount());
  // Each corner of a tetrahedron touches three of its four faces. With two faces in and two out,
  // at least one of the three lies on either side.
  two.set(FaceId(0));
  two.set(FaceId(1));
  alg::smoothRegionBoundary(tetra, two, 2);
  EXPECT_EQ(tetra.VertRecords().vec_, tetraBefore.vec_);
}
