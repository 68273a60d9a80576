#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "Capsa/FlatHost.h"
#include "support/BaseFixtures.h"

using namespace flathost;

namespace {

bool ascending(const std::vector<int>& ids) {
  return std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<int>()) == ids.end();
}

}  // namespace

TEST(CapsaModelBase, FacesAndVertsComeAscendingWithThePartClamped) {
  const Mesh block = create(generated::standingBlock());
  ASSERT_TRUE(block);
  const std::vector<int> both = takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, 0));
  const std::vector<int> bottom = takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, 1));
  const std::vector<int> side = takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, 2));
  EXPECT_EQ(bottom.size(), 2u * 18 * 18);
  EXPECT_EQ(both.size(), bottom.size() + side.size());
  for (const auto* ids : {&both, &bottom, &side}) EXPECT_TRUE(ascending(*ids));
  EXPECT_EQ(takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, -5)), both);
  EXPECT_EQ(takeInts(Wold_FindTeethModelBaseFaces(block.get(), 100.0, 7)), side);

  const NativeArray verts = Wold_FindTeethModelBaseVerts(block.get(), 100.0, 1);
  EXPECT_EQ(verts.typeSize, 4);
  const std::vector<int> corners = takeInts(verts);
  std::set<int> expected;
  for (int f : bottom)
    for (int v : Wold_GetFaceVerts(block.get(), f).ids) expected.insert(v);
  EXPECT_EQ(corners, std::vector<int>(expected.begin(), expected.end()));
  EXPECT_EQ(corners.size(), 19u * 19);
}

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
