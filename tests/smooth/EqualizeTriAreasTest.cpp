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
  for (int i = 0; i < k; ++i) corners.insert(corners.end(), {0, 1 + i, 1 + (i + 1) % k});
  return Tessel(points, corners);
}

std::vector<Vector3d> regularRim(int k) {
  std::vector<Vector3d> rim;
  for (int i = 0; i < k; ++i) {
    const double a = 2 * std::numbers::pi * i / k;
    rim.push_back({std::cos(a), std::sin(a), 0});
  }
  return rim;
}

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
  const Tessel offset = fanOver({0.3, -0.2, 0}, regularRim(6));
  EXPECT_LT(vertexPosEqualNeiAreas(offset, VertId(0), false).length(), 1e-12);
}

TEST(VertexPosEqualNeiAreas, EqualAreasOnAConvexRim) {
  // Over the square rim the four triangles have equal areas at the centre of
  // the square, which also minimises their squared sum.
  const Tessel mesh = fanOver({0.7, 0.1, 0}, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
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
    if (p.x > 0.5 && p.x < 7.5 && p.y > 0.5 && p.y < 7.5) {
      inner.set(v);
      mesh.SetVertex(v, p + Vector3d(d(rng), d(rng), 0));
    }
  }
  const double before = areaSpread(mesh);
  for (bool noShrinkage : {false, true}) {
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
  region.resize(mesh.RawVertexCount());
  region.set(lone);
  MeshEqualizeTriAreasParams params;
  params.iterations = 2;
  params.region = &region;
  EXPECT_TRUE(equalizeTriAreas(mesh, params));
  EXPECT_EQ(mesh.GetVertex(lone), Vector3d(4, 4, 4));
  EXPECT_FALSE(equalizeTriAreas(mesh, params, [](float) { return false; }));
}

TEST(RemoveSpikes, RelaxesANeedleAndLeavesASmoothMeshAlone) {
  Tessel smooth = testmesh::sphere(10, 20);
  const VertPositions before = smooth.VertRecords();
  removeSpikes(smooth, 5, 1.0, nullptr);
  EXPECT_EQ(smooth.VertRecords().vec_, before.vec_);

  Tessel needle = smooth;
  needle.SetVertex(VertId(0), Vector3d(0, 0, 20));  // the pole of the sphere
  Tessel untouched = needle;
  removeSpikes(untouched, 0, 1.0, nullptr);
  EXPECT_EQ(untouched.GetVertex(VertId(0)), Vector3d(0, 0, 20));
  removeSpikes(needle, 10, 1.0, nullptr);
  EXPECT_LT(needle.GetVertex(VertId(0)).z, 5);
}
