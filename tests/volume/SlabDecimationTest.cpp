#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/SlabDecimation.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::volume;

namespace {

// Marching cubes' two sheets around a cube: about 70k faces, so the slabs run.
TesselSimple roundedCube() {
  auto soup = offsetRegionAsTriMesh(RegionMesh<FaceTag>(testmesh::cube()), 0.4f, 0.02f, {});
  EXPECT_TRUE(soup.has_value());
  return soup ? std::move(*soup) : TesselSimple{};
}

double farthestFrom(const Tessel& surface, const Tessel& mesh) {
  double worst = 0;
  for (const VertId v : mesh.VertexIndicesIter())
    worst = std::max(worst, alg::findProjectionOnMesh(mesh.GetVertex(v), surface, surface.GetAlgAABBTree(true)).distSq);
  return std::sqrt(worst);
}

}  // namespace

TEST(SlabDecimation, ClosedSurfaceComesBackClosedNearTheInputAndAlikeForAnyThreadCount) {
  const TesselSimple soup = roundedCube();
  ASSERT_GT(soup.triangles.size(), 3u * 4000u);
  const Tessel input(soup.points, soup.triangles);
  SlabDecimationSettings settings;
  settings.targetFaceCount = 4000;
  settings.maxError = 0.01;
  std::shared_ptr<Tessel> first;
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
    const auto mesh = decimateBySlabs(soup, settings);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->IsClosed());
    EXPECT_TRUE(testmesh::consistent(*mesh)) << testmesh::checkConsistency(*mesh);
    EXPECT_EQ(testmesh::eulerCharacteristic(*mesh), testmesh::eulerCharacteristic(input));
    EXPECT_LE(mesh->ValidFaceCount(), 4100u);
    EXPECT_LT(farthestFrom(input, *mesh), 0.01);
    if (!first) {
      first = mesh;
      continue;
    }
    ASSERT_EQ(mesh->RawVertexCount(), first->RawVertexCount());
    ASSERT_EQ(mesh->RawFaceCount(), first->RawFaceCount());
    for (const VertId v : first->VertexIndicesIter()) ASSERT_EQ(mesh->GetVertex(v), first->GetVertex(v));
    for (const FaceId f : first->FaceIndexIter()) ASSERT_EQ(mesh->GetFaceVerts(f), first->GetFaceVerts(f));
  }
  // Without the whole pass the held cuts stay fine, but the slabs still join
  // into the same closed surface.
  settings.wholePass = false;
  const auto slabsOnly = decimateBySlabs(soup, settings);
  ASSERT_TRUE(slabsOnly);
  EXPECT_TRUE(slabsOnly->IsClosed());
  EXPECT_TRUE(testmesh::consistent(*slabsOnly));
  EXPECT_EQ(testmesh::eulerCharacteristic(*slabsOnly), testmesh::eulerCharacteristic(input));
  EXPECT_LT(farthestFrom(input, *slabsOnly), 0.01);
}

TEST(SlabDecimation, OpenSurfaceKeepsItsRimAndShortestEdgesGoFirst) {
  // A flat grid of 80k faces: every collapse is free, so only the target
  // stops the run; the outer rim stays one loop around the whole square.
  const Tessel grid = testmesh::grid(200);
  SlabDecimationSettings settings;
  settings.strategy = ShortestEdgeFirst;
  settings.targetFaceCount = 5000;
  const auto mesh = decimateBySlabs(std::make_shared<Tessel>(grid), settings);
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(testmesh::consistent(*mesh));
  EXPECT_EQ(testmesh::eulerCharacteristic(*mesh), 1);
  EXPECT_LE(mesh->ValidFaceCount(), 5002u);
  EXPECT_GE(mesh->ValidFaceCount(), 4900u);
  // The last pass may cut a corner, but the square stays flat and whole.
  EXPECT_EQ(mesh->ComputeBoundBox().max.z, 0);
  EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(*mesh), 200.0 * 200.0, 10.0);
}

TEST(SlabDecimation, EmptyAndSmallSoups) {
  EXPECT_FALSE(decimateBySlabs(TesselSimple{}, {}));
  EXPECT_FALSE(decimateBySlabs(std::shared_ptr<Tessel>(), {}));
  // Below three times the target: one pass, faces as they are.
  SlabDecimationSettings settings;
  settings.targetFaceCount = 100;
  const auto cube = decimateBySlabs(std::make_shared<Tessel>(testmesh::cube()), settings);
  ASSERT_TRUE(cube);
  EXPECT_EQ(cube->ValidFaceCount(), 12u);
}
