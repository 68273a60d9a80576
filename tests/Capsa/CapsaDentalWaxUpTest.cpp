/*
 * Runs three exports in a row, each fed with the handles of the one before: a block is made
 * watertight, a block-out is built from that model, and the two are united. After each step the
 * mesh must be closed, since the next step works on it.
 */
#include <vector>

#include "Capsa/FlatHost.h"
#include "support/BaseFixtures.h"

using namespace flathost;

namespace {

std::vector<float> progressSeen;
void recordProgress(float f) { progressSeen.push_back(f); }

}  // namespace

// A host's road through the family: the watertight model of an unlabelled
// block, its block-out, and the union of the two.
TEST(CapsaDentalWaxUp, WatertightBlockOutAndUnionFromTheFlatInterface) {
  const Mesh block = create(generated::standingBlock({12, 1, 3, 2, 12, 3}));
  ASSERT_TRUE(block);
  NativeArray noLabels{nullptr, 0, 4};
  const CapsaWithLabels watertight = Wold_CreateWaterTightDentalModel(block.get(), &noLabels);
  const Mesh model(watertight.mesh);
  ASSERT_TRUE(model);
  EXPECT_TRUE(Wold_MeshInfo(model.get()).closed);
  // There is one label per face of the new mesh, not of the input. No labels went in, so all of
  // them must be 0.
  EXPECT_EQ(watertight.labels.count, Wold_RawFaceCount(model.get()));
  EXPECT_EQ(watertight.labels.typeSize, 4);
  for (const int l : takeInts(watertight.labels)) EXPECT_EQ(l, 0);

  // An empty list, passed for both mesh arguments, so the block-out comes from the model alone.
  NativeArray noMeshes{nullptr, 0, 8};
  progressSeen.clear();
  const Mesh blockout(Wold_BlockOutDentalMesh(model.get(), &noMeshes, &noMeshes, 0.5, 0.25, &recordProgress));
  ASSERT_TRUE(blockout);
  EXPECT_TRUE(Wold_MeshInfo(blockout.get()).closed);
  ASSERT_FALSE(progressSeen.empty());
  // The last report must be exactly 1, so a host can take it as the end of the work.
  EXPECT_EQ(progressSeen.back(), 1.0f);

  CUnionBlockoutSetting setting{};
  setting.direction = {0, 0, -1};
  setting.retryCount = 3;
  setting.offset = 0.05;
  const CapsaWithResult united = Wold_MeshUnionWithBlockout(model.get(), blockout.get(), &setting, nullptr);
  // Wrapped before the code is checked, so the handle is released even if that assertion stops the
  // test.
  const Mesh result(united.mesh);
  ASSERT_EQ(united.code, 0);
  ASSERT_TRUE(result);
  EXPECT_TRUE(Wold_MeshInfo(result.get()).closed);
}
