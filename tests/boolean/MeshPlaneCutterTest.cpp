/*
 * Tests cutting a mesh by a plane into a positive and a negative part. A cutter takes its mesh at
 * construction, needs a plane before Update, and afterwards hands out parts according to the
 * current mode. Surface areas serve as the main check: the cut adds no cap, so the two parts must
 * sum to the area of the input. Planes that miss the mesh or pass through a vertex are covered as
 * well.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Tessel/boolean/MeshPlaneCutter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;

namespace {

// A missing part counts as zero area, so sums work without a null check.
double area(const std::shared_ptr<Tessel>& m) { return m ? MeshUtils::ComputeMeshSurfaceArea(*m) : 0.0; }

}  // namespace

TEST(MeshPlaneCutter, NeedsAPlaneBeforeCutting) {
  MeshPlaneCutter cutter(std::make_shared<Tessel>(testmesh::cube()));
  const auto status = cutter.Update({});
  EXPECT_EQ(status->code, 1000);
  EXPECT_EQ(status->ToString(), "NeedSetPlane");
  EXPECT_EQ(cutter.GetPositiveMesh(), nullptr);
  EXPECT_EQ(cutter.GetOppositeMesh(), nullptr);
  // With a plane set, the missing mesh is what remains to be reported.
  MeshPlaneCutter noMesh(nullptr);
  noMesh.SetPlane(Plane3d({0, 0, 1}, 0.5));
  EXPECT_EQ(noMesh.Update({})->code, MeshOperatorStatus::InvalidMesh);
}

TEST(MeshPlaneCutter, SplitsACubeIntoTwoPartsAndModesChooseBetweenThem) {
  const auto cube = std::make_shared<Tessel>(testmesh::cube());
  MeshPlaneCutter cutter(cube);
  cutter.SetPlane(Plane3d({0, 0, 1}, 0.3));
  ASSERT_TRUE(cutter.Update({})->IsSuccess());
  EXPECT_TRUE(cutter.IsCutting());
  cutter.SetMode(MeshPlaneCutter::CutMode::Positive);
  const auto positive = cutter.GetPositiveMesh();
  cutter.SetMode(MeshPlaneCutter::CutMode::Negative);
  // The mode decides, not the getter's name: in Negative mode even GetBiggestMesh returns the
  // negative part, and GetOppositeMesh returns the other one.
  const auto negative = cutter.GetBiggestMesh();  // every getter answers the mode's part
  ASSERT_TRUE(positive && negative);
  EXPECT_NE(positive, negative);
  EXPECT_EQ(cutter.GetOppositeMesh(), positive);
  EXPECT_NEAR(area(positive) + area(negative), 6.0, 1e-12);
  // The bottom face gives 1 and the four walls 0.3 each, so 2.2 in total; the positive part keeps
  // the remaining 3.8.
  EXPECT_NEAR(area(negative), 1 + 4 * 0.3, 1e-12);
  EXPECT_GE(positive->ComputeBoundBox().min.z, 0.3 - 1e-12);
  EXPECT_LE(negative->ComputeBoundBox().max.z, 0.3 + 1e-12);
  EXPECT_EQ(cube->ValidFaceCount(), 12u);  // the input is only read

  // Biggest and Smallest follow the face counts; a tie goes to the negative part.
  const int p = cutter.PositiveFaceCount(), n = cutter.NegativeFaceCount();
  EXPECT_EQ(p + n, int(positive->ValidFaceCount() + negative->ValidFaceCount()));
  cutter.SetMode(MeshPlaneCutter::CutMode::Biggest);
  // Both comparisons are strict, so with p == n each of them falls through to the negative part.
  EXPECT_EQ(cutter.GetCuttingMesh(), p > n ? positive : negative);
  cutter.SetMode(MeshPlaneCutter::CutMode::Smallest);
  EXPECT_EQ(cutter.GetSmallestMesh(), p < n ? positive : negative);

  // A second update leaves the parts handed out before as they were.
  const size_t before = positive->ValidFaceCount();
  cutter.SetPlane(Plane3d({1, 0, 0}, 0.5));
  cutter.Update({});
  cutter.SetMode(MeshPlaneCutter::CutMode::Positive);
  // The new cut must produce a new mesh object. Reusing the old one would change a part that a
  // caller still holds.
  EXPECT_NE(cutter.GetPositiveMesh(), positive);
  EXPECT_EQ(positive->ValidFaceCount(), before);
}

TEST(MeshPlaneCutter, PlaneMissingTheMeshGivesAWholeCopy) {
  MeshPlaneCutter cutter(std::make_shared<Tessel>(testmesh::cube()));
  cutter.SetPlane(Plane3d({0, 0, 1}, -1));
  cutter.Update({});
  EXPECT_FALSE(cutter.IsCutting());
  const auto whole = cutter.GetBiggestMesh();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->ValidFaceCount(), 12u);
  // The whole mesh lies on one side of z = -1, so the opposite part would have no faces and comes
  // back as null, not as an empty mesh.
  EXPECT_EQ(cutter.GetOppositeMesh(), nullptr);  // extracted from no face
}

TEST(MeshPlaneCutter, PlaneThroughPointUsesTheUnitNormal) {
  MeshPlaneCutter cutter(std::make_shared<Tessel>(testmesh::cube()));
  cutter.SetPlane(Vector3d(0, 0, 2), Vector3d(0, 0, 0.25));
  // With the normal scaled to length 1 the offset is 0.25; the raw normal (0, 0, 2) would have
  // given 0.5. The part below z = 0.25 then has area 1 + 4 * 0.25 = 2.
  EXPECT_DOUBLE_EQ(cutter.GetPlane().d, 0.25);
  EXPECT_DOUBLE_EQ(cutter.GetPlane().normal.z, 1.0);
  cutter.Update({});
  cutter.SetMode(MeshPlaneCutter::CutMode::Negative);
  EXPECT_NEAR(area(cutter.GetNegativeMesh()), 2.0, 1e-12);
}

TEST(MeshPlaneCutter, FaceWithACornerOnThePlaneIsSplitNotLost) {
  // One corner on x = 0, the others on either side; no other face marks
  // the crossed edge.
  const auto tri = std::make_shared<Tessel>(std::vector<Vector3d>{{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}},
                                            std::vector<int>{0, 1, 2});
  MeshPlaneCutter cutter(tri);
  cutter.SetPlane(Plane3d({1, 0, 0}, 0));
  // The capture has to exist before Update so that messages logged during the cut are caught. The
  // plane runs from the corner at the origin to (0, 1, 0), halving a triangle of area 1.
  testlog::LogCapture log;
  cutter.Update({});
  cutter.SetMode(MeshPlaneCutter::CutMode::Positive);
  const auto positive = cutter.GetPositiveMesh();
  const auto negative = cutter.GetOppositeMesh();
  EXPECT_NEAR(area(positive), 0.5, 1e-12);
  EXPECT_NEAR(area(negative), 0.5, 1e-12);
  EXPECT_TRUE(log.lines().empty());
  // Equal counts: Biggest and Smallest both take the negative part.
  cutter.SetMode(MeshPlaneCutter::CutMode::Biggest);
  EXPECT_EQ(cutter.GetBiggestMesh(), negative);
  cutter.SetMode(MeshPlaneCutter::CutMode::Smallest);
  EXPECT_EQ(cutter.GetSmallestMesh(), negative);
}

TEST(MeshPlaneCutter, SplitsARealArchWithoutLosingAFace) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_model.obj");
  const auto arch = std::make_shared<Tessel>(testdata::readObj(path));
  const Box3d box = arch->ComputeBoundBox();
  MeshPlaneCutter cutter(arch);
  // The normal is not of unit length here either, and the plane goes through the centre of the
  // bounding box.
  cutter.SetPlane(Vector3d(0.2, 0.1, 1), box.center());
  ASSERT_TRUE(cutter.Update({})->IsSuccess());
  EXPECT_TRUE(cutter.IsCutting());
  cutter.SetMode(MeshPlaneCutter::CutMode::Positive);
  const auto positive = cutter.GetPositiveMesh();
  const auto negative = cutter.GetOppositeMesh();
  const double whole = MeshUtils::ComputeMeshSurfaceArea(*arch);
  // The tolerance scales with the total area because the size of the model is not fixed by the
  // test.
  EXPECT_NEAR(area(positive) + area(negative), whole, 1e-9 * whole);
}
