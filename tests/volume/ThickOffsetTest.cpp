/*
 * Thickens and offsets meshes, then measures the results: distances from a centre or from the
 * input surface, number of connected parts, face counts and edge lengths. Where the input is the
 * shared sphere of radius 5, the expected radii are simply 5 plus or minus the thickness. The last
 * test compares the soup variant with the mesh variant on the same input. Calls with unusable
 * arguments must come back empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/volume/ShellSurface.h"
#include "Tessel/volume/ThickOffset.h"
#include "ShellFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/SurfaceChecks.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// Built on the first call and then shared by the tests, which is why callers get a const
// reference.
const Tessel& sphere5() {
  static const Tessel s = testmesh::sphere(24, 48, 5.0);
  return s;
}

}  // namespace

TEST(GenerateThick, KeepsOneClosedSheetOnTheSideOfTheSign) {
  // A thickness of 1 puts the sheet at 5 + 1 = 6, and -1 puts it at 5 - 1 = 4. Both the smallest
  // and the largest radius are checked, since a leftover second sheet would move one of them by 2.
  const struct {
    double thickness, radius;
  } cases[] = {{1, 6}, {-1, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thickness);
    const auto thick = generateThick(sphere5(), c.thickness, 0.25, false, {});
    ASSERT_TRUE(thick);
    const auto r = shellfix::radii(*thick);
    EXPECT_NEAR(r.min, c.radius, 0.1);
    EXPECT_NEAR(r.max, c.radius, 0.1);
    EXPECT_TRUE(isSingleComponent(*thick));
    EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*thick), 0);
  }
}

TEST(GenerateThick, FailsOnZeroThicknessWithTheOffsetMessage) {
  testlog::LogCapture log;
  EXPECT_EQ(generateThick(sphere5(), 0, 0.25, true, {}), nullptr);
  // An assertion, because the next line indexes the first entry and must not run on an empty log.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0].second, "Failed to offset mesh: invalid voxelSize value");
}

TEST(GenerateThick, MatchesTheInputMedianEdgeLengthByEitherRoad) {
  // The voxel size decides the road: below the median edge length the offset
  // is only decimated, otherwise remeshed and cleaned of short edges.
  const double median = MeshUtils::FindEdgeLengthPercentile(sphere5(), 0.5);
  // One factor on each side of the median, so that both roads run and are held to the same bounds.
  for (const double voxel : {0.5 * median, 1.5 * median}) {
    SCOPED_TRACE(voxel);
    const auto thick = generateThick(sphere5(), 1, voxel, true, {});
    ASSERT_TRUE(thick);
    EXPECT_NEAR(MeshUtils::FindEdgeLengthPercentile(*thick, 0.5), median, 0.3 * median);
    EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*thick), 0);
    EXPECT_NEAR(shellfix::radii(*thick).min, 6, 0.15);
  }
}

TEST(GenerateThick, KeepsTheLargestPartOfASeveredInput) {
  // The spheres leave a gap of 12 - 2 - 4 = 6, so growing each by 0.5 cannot join them.
  const auto two = shellfix::joined(generated::sphere(12, 24, 2.0), shellfix::shifted(generated::sphere(16, 32, 4.0), 12, 0, 0));
  const auto thick = generateThick(shellfix::build(two), 0.5, 0.2, false, {});
  ASSERT_TRUE(thick);
  EXPECT_TRUE(isSingleComponent(*thick));
  // Measured around the larger sphere's centre, giving 4 + 0.5 = 4.5. The small sphere would reach
  // 12 + 2.5 = 14.5 from there.
  EXPECT_NEAR(shellfix::radii(*thick, {12, 0, 0}).max, 4.5, 0.1);
}

TEST(GenerateOffset, ReturnsBothSheetsAndDecimatesOnRequest) {
  const auto both = generateOffset(sphere5(), 1, 0.25, false, {});
  ASSERT_TRUE(both);
  EXPECT_EQ(alg::MeshComponents::getFaceComponentMap(*both).second, 2);
  const auto r = shellfix::radii(*both);
  EXPECT_NEAR(r.min, 4, 0.1);
  EXPECT_NEAR(r.max, 6, 0.1);

  const auto coarse = generateOffset(sphere5(), 1, 0.25, true, {});
  ASSERT_TRUE(coarse);
  EXPECT_LT(coarse->ValidFaceCount(), both->ValidFaceCount());
  const double target = 1.3 * meanEdgeLength(sphere5());
  // Area divided by that of an equilateral triangle with the target edge; 0.4330127 is sqrt(3)/4.
  // A target of 1.3 would give about 0.73 per face.
  const double expectedFaces = MeshUtils::ComputeMeshSurfaceArea(*both) / (target * target * 0.4330127);
  EXPECT_NEAR(double(coarse->ValidFaceCount()), expectedFaces, 0.02 * expectedFaces);

  testlog::LogCapture log;
  EXPECT_EQ(generateOffset(sphere5(), 1, 0, true, {}), nullptr);
}

TEST(GenerateThick, ToothCrownThickenedOutwardStaysAtTheThickness) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth11.obj");
  const Tessel tooth = testdata::readObj(path);
  const double voxel = 0.15;
  const auto thick = generateThick(tooth, 0.5, voxel, true, {});
  ASSERT_TRUE(thick);
  EXPECT_TRUE(isSingleComponent(*thick));
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*thick), 0);
  // Fetched once and reused for every vertex query below.
  const AABBTree& tree = tooth.GetAlgAABBTree(true);
  double lo = 1e9, hi = 0;
  for (const VertId v : thick->GetValidVerts()) {
    const double d = std::sqrt(alg::findProjectionOnMesh(thick->GetVertexUnsafe(v), tooth, tree).distSq);
    lo = std::min(lo, d), hi = std::max(hi, d);
  }
  // With a voxel of 0.15 the distances must lie between 0.35 and 0.65.
  EXPECT_GT(lo, 0.5 - voxel);
  EXPECT_LT(hi, 0.5 + voxel);
}

// The soup road gives generateThick's sheet: the same faces and area, one
// part of a severed input, nothing where it gives null.
TEST(GenerateThick, TheSoupRoadGivesTheSameSheet) {
  const Tessel two = shellfix::build(
      shellfix::joined(generated::sphere(12, 24, 2.0), shellfix::shifted(generated::sphere(16, 32, 4.0), 12, 0, 0)));
  for (const double thickness : {0.5, -0.5}) {
    SCOPED_TRACE(thickness);
    const auto mesh = generateThick(two, thickness, 0.2, false, {});
    const auto soup = generateThickSoup(two, thickness, 0.2, {});
    ASSERT_TRUE(mesh);
    ASSERT_TRUE(soup);
    // The soup is rebuilt as a mesh so that the same measuring functions apply to both results.
    const Tessel fromSoup(std::vector<Vector3d>(soup->points.begin(), soup->points.end()),
                          std::vector<Index<VertId, 3>>(soup->triangles));
    EXPECT_EQ(fromSoup.ValidFaceCount(), mesh->ValidFaceCount());
    EXPECT_TRUE(isSingleComponent(fromSoup));
    const double area = MeshUtils::ComputeMeshSurfaceArea(*mesh);
    EXPECT_NEAR(MeshUtils::ComputeMeshSurfaceArea(fromSoup), area, 1e-5 * area);
  }
  testlog::LogCapture log;
  EXPECT_FALSE(generateThickSoup(sphere5(), 0, 0.25, {}));
  // NaN compares false with everything, so a plain "not above zero" test on the voxel size would
  // let it through.
  EXPECT_FALSE(generateThickSoup(sphere5(), 1, std::nan(""), {}));
  EXPECT_FALSE(generateThickSoup(Tessel(), 1, 0.25, {}));
}
