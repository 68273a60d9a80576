/*
 * Feeds spheres and one tooth mesh to BlockOutDentalMesh and to its exported handle form, then
 * judges the results by extent, volume, closedness, progress values and logged levels. The append
 * list is thickened out and back together with the model, while the unite list is joined to that
 * result afterwards, one mesh at a time. Radii and centres are picked so that one farthest
 * coordinate tells whether a ball arrived: the model ends at 3, a unit ball centred at 3.5 ends at
 * 4.5.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Capsa/BlockOut.h"
#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaHandle.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// Each call builds a mesh of its own, so a test can spoil one ball without changing another of the
// same size.
std::shared_ptr<Tessel> ball(double radius, const Vector3d& centre = {}) {
  auto mesh = std::make_shared<Tessel>(testmesh::sphere(16, 24, radius));
  for (const VertId v : mesh->VertexIndicesIter()) mesh->SetVertex(v, mesh->GetVertex(v) + centre);
  return mesh;
}

// An empty mesh gives -1e9, which fails a near check but passes a less-than check. A coordinate
// that is not a number is passed over, because std::max keeps its first argument when the
// comparison is false.
double farthest(const Tessel& mesh, int axis) {
  double m = -1e9;
  for (const VertId v : mesh.VertexIndicesIter()) m = std::max(m, mesh.GetVertex(v)[axis]);
  return m;
}

// Counts level 3 alone; a level 4 line does not add to it.
int warnings(const testlog::LogCapture& log) {
  const auto lines = log.lines();
  return int(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.first == 3; }));
}

// When group 0 holds as many faces as the whole mesh there can be no second part, whatever the
// order of the groups. A mesh without groups gives 0.
int faceCountOfLargestPart(const Tessel& mesh) {
  MeshConnectivity parts(mesh);
  parts.SetConnection(MeshConnectivity::FaceBase);
  parts.Update({});
  return parts.GroupCount() > 0 ? parts.GroupFaceCount(0) : 0;
}

}  // namespace

TEST(BlockOut, ThickensOutAndBackAndReportsTheStagesThenOne) {
  const std::shared_ptr<Tessel> model = ball(3.0);
  std::vector<float> seen;
  const std::shared_ptr<Tessel> out = BlockOutDentalMesh(*model, {}, {}, 1.0, 0.25, [&](float f) {
    seen.push_back(f);
    return true;
  });
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->IsClosed());
  EXPECT_GT(testmesh::signedVolume(*out), 0);  // the inner sheet, turned to face out
  for (const VertId v : out->VertexIndicesIter()) EXPECT_NEAR(out->GetVertex(v).length(), 3.0, 0.3);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0f);
  // Stops before the last entry, the closing 1.0, which is checked on its own. With no unite list,
  // no value may rise above 0.8.
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_GE(seen[i], 0.1f);
    EXPECT_LE(seen[i], 0.8f);
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1.0f), 1);
}

// Two balls 0.3 apart, thickened by 0.3: the gap is bridged and the way back
// keeps the bridge, so one closed outward solid comes back, no larger than
// the balls and holding more than the two of them.
TEST(BlockOut, AGapNarrowerThanTwiceTheThicknessIsBridged) {
  const std::shared_ptr<Tessel> pair = ball(2.0, {-2.15, 0, 0});
  const std::shared_ptr<Tessel> right = ball(2.0, {2.15, 0, 0});
  const std::shared_ptr<Tessel> out = BlockOutDentalMesh(*pair, {right}, {}, 0.3, 0.1, {});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->IsClosed());
  EXPECT_EQ(faceCountOfLargestPart(*out), int(out->ValidFaceCount()));
  // Measured on the same tessellation as the inputs, so the volume lost to flat facets is equal on
  // both sides and the surplus is the bridge.
  const double balls = 2 * testmesh::signedVolume(*ball(2.0));
  EXPECT_GT(testmesh::signedVolume(*out), balls + 0.05);
  EXPECT_LT(testmesh::signedVolume(*out), balls + 2.0);
  EXPECT_NEAR(farthest(*out, 0), 4.15, 0.1);
}

TEST(BlockOut, UnitesTheUniteListInOrderAndBlocksOutTheAppendList) {
  const std::shared_ptr<Tessel> model = ball(3.0);
  const std::vector<std::shared_ptr<Tessel>> unite{ball(1.0, {3.5, 0, 0}), ball(1.0, {0, 3.5, 0}),
                                                   ball(1.0, {-3.5, 0, 0})};
  std::vector<float> seen;
  const std::shared_ptr<Tessel> out = BlockOutDentalMesh(*model, {ball(1.0, {0, 0, 3.5})}, unite, 1.0, 0.25, [&](float f) {
    seen.push_back(f);
    return true;
  });
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->IsClosed());
  // The united balls keep their own surfaces: they reach 4.5 along their axes.
  EXPECT_NEAR(farthest(*out, 0), 4.5, 0.05);
  EXPECT_NEAR(farthest(*out, 1), 4.5, 0.05);
  // The appended ball went through both thickenings with the model.
  EXPECT_NEAR(farthest(*out, 2), 4.5, 0.3);
  // Values above 0.8 belong to the unions. The order is checked from the first of them on, and the
  // thickening stages before it may report in any order.
  const auto firstUnion = std::find_if(seen.begin(), seen.end(), [](float f) { return f > 0.8f; });
  EXPECT_TRUE(std::is_sorted(firstUnion, seen.end()));
  EXPECT_EQ(seen.back(), 1.0f);
}

TEST(BlockOut, AFailedUnionIsLeftOutWithAWarningAndTheNextStillRuns) {
  // A mesh with a position that is not a number is refused by the boolean.
  auto crossing = ball(1.0, {0, 0, 3.5});
  crossing->SetVertex(VertId(0), Vector3d(std::nan(""), 0, 0));
  testlog::LogCapture log;
  const std::shared_ptr<Tessel> out =
      BlockOutDentalMesh(*ball(3.0), {}, {crossing, ball(1.0, {3.5, 0, 0})}, 1.0, 0.25, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(warnings(log), 1);
  // 4.2 lies between the model's 3 and the 4.5 the refused ball would have reached.
  EXPECT_LT(farthest(*out, 2), 4.2);          // the refused mesh is missing
  EXPECT_NEAR(farthest(*out, 0), 4.5, 0.05);  // the next one is there
}

TEST(BlockOut, AThickeningWithoutMeshGivesNull) {
  testlog::LogCapture log;
  EXPECT_FALSE(BlockOutDentalMesh(*ball(3.0), {}, {}, 0.0, 0.25, {}));
  ASSERT_FALSE(log.lines().empty());
  // The last line has level 4, one above the warnings counted elsewhere, because here no result is
  // left to return.
  EXPECT_EQ(log.lines().back().first, 4);
}

TEST(BlockOut, ExportSkipsEntriesThatAreNoMeshHandlesWithAWarning) {
  Capsa* model = Capsa::Create(*ball(3.0));
  Capsa* extra = Capsa::Create(*ball(1.0, {3.5, 0, 0}));
  // The good handle stands between two bad entries, a null and an address that Capsa::Create did
  // not return, so skipping must go on to the next entry instead of ending the list.
  void* unite[] = {nullptr, extra, reinterpret_cast<void*>(model + 100)};
  NativeArray none{nullptr, 0, 8}, uniteList{unite, 3, 8};
  testlog::LogCapture log;
  void* out = Wold_BlockOutDentalMesh(model, &none, &uniteList, 1.0, 0.25, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(warnings(log), 2);
  EXPECT_NEAR(farthest(*Capsa::FromHandle(out)->GetMesh(), 0), 4.5, 0.05);
  EXPECT_TRUE(Capsa::Destroy(out));
  EXPECT_EQ(Wold_BlockOutDentalMesh(nullptr, &none, &none, 1.0, 0.25, nullptr), nullptr);
  // The inputs still belong to the caller after the call, so both handles must still be there to
  // destroy.
  EXPECT_TRUE(Capsa::Destroy(extra));
  EXPECT_TRUE(Capsa::Destroy(model));
}

TEST(BlockOut, ARealCrownComesBackClosed) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel crown = testdata::readObj(path);
  // No exact shape is known for a tooth, so the checks are about topology alone: no open boundary
  // and no inconsistency reported.
  const std::shared_ptr<Tessel> out = BlockOutDentalMesh(crown, {}, {}, 0.5, 0.2, {});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->IsClosed());
  EXPECT_EQ(testmesh::checkConsistency(*out), "");
}
