/*
 * Checks the exports that find the base of a dental model, build one under an open cup, and hollow
 * a model out. Inputs are generated meshes, and the results come back as integer arrays, as new
 * mesh handles, or as a code with a handle. Shape stamps taken before the calls and compared
 * afterwards show that the inputs are only read. Bad input is expected to give null or a non-zero
 * code.
 */
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "Capsa/FlatHost.h"
#include "support/BaseFixtures.h"

using namespace flathost;

namespace {

// Looks for a neighbouring pair where the left id is greater or equal, so the order must be
// strict: {1, 2, 5} passes, {1, 2, 2} does not. Empty and one-element lists pass.
bool ascending(const std::vector<int>& ids) {
  return std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<int>()) == ids.end();
}

}  // namespace

// The last argument picks the part: 0 for both, 1 for the bottom, 2 for the side. Values outside
// that range are clamped, so -5 acts as 0 and 7 as 2.
TEST(CapsaModelBase, FacesAndVertsComeAscendingWithThePartClamped) {
  const Mesh block = create(generated::standingBlock());
  ASSERT_TRUE(block);
  const std::vector<int> both = takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, 0));
  const std::vector<int> bottom = takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, 1));
  const std::vector<int> side = takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, 2));
  // The bottom is 18 x 18 squares of two triangles, 648 faces, with 19 x 19 = 361 vertices, as
  // counted further down.
  EXPECT_EQ(bottom.size(), 2u * 18 * 18);
  EXPECT_EQ(both.size(), bottom.size() + side.size());
  for (const auto* ids : {&both, &bottom, &side}) EXPECT_TRUE(ascending(*ids));
  EXPECT_EQ(takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, -5)), both);
  EXPECT_EQ(takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, 7)), side);

  const NativeArray verts = Wold_FindTeethModelBaseVerts(block.get(), 100.0, 1);
  EXPECT_EQ(verts.typeSize, 4);
  const std::vector<int> corners = takeInts(verts);
  // A set drops the corners that neighbouring faces share and sorts the rest, so the comparison
  // also proves that the export's list is ascending and free of duplicates.
  std::set<int> expected;
  for (int f : bottom)
    for (int v : Wold_GetFaceVerts(block.get(), f).ids) expected.insert(v);
  EXPECT_EQ(corners, std::vector<int>(expected.begin(), expected.end()));
  EXPECT_EQ(corners.size(), 19u * 19);
}

// The two exports differ when nothing is found: the face export gives null data, the vertex export
// a real block with count 0. That block still has to be destroyed by the caller. Only a bad handle
// makes the vertex export answer null data, with one log line.
TEST(CapsaModelBase, NoBaseGivesEmptyRecordsOfEachExportsForm) {
  const Mesh block = create(generated::standingBlock());
  const NativeArray faces = Wold_FindTeethModelBaseFaces(block.get(), 1000.0, 0);
  EXPECT_EQ(faces.data, nullptr);
  EXPECT_EQ(faces.count, 0);
  EXPECT_EQ(faces.typeSize, 4);
  const NativeArray verts = Wold_FindTeethModelBaseVerts(block.get(), 1000.0, 0);
  EXPECT_NE(verts.data, nullptr);
  EXPECT_EQ(verts.count, 0);
  EXPECT_EQ(verts.typeSize, 4);
  Wold_ArrayDestroy(verts.data);

  LogLines log;
  const NativeArray none = Wold_FindTeethModelBaseVerts(nullptr, 100.0, 0);
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(log.size(), 1u);
}

