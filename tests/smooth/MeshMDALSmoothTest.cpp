/*
 * Checks a smoother that moves vertices along their normals, driven by a strength K and an
 * iteration count. The tests cover the setter limits, a run without a mesh, and runs on meshes
 * where nothing should move or where a single bump should sink. Copies taken before each run serve
 * as the reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "Tessel/core/Tessel.h"
#include "Tessel/smooth/MeshMDALSmooth.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

std::shared_ptr<Tessel> shared(Tessel mesh) { return std::make_shared<Tessel>(std::move(mesh)); }

}  // namespace

// K is held to the range 0 to 1 and the iteration count to at least 1, so a run always makes a
// pass. Update without a mesh returns status 1.
TEST(MeshMDALSmooth, SettersClamp) {
  MeshMDALSmooth smooth;
  const struct { double in, stored; } ks[] = {{-2, 0}, {7, 1}, {0.3, 0.3}};
  for (const auto& c : ks) {
    smooth.SetK(c.in);
    EXPECT_EQ(smooth.GetK(), c.stored);
  }
  const struct { int in, stored; } iterations[] = {{0, 1}, {-5, 1}, {4, 4}};
  for (const auto& c : iterations) {
    smooth.SetIteration(c.in);
    EXPECT_EQ(smooth.GetIteration(), c.stored);
  }
  EXPECT_EQ(smooth.Update({})->code, 1);
}

TEST(MeshMDALSmooth, ZeroStrengthMovesNothingButStillWritesOnce) {
  Tessel sphere = testmesh::sphere(8, 12);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  // Scales each vertex by a factor between 0.95 and 1.05, so there is roughness that any strength
  // above zero could act on.
  for (VertId v : sphere.GetValidVerts()) sphere.SetVertex(v, sphere.GetVertex(v) * (1 + noise(rng)));
  auto mesh = shared(std::move(sphere));
  const Tessel before = *mesh;
  MeshMDALSmooth smooth(mesh);
  smooth.SetK(0);
  const int stamp = mesh->GetTimeStamp();
  ASSERT_EQ(smooth.Update({})->code, 0);
  // The stamp rises by exactly one: the result is written once per run, even when nothing moved.
  EXPECT_EQ(mesh->GetTimeStamp(), stamp + 1);
  for (VertId v : mesh->GetValidVerts()) EXPECT_EQ(mesh->GetVertex(v), before.GetVertex(v));
}

TEST(MeshMDALSmooth, FlatMeshStaysFlatAndFinite) {
  Tessel grid = testmesh::grid(6);
  // A vertex without faces has no neighbours to average, and must keep its place rather than turn
  // into NaN.
  const VertId lone = grid.AppendVertex(Vector3d(3, 3, 7));
  auto mesh = shared(std::move(grid));
  const Tessel before = *mesh;
  MeshMDALSmooth smooth(mesh);
  ASSERT_EQ(smooth.Update({})->code, 0);
  for (VertId v : mesh->VertexIndicesIter(true)) EXPECT_EQ(mesh->GetVertex(v), before.GetVertex(v)) << v.id;
  EXPECT_EQ(mesh->GetVertex(lone), Vector3d(3, 3, 7));
}

TEST(MeshMDALSmooth, BumpIsPulledDownAlongTheNormalAndStaysFinite) {
  Tessel grid = testmesh::grid(6);
  // grid(6) has 7 vertices per row, so this is the centre at (3, 3), id 24.
  const VertId peak(3 * 7 + 3);
  grid.SetVertex(peak, grid.GetVertex(peak) + Vector3d(0, 0, 0.4));
  grid.SetVertex(VertId(3 * 7 + 4), grid.GetVertex(VertId(3 * 7 + 4)) + Vector3d(0, 0, 0.1));
  auto mesh = shared(std::move(grid));
  const Tessel before = *mesh;
  MeshMDALSmooth smooth(mesh);
  smooth.SetIteration(1);
  ASSERT_EQ(smooth.Update({})->code, 0);
  const Vector3d p = mesh->GetVertex(peak), p0 = before.GetVertex(peak);
  // Its neighbours lie 0 to 0.4 below: it moves down along its normal only,
  // by half a weighted mean of those drops.
  const Vector3d n = before.GetVertexNormal(peak), d = p - p0;
  // Subtracting the part of the move along the normal leaves the sideways part, which must vanish.
  EXPECT_LT((d - dot(d, n) * n).length(), 1e-12);
  EXPECT_LT(p.z, p0.z - 0.05);
  // The deepest neighbour lies 0.4 below, so half a mean of the drops cannot exceed 0.2.
  EXPECT_GT(p.z, p0.z - 0.2);
  for (VertId v : mesh->GetValidVerts()) EXPECT_TRUE(std::isfinite(mesh->GetVertex(v).z));
  // Far corners see a flat neighbourhood and stay.
  EXPECT_EQ(mesh->GetVertex(VertId(0)), before.GetVertex(VertId(0)));
}
