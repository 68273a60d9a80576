#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Capsa/InnerModel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "support/BaseFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace wold::capsa;

namespace {

std::pair<double, double> radii(const Tessel& m) {
  double lo = 1e300, hi = 0;
  for (VertId v : m.GetValidVerts()) {
    lo = std::min(lo, m.GetVertex(v).length());
    hi = std::max(hi, m.GetVertex(v).length());
  }
  return {lo, hi};
}

}  // namespace

TEST(InnerModel, SphereGivesTheInnerSheetFacingOutward) {
  const Tessel sphere = testmesh::sphere(24, 32, 5.0);
  const std::shared_ptr<Tessel> inner = GenerateInnerDentalModel(sphere, 0.5, 2.0, 0.2, false, {});
  ASSERT_NE(inner, nullptr);
  // Out by 0.5, back in by 2.0: radius 3.5, within a voxel.
  const auto [lo, hi] = radii(*inner);
  EXPECT_NEAR(lo, 3.5, 0.2);
  EXPECT_NEAR(hi, 3.5, 0.2);
  EXPECT_GT(testmesh::signedVolume(*inner), 0);
  EXPECT_TRUE(findBounaryLoops(*inner, false).empty());
}

TEST(InnerModel, OffsetsBelowTheirBoundActAsTheBound) {
  const Tessel sphere = testmesh::sphere(16, 24, 3.0);
  const std::shared_ptr<Tessel> clamped = GenerateInnerDentalModel(sphere, 0.1, 0.1, 0.2, false, {});
  const std::shared_ptr<Tessel> below = GenerateInnerDentalModel(sphere, -1.0, 0.05, 0.2, false, {});
  ASSERT_NE(clamped, nullptr);
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(below->ValidFaceCount(), clamped->ValidFaceCount());
  EXPECT_EQ(below->VertRecords(), clamped->VertRecords());
}

TEST(InnerModel, OpensAtTheFlatBaseOnlyWhenAskedAndWhenThereIsOne) {
  const generated::FlatMesh g = generated::standingBlock();
  const Tessel block(g.coords, g.indices);
  const std::shared_ptr<Tessel> closed = GenerateInnerDentalModel(block, 0.5, 2.0, 0.3, false, {});
  const std::shared_ptr<Tessel> open = GenerateInnerDentalModel(block, 0.5, 2.0, 0.3, true, {});
  ASSERT_NE(closed, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(findBounaryLoops(*closed, false).empty());
  const BoundaryLoops rims = findBounaryLoops(*open, false);
  ASSERT_EQ(rims.size(), 1u);
  // The cut follows the inner model's bottom, 1.5 above the base.
  for (HEdgeId h : rims.front()) EXPECT_NEAR(open->GetVertex(open->HEOrg(h)).z, 1.5, 0.5);
  EXPECT_LT(open->ComputeBoundBox().min.z, 2.0);

  // Without an underside of 100 the flag changes nothing.
  const Tessel sphere = testmesh::sphere(16, 24, 3.0);
  const std::shared_ptr<Tessel> a = GenerateInnerDentalModel(sphere, 0.3, 1.0, 0.2, true, {});
  const std::shared_ptr<Tessel> b = GenerateInnerDentalModel(sphere, 0.3, 1.0, 0.2, false, {});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->VertRecords(), b->VertRecords());
}

TEST(InnerModel, BaseCutTakesFlatFacesWithinTheBand) {
  // Offsets 0.5 and 2.0 give a band of 1.6: of two flat squares at 1.55 and
  // 1.65 above the base plane z = 0 only the nearer one goes; the walls stay.
  const Tessel cube = testmesh::cube();
  const struct {
    double bottom;
    bool cut;
  } cases[] = {{1.55, true}, {1.65, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bottom);
    auto m = std::make_shared<Tessel>(cube);
    m->TranslateVertex(Vector3d(0, 0, c.bottom));
    const std::shared_ptr<Tessel> out = openAtBasePlane(m, Plane3d(Vector3d(0, 0, -1), 0.0), std::abs(0.5 - 2.0) + 0.1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->ValidFaceCount(), c.cut ? 10u : 12u);
    EXPECT_EQ(findBounaryLoops(*out, false).size(), c.cut ? 1u : 0u);
  }
}

TEST(InnerModel, TooThinForAnInnerSheetGivesNull) {
  // A plate 0.2 thick: its outer surface at 0.1 has no inner sheet at 2.0.
  generated::BlockShape shape;
  shape.chamfer = 0.05;
  shape.wall = 0.1;
  shape.dome = 0.05;
  shape.n = 10;
  shape.wallLayers = 1;
  const generated::FlatMesh g = generated::standingBlock(shape);
  const Tessel plate(g.coords, g.indices);
  EXPECT_EQ(GenerateInnerDentalModel(plate, 0.1, 2.0, 0.2, false, {}), nullptr);
}

TEST(InnerModel, VoxelsTooFineForTheModelAreRefusedBeforeAnyOffset) {
  // At the 0.01 bound the block's offsets would take about 20 GB.
  const generated::FlatMesh g = generated::standingBlock();
  const Tessel block(g.coords, g.indices);
  testlog::LogCapture log;
  EXPECT_EQ(GenerateInnerDentalModel(block, 0.5, 2.0, 0.0, false, {}), nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].first, 4);
  EXPECT_NE(log.lines()[0].second.find("offset surface too large"), std::string::npos);
  // A model small enough for the bound is still offset at it.
  EXPECT_NE(GenerateInnerDentalModel(testmesh::sphere(8, 12, 0.3), 0.1, 0.2, 0.0, false, {}), nullptr);
}