TEST(CapsaGenerateBase, BasesACupAndAnswersCodesWithoutAHandle) {
  const Mesh cup = create(generated::openCup(120));
  const int stamp = Wold_ShapeTime(cup.get());
  CBaseSetting s{};
  // Normal and d are scaled together, so the normal need not have length 1: 2 * z = -1 gives z =
  // -0.5. The offset of -2 then puts the bottom at -2.5, which the bounds check expects.
  s.normal = {0, 0, 2};
  s.d = -1.0;  // z = -0.5: below the rim
  s.baseOffset = -2.0;
  s.smoothFactor = 0.5;
  s.smoothIterations = 2;
  s.smoothDistance = 1.0;
  const CapsaWithResult r = Wold_GenerateBase(cup.get(), &s);
  ASSERT_EQ(r.code, 0);
  // Takes ownership of the returned handle, so it is released when the test ends.
  const Mesh based(r.mesh);
  ASSERT_TRUE(based);
  EXPECT_EQ(Wold_MeshInfo(based.get()).closed, 1u);
  EXPECT_NEAR(Wold_GetBounds(based.get()).min.z, -2.5, 1e-9);
  EXPECT_EQ(Wold_ShapeTime(cup.get()), stamp);

  LogLines log;
  const CapsaWithResult noSetting = Wold_GenerateBase(cup.get(), nullptr);
  EXPECT_EQ(noSetting.code, 1);
  EXPECT_EQ(noSetting.mesh, nullptr);
  const CapsaWithResult noMesh = Wold_GenerateBase(nullptr, &s);
  EXPECT_EQ(noMesh.code, 1);
  EXPECT_EQ(noMesh.mesh, nullptr);
  // Counted before the next two calls, whose logging is not checked here.
  EXPECT_EQ(log.size(), 2u);
  s.normal = {0, 0, 0};
  EXPECT_EQ(Wold_GenerateBase(cup.get(), &s).code, 1);
  // The plane x = -50 is well formed, so the failure comes later and has its own code, 4, apart
  // from 1 for unusable input.
  s.normal = {1, 0, 0};
  s.d = -50;
  s.baseOffset = 0;
  EXPECT_EQ(Wold_GenerateBase(cup.get(), &s).code, 4);
}

namespace {

// Kept at namespace scope because the callback is a plain function pointer that receives only a
// float, with no room for a context. A test must set it to 0 before counting.
int progressCalls = 0;
void countProgress(float) { ++progressCalls; }

}  // namespace

// Both exports accept a progress callback but never call it, so the counter has to stay 0. A host
// must not wait for progress from them.
TEST(CapsaHollowing, HollowAndInnerModelsComeAsNewHandlesWithoutProgress) {
  const Mesh block = create(generated::standingBlock());
  const int stamp = Wold_ShapeTime(block.get());
  progressCalls = 0;
  const Mesh hollow(Wold_HollowTeethModelBase(block.get(), 1.5, &countProgress));
  ASSERT_TRUE(hollow);
  EXPECT_EQ(Wold_MeshInfo(hollow.get()).closed, 1u);
  const Mesh inner(Wold_GenerateInnerDentalModel(block.get(), 0.5, 2.0, 0.3, true, &countProgress));
  ASSERT_TRUE(inner);
  EXPECT_EQ(Wold_MeshInfo(inner.get()).closed, 0u);  // opened at the base
  EXPECT_EQ(progressCalls, 0);
  EXPECT_EQ(Wold_ShapeTime(block.get()), stamp);

  LogLines log;
  EXPECT_EQ(Wold_HollowTeethModelBase(nullptr, 1.5, nullptr), nullptr);
  EXPECT_EQ(Wold_GenerateInnerDentalModel(nullptr, 0.5, 2.0, 0.3, false, nullptr), nullptr);
  EXPECT_EQ(log.size(), 2u);
}

// A sphere has no flat base to open, so the answer is null, with the reason in the log.
TEST(CapsaHollowing, AModelWithoutABaseIsNotHollowed) {
  const Mesh ball = create(generated::sphere(12, 16, 4.0));
  LogLines log;
  EXPECT_EQ(Wold_HollowTeethModelBase(ball.get(), 1.0, nullptr), nullptr);
  EXPECT_TRUE(log.contains("No base face found"));
}
