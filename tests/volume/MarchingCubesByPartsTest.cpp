/*
 * Feeds a sphere field to the mesher in Z slabs and compares the result with meshing the same
 * field in one go. A part starts on the slice that ended the one before, so nextZ() is the last
 * slice taken, not the one after it. The calls run addPart until nextZ() reaches the last slice,
 * then finalize once. The last test reads voxels through the layer cache and compares them with a
 * plain array.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/volume/MarchingCubesByParts.h"
#include "Tessel/volume/VoxelsVolumeCachingAccessor.h"
#include "volume/VolumeFixtures.h"

using namespace wold;
using namespace wold::volume;

namespace {

constexpr int kN = 10;

// Slices [z0, z1] of the 10^3 sphere field.
SimpleVolume slab(int z0, int z1, int dimX = kN) {
  // Values are stored with x fastest, then y, then z. Both ends are included: slab(0, 5) has 6
  // slices and 600 values, and z keeps its place in the whole field.
  SimpleVolume v;
  v.dims = {dimX, kN, z1 - z0 + 1};
  for (int z = z0; z <= z1; ++z)
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < dimX; ++x) v.data.push_back(volfix::sphereValue(kN, 3.4f, {x, y, z}));
  return v;
}

MarchingCubesParams params() {
  MarchingCubesParams p;
  p.iso = 0;
  return p;
}

}  // namespace

TEST(MarchingCubesByParts, PartsGiveTheWholeVolumeResult) {
  const auto whole = marchingCubesAsTriMesh(slab(0, kN - 1), params());
  ASSERT_TRUE(whole);
  ASSERT_FALSE(whole->triangles.empty());
  const std::vector<std::vector<std::pair<int, int>>> cuts = {
      {{0, 5}, {5, 9}}, {{0, 1}, {1, 2}, {2, 9}}, {{0, 9}}, {{0, 3}, {3, 4}, {4, 8}, {8, 9}}};
  // 20 is more layers than the volume has slices, and INT_MAX would overflow an int if the block
  // arithmetic added to it.
  for (const int layers : {0, 1, 3, 4, 20, INT_MAX})
    for (const auto& cut : cuts) {
      SCOPED_TRACE(testing::Message() << "layersPerBlock " << layers << ", parts " << cut.size());
      MarchingCubesByParts mc({kN, kN, kN}, params(), layers);
      for (const auto& [z0, z1] : cut) {
        ASSERT_EQ(mc.nextZ(), z0);
        ASSERT_TRUE(mc.addPart(slab(z0, z1)));
      }
      EXPECT_EQ(mc.nextZ(), kN - 1);
      const auto parts = mc.finalize();
      ASSERT_TRUE(parts) << parts.error();
      ASSERT_EQ(parts->points.size(), whole->points.size());
      // Points are compared index by index, so their order must match too. Parts are cut along Z,
      // so z alone gets a tolerance while x and y must be exactly equal.
      for (size_t i = 0; i < parts->points.size(); ++i) {
        EXPECT_EQ(parts->points[i].x, whole->points[i].x);
        EXPECT_EQ(parts->points[i].y, whole->points[i].y);
        EXPECT_NEAR(parts->points[i].z, whole->points[i].z, 1e-5f);
      }
      EXPECT_EQ(parts->triangles, whole->triangles);
    }
}

TEST(MarchingCubesByParts, RejectedPartsChangeNothing) {
  // Each part breaks one rule and would otherwise pass. "too long" grows its data to 10 * 10 * 11
  // = 1100 values so that the size check cannot fire first; "short data" would end on slice 9 but
  // holds 499 values instead of 500.
  const struct {
    const char* what;
    SimpleVolume part;
    std::string error;
  } cases[] = {
      {"one slice", slab(0, 0), "a part must have at least two Z slices"},
      {"narrow", slab(0, 4, kN - 1), "XY dimensions of a part must be equal to XY dimensions of whole volume"},
      {"too long", [] { auto v = slab(0, 9); v.dims.z = 11; v.data.resize(1100); return v; }(),
       "a part exceeds whole volume in Z dimension"},
      {"short data", [] { auto v = slab(0, 4); v.data.pop_back(); return v; }(),
       "volume holds fewer values than its dimensions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MarchingCubesByParts mc({kN, kN, kN}, params(), 0);
    ASSERT_TRUE(mc.addPart(slab(0, 5)));
    EXPECT_EQ(mc.addPart(c.part).error(), c.error);
    EXPECT_EQ(mc.nextZ(), 5);
    // The right part still fits after the rejection, which shows that neither the position nor the
    // stored state moved.
    ASSERT_TRUE(mc.addPart(slab(5, 9)));
    EXPECT_TRUE(mc.finalize());
  }
}

TEST(MarchingCubesByParts, CoverageAndLifecycleErrors) {
  MarchingCubesByParts mc({kN, kN, kN}, params(), 0);
  EXPECT_EQ(mc.nextZ(), 0);
  ASSERT_TRUE(mc.addPart(slab(0, 5)));
  // Finalizing too early is an error but does not end the object: parts can still be added below.
  EXPECT_EQ(mc.finalize().error(), "Provided parts do not cover whole volume");
  SimpleVolume coarse = slab(5, 9);
  coarse.voxelSize = {2, 2, 2};
  EXPECT_EQ(mc.addPart(coarse).error(), "voxel size of a part must be equal to voxel size of whole volume");
  ASSERT_TRUE(mc.addPart(slab(5, 9)));
  // Two slices pass the minimum, but starting at slice 9 they would end at 10, past the last
  // slice.
  EXPECT_EQ(mc.addPart(slab(9, 9 + 1)).error(), "a part exceeds whole volume in Z dimension");
  ASSERT_TRUE(mc.finalize());
  EXPECT_EQ(mc.finalize().error(), "marching cubes already finalized");
  // One slice would be an error by itself; the finalized state is reported first.
  EXPECT_EQ(mc.addPart(slab(9, 9)).error(), "marching cubes already finalized");

  MarchingCubesByParts moved = std::move(mc);
  EXPECT_FALSE(mc.addPart(slab(0, 5)));  // NOLINT(bugprone-use-after-move): a moved-from object answers errors
  EXPECT_FALSE(mc.finalize());
  EXPECT_EQ(mc.nextZ(), 0);

  // The constructor cannot return an error, so bad dimensions are reported by each later call.
  for (const Vector3i dims : {Vector3i{0, 10, 10}, Vector3i{10, -1, 10}, Vector3i{10, 10, 0}}) {
    MarchingCubesByParts bad(dims, params(), 0);
    EXPECT_EQ(bad.addPart(slab(0, 5)).error(), "volume dimensions must be positive");
    EXPECT_EQ(bad.finalize().error(), "volume dimensions must be positive");
  }
}

TEST(MarchingCubesByParts, CanceledPartKeepsItsAdvance) {
  MarchingCubesParams p = params();
  p.progress = [](float) { return false; };
  MarchingCubesByParts mc({kN, kN, kN}, p, 0);
  // nextZ() moves to 5 although the part was canceled, so a caller has to look at the result of
  // addPart, not at the position.
  EXPECT_EQ(mc.addPart(slab(0, 5)).error(), "Operation was canceled");
  EXPECT_EQ(mc.nextZ(), 5);
}

TEST(VoxelsVolumeCachingAccessor, ReadsWhatTheVolumeHolds) {
  const FunctionVolume getter = volfix::sphereGetter(7, 2.5f);
  SimpleVolume array = volfix::sphereArray(7, 2.5f);
  const VolumeIndexer indexer(array.dims);
  for (const int threads : {1, 4}) {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
    const VoxelsVolumeAccessor<FunctionVolume> gs(getter);
    const VoxelsVolumeAccessor<SimpleVolume> as(array);
    VoxelsVolumeCachingAccessor<FunctionVolume> gc(gs, indexer);
    VoxelsVolumeCachingAccessor<SimpleVolume> ac(as, indexer);
    for (int z = 0; z < 7; ++z) {
      // The cache is filled once at layer 0 and then moves up one layer at a time.
      ASSERT_TRUE(z == 0 ? gc.loadLayers(0, {}) : gc.nextLayer({}));
      ASSERT_TRUE(z == 0 ? ac.loadLayers(0, {}) : ac.nextLayer({}));
      EXPECT_EQ(gc.firstZ(), z);
      // Layers firstZ and firstZ + 1 are readable together; at z = 6 there is no second layer, so
      // just one is read.
      for (int dz = 0; dz < 2 && z + dz < 7; ++dz)
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 7; ++x) {
            const Vector3i p{x, y, z + dz};
            const uint64_t l = indexer.toIndex(p);
            ASSERT_EQ(gc.get(p, l), array.data[l]);
            ASSERT_EQ(ac.get(p, l), array.data[l]);
          }
    }
  }
  const VoxelsVolumeAccessor<FunctionVolume> source(getter);
  VoxelsVolumeCachingAccessor<FunctionVolume> stopped(source, indexer);
  EXPECT_FALSE(stopped.loadLayers(0, [](float) { return false; }));
}
