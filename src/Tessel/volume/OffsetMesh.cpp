#include "Tessel/volume/OffsetMesh.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>
#include <cmath>
#include <utility>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/volume/MarchingCubes.h"
#include "Tessel/volume/MeshToDistanceVolume.h"
#include "Tessel/volume/VolumeMesher.h"

namespace wold::volume {

namespace {

constexpr int kBrick = 2;   // voxels per brick edge
constexpr int kCoarse = 4;  // bricks per edge of a coarse brick, tested first

// Whether any voxel centre within `reach` of `centre` can lie in the band of
// distances [near + reach, far - reach).
bool mayReachBand(const Vector3d& centre, const RegionMesh<FaceTag>& region, const AABBTree& tree, double reach,
                  double lower, double upper) {
  const double far = upper + reach, near = std::max(0.0, lower - reach);
  const double d = std::sqrt(alg::findProjectionOnMesh(centre, region, tree, far * far, near * near).distSq);
  return d < far && d >= near;
}

// For each brick of kBrick^3 voxels, whether any of its voxel centres can lie
// in the band [lower, upper) of distances. One query at a brick's centre
// bounds all its voxels (they are at most the half diagonal from it), so a
// brick found wholly outside gives exactly the NaN values the per-voxel query
// would. Coarse bricks are tested first, so far space costs few queries.
std::vector<uint8_t> bandBricks(const RegionMesh<FaceTag>& region, const Vector3f& origin, float voxel,
                                const Vector3i& dims, double lower, double upper) {
  const Vector3i bricks{(dims.x + kBrick - 1) / kBrick, (dims.y + kBrick - 1) / kBrick, (dims.z + kBrick - 1) / kBrick};
  std::vector<uint8_t> keep(size_t(bricks.x) * size_t(bricks.y) * size_t(bricks.z), 0);
  // Covers the single-precision rounding of the voxel centres.
  const double extent = std::max({std::abs(origin.x), std::abs(origin.y), std::abs(origin.z)}) +
                        double(std::max({dims.x, dims.y, dims.z})) * voxel;
  const double slack = 1e-3 * voxel + 1e-6 * extent;
  auto reachOf = [&](int voxels) { return std::sqrt(3.0) * 0.5 * (voxels - 1) * voxel + slack; };
  auto centreOf = [&](int bx, int by, int bz, int voxels) {
    return Vector3d{origin.x + (double(bx * voxels) + 0.5 * voxels) * voxel,
                    origin.y + (double(by * voxels) + 0.5 * voxels) * voxel,
                    origin.z + (double(bz * voxels) + 0.5 * voxels) * voxel};
  };
  const AABBTree& tree = region.mesh->GetAlgAABBTree(true);
  const int coarseVoxels = kBrick * kCoarse;
  const Vector3i coarse{(bricks.x + kCoarse - 1) / kCoarse, (bricks.y + kCoarse - 1) / kCoarse,
                        (bricks.z + kCoarse - 1) / kCoarse};
  Parallel::For(0, coarse.z, Parallel::CallSimplyMaker{}, [&](int cz) {
    for (int cy = 0; cy < coarse.y; ++cy)
      for (int cx = 0; cx < coarse.x; ++cx) {
        if (!mayReachBand(centreOf(cx, cy, cz, coarseVoxels), region, tree, reachOf(coarseVoxels), lower, upper))
          continue;
        for (int bz = cz * kCoarse; bz < std::min(bricks.z, (cz + 1) * kCoarse); ++bz)
          for (int by = cy * kCoarse; by < std::min(bricks.y, (cy + 1) * kCoarse); ++by)
            for (int bx = cx * kCoarse; bx < std::min(bricks.x, (cx + 1) * kCoarse); ++bx)
              if (mayReachBand(centreOf(bx, by, bz, kBrick), region, tree, reachOf(kBrick), lower, upper))
                keep[size_t(bx) + size_t(bricks.x) * (size_t(by) + size_t(bricks.y) * size_t(bz))] = 1;
      }
  });
  return keep;
}

tl::unexpected<std::string> invalidVoxelSize() { return tl::unexpected<std::string>("invalid voxelSize value"); }

std::shared_ptr<Tessel> offsetWhole(const Tessel& mesh, float offset, float voxelSize, ProgressFn progress) {
  auto result = offsetRegion(RegionMesh<FaceTag>(mesh), offset, voxelSize, std::move(progress));
  if (!result) {
    logError("Failed to offset mesh: {}", result.error());
    return nullptr;
  }
  return std::make_shared<Tessel>(std::move(*result));
}

}  // namespace

tl::expected<Tessel, std::string> offsetRegion(const RegionMesh<FaceTag>& region, float offset, float voxelSize,
                                               ProgressFn progress) {
  // NaN and infinities would pass a plain "> 0" test and reach the grid size
  // conversion below.
  if (!(voxelSize > 0) || !std::isfinite(voxelSize) || !std::isfinite(offset)) return invalidVoxelSize();
  const double a = std::abs(double(offset));
  const float pad = 2 * voxelSize;
  const Box3d box = region.mesh->ComputeBoundBox(region.region);
  if (!box.valid()) return Tessel();

  Vector3f origin;
  Vector3i dims;
  const float inv = 1 / voxelSize;
  for (int c = 0; c < 3; ++c) {
    const float o = float(box.min[c] - a) - pad;
    const float extent = (float(a + box.max[c]) + pad - o) * inv;
    // A tiny voxel (or a NaN coordinate) gives a count no 32-bit grid holds.
    if (!std::isfinite(o) || !(extent >= 0) || !(extent < float(INT_MAX - 1))) return invalidVoxelSize();
    origin[c] = o;
    dims[c] = int(extent) + 1;
  }
  if (auto error = gridSizeError(dims)) return tl::unexpected(std::move(*error));

  const float upper = (1.001f * voxelSize + float(a)) * (1.001f * voxelSize + float(a));
  const float inner = std::max(0.0f, float(a) - 1.001f * voxelSize);
  MeshToDistanceVolumeParams dp;
  dp.origin = origin;
  dp.voxelSize = Vector3f{voxelSize, voxelSize, voxelSize};
  dp.dimensions = dims;
  dp.maxDistSq = upper;
  dp.minDistSq = inner * inner;
  FunctionVolume volume = meshToDistanceFunctionVolume(region, dp);
  // The workers of marching cubes only read the tree.
  region.mesh->GetAlgAABBTree(true);
  // Most of the box lies far from the band; those voxels skip their query.
  auto keep = std::make_shared<const std::vector<uint8_t>>(
      bandBricks(region, origin, voxelSize, dims, double(inner), std::sqrt(double(upper))));
  const int bricksX = (dims.x + kBrick - 1) / kBrick, bricksY = (dims.y + kBrick - 1) / kBrick;
  volume.data = [distance = std::move(volume.data), keep, bricksX, bricksY](const Vector3i& p) {
    const size_t b = size_t(p.x / kBrick) + size_t(bricksX) * (size_t(p.y / kBrick) + size_t(bricksY) * size_t(p.z / kBrick));
    return (*keep)[b] ? distance(p) : std::numeric_limits<float>::quiet_NaN();
  };

  MarchingCubesParams mp;
  mp.origin = origin;
  mp.progress = std::move(progress);
  mp.iso = offset;
  mp.belowIsoInside = true;
  mp.vertexLimit = INT_MAX;
  mp.caching = LayerCaching::Auto;
  return marchingCubes(volume, mp);
}

float openMeshVoxelSize(float offset, float voxelSize) {
  const float a = std::abs(offset);
  float v = std::min(0.7f * a, voxelSize);
  if (a > 20 * v) v = a / 20;
  return v;
}

std::shared_ptr<Tessel> offsetMesh(const Tessel& mesh, float offset, float voxelSize, ProgressFn progress) {
  return offsetWhole(mesh, std::abs(offset), voxelSize, std::move(progress));
}

std::shared_ptr<Tessel> offsetOpenMesh(const Tessel& mesh, float offset, float voxelSize, ProgressFn progress) {
  return offsetWhole(mesh, std::abs(offset), openMeshVoxelSize(offset, voxelSize), std::move(progress));
}

}  // namespace wold::volume
