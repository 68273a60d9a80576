/*
 * Exercises the life of mesh handles and the packing of their storage: creation, destruction, deep
 * copies, and compaction with maps from old ids to new ones. Deleting an element leaves a free
 * slot, so raw counts stay as they were until a compaction squeezes the slots out and renumbers
 * the rest. Small grids and a cube are used, whose ids and counts can be worked out by hand.
 */
#include "FlatHost.h"

using namespace flathost;

namespace {

// Returns the vertex map and hands the face map out through the parameter. Both are indexed by the
// old id and hold the new one, or -1 for an element that is gone. The type size of 4 is checked
// because the arrays are read as ints.
std::vector<int> compactWithMap(void* h, std::vector<int>& faceMap) {
  NativeArray vertices{}, faces{};
  Wold_CompactWithMap(h, &vertices, &faces);
  EXPECT_EQ(vertices.typeSize, 4);
  EXPECT_EQ(faces.typeSize, 4);
  faceMap = takeInts(faces);
  return takeInts(vertices);
}

}  // namespace

TEST(CapsaHandle, EmptyMeshesDeepCopiesAndDestruction) {
  LogLines log;
  void* empty = Wold_CreateEmptyMesh();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Wold_RawVertexCount(empty), 0);
  EXPECT_TRUE(Wold_MeshDestroy(empty));
  EXPECT_EQ(log.size(), 0u);

  // A destroyed handle is recognised and answered like a null one.
  EXPECT_FALSE(Wold_MeshDestroy(empty));
  EXPECT_EQ(log.only(), "Wold_MeshDestroy: handle is unknown or already destroyed.");
  log.clear();
  EXPECT_FALSE(Wold_MeshDestroy(nullptr));
  EXPECT_EQ(log.only(), "Wold_MeshDestroy: handle is null.");
}

TEST(CapsaHandle, DeepCopiesKeepFreeSlotsAndIdsAndStandApart) {
  const Mesh source = create(generated::grid(3));
  // A grid of 3 has 16 vertices, so 15 is the last corner. The two deletions leave free slots that
  // the copy has to reproduce, which is why raw counts and every raw face are compared.
  ASSERT_TRUE(Wold_DeleteFace(source.get(), 8, false));
  ASSERT_TRUE(Wold_DeleteVertex(source.get(), 15));
  const MeshInfo before = Wold_MeshInfo(source.get());
  const Mesh copy(Wold_MeshDeepCopy(source.get()));
  ASSERT_TRUE(copy);
  const MeshInfo info = Wold_MeshInfo(copy.get());
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  for (int f = 0; f < int(info.rawFaceCount); ++f) {
    const CapsaIdTriple a = Wold_GetFaceVerts(source.get(), f), b = Wold_GetFaceVerts(copy.get(), f);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << f;
  }
  const double p[3] = {5, 5, 5};
  Wold_SetVertexPosition(copy.get(), 6, p);
  Wold_DeleteFace(copy.get(), 0, false);
  // Rows hold 4 vertices, so vertex 6 = 1 * 4 + 2 sits at (2, 1, 0). Moving it in the copy must
  // not move it here.
  EXPECT_TRUE(same(pos(source.get(), 6), {2, 1, 0}));
  EXPECT_TRUE(Wold_IsValidFace(source.get(), 0));
}

TEST(CapsaHandle, CompactionMapsRemovedElementsToMinusOne) {
  const Mesh grid = create(generated::grid(4));
  ASSERT_TRUE(Wold_DeleteVertex(grid.get(), 12));  // the centre and its six faces
  std::vector<int> faceMap;
  const std::vector<int> vertexMap = compactWithMap(grid.get(), faceMap);
  ASSERT_EQ(vertexMap.size(), 25u);
  ASSERT_EQ(faceMap.size(), 32u);
  EXPECT_EQ(vertexMap[12], -1);
  for (int v = 0; v < 25; ++v) {
    if (v == 12) continue;
    // Order is kept and the gap closed: ids below 12 stay, and those above move down by one, so 13
    // becomes 12.
    EXPECT_EQ(vertexMap[size_t(v)], v < 12 ? v : v - 1);
  }
  int next = 0;
  for (int f : faceMap) {
    if (f < 0) continue;
    // Surviving faces are numbered in their old order without gaps, ending at 32 - 6 = 26.
    EXPECT_EQ(f, next++);
  }
  EXPECT_EQ(next, 26);
  EXPECT_TRUE(Wold_IsCompact(grid.get()));
  EXPECT_EQ(Wold_RawFaceCount(grid.get()), 26);
}

TEST(CapsaHandle, AFreeFaceSlotAloneIsSqueezedOutToo) {
  const Mesh cube = create(cubeArrays());
  ASSERT_TRUE(Wold_DeleteFace(cube.get(), 5, false));  // every vertex stays in use
  std::vector<int> faceMap;
  const std::vector<int> vertexMap = compactWithMap(cube.get(), faceMap);
  for (int v = 0; v < 8; ++v) EXPECT_EQ(vertexMap[size_t(v)], v);
  ASSERT_EQ(faceMap.size(), 12u);
  EXPECT_EQ(faceMap[5], -1);
  // Slot 5 is gone, so the face after it takes its number, while the vertex map stays the
  // identity.
  EXPECT_EQ(faceMap[6], 5);
  EXPECT_EQ(Wold_RawFaceCount(cube.get()), 11);
  EXPECT_TRUE(Wold_IsCompact(cube.get()));

  // Nothing free: identity maps and an untouched mesh, for both exports.
  const int stamp = Wold_ShapeTime(cube.get());
  const std::vector<int> again = compactWithMap(cube.get(), faceMap);
  for (int f = 0; f < 11; ++f) EXPECT_EQ(faceMap[size_t(f)], f);
  EXPECT_EQ(again.size(), 8u);
  Wold_Compact(cube.get());
  // An unchanged time stamp shows that packing a compact mesh did not count as an edit.
  EXPECT_EQ(Wold_ShapeTime(cube.get()), stamp);

  ASSERT_TRUE(Wold_DeleteFace(cube.get(), 0, false));
  Wold_Compact(cube.get());
  EXPECT_EQ(Wold_RawFaceCount(cube.get()), 10);
}
