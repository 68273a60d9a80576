#include "Tessel/volume/OffsetMesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/CanceledError.h"
#include "Tessel/volume/BandedDistanceVolume.h"
#include "Tessel/volume/HeapTrim.h"
#include "Tessel/volume/MarchingCubes.h"
#include "Tessel/volume/MeshToDistanceVolume.h"
#include "Tessel/volume/ProgressLatch.h"
#include "Tessel/volume/VolumeMesher.h"

namespace wold::volume {

namespace {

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

tl::expected<TesselSimple, std::string> offsetRegionAsTriMesh(const RegionMesh<FaceTag>& region, float offset,
                                                             float voxelSize, ProgressFn progress,
                                                             const std::function<void()>& sourceDone,
                                                             bool trimHeap) {
  // NaN and infinities would pass a plain "> 0" test and reach the grid size
  // conversion below.
  if (!(voxelSize > 0) || !std::isfinite(voxelSize)) return invalidVoxelSize();
  if (auto fault = finiteFault("offset", offset)) return tl::unexpected(std::move(*fault));
  if (!finitePositions(*region.mesh)) return tl::unexpected<std::string>(kNonFiniteVertex);
  const double a = std::abs(double(offset));
  const float pad = 2 * voxelSize;
  const Box3d box = region.mesh->ComputeBoundBox(region.region);
  if (!box.valid()) return TesselSimple();

  Vector3f origin;
  Vector3i dims;
  const float inv = 1 / voxelSize;
  for (int c = 0; c < 3; ++c) {
    const float o = float(box.min[c] - a) - pad;
    const float extent = (float(a + box.max[c]) + pad - o) * inv;
    // A tiny voxel (or a NaN coordinate) gives a count no 32-bit grid holds.
    if (!std::isfinite(o) || !(extent >= 0) || !(extent < float(INT_MAX - 1)))
      return tl::unexpected<std::string>("voxel grid is too large for the mesh's extent and voxel size");
    origin[c] = o;
    dims[c] = int(extent) + 1;
  }
  if (auto error = gridSizeError(dims, kBandedBytesPerVoxel)) return tl::unexpected(std::move(*error));

  const float upper = (1.001f * voxelSize + float(a)) * (1.001f * voxelSize + float(a));
  const float inner = std::max(0.0f, float(a) - 1.001f * voxelSize);
  MeshToDistanceVolumeParams dp;
  dp.origin = origin;
  dp.voxelSize = Vector3f{voxelSize, voxelSize, voxelSize};
  dp.dimensions = dims;
  dp.maxDistSq = upper;
  dp.minDistSq = inner * inner;
  // The brick table, which measures every band voxel, takes about four
  // fifths of the time, marching cubes the rest (measured on study models
  // at 0.1 and 0.2 mm voxels).
  const ProgressLatch latch(std::move(progress));
  if (!latch.report(0)) return canceledError();
  // The same values as meshToDistanceFunctionVolume, with most of the box,
  // far from the band, answered without a query; all measured before
  // marching cubes starts, which then only reads them.
  auto volume = bandedDistanceVolume(region, dp, latch.range(0, 0.8f));
  if (!volume) return canceledError();
  if (sourceDone) {
    sourceDone();
    if (trimHeap) releaseFreedHeap();
  }

  MarchingCubesParams mp;
  mp.origin = origin;
  mp.progress = latch.range(0.8f, 1);
  mp.iso = offset;
  mp.belowIsoInside = true;
  mp.vertexLimit = INT_MAX;
  mp.caching = LayerCaching::Auto;
  // The cell pass reads only the class bits: the values go before it.
  mp.volumeDone = [&volume, trimHeap] {
    volume.reset();
    if (trimHeap) releaseFreedHeap();
  };
  auto soup = marchingCubesAsTriMesh(*volume, mp);
  if (trimHeap) releaseFreedHeap();
  return soup;
}

tl::expected<Tessel, std::string> offsetRegion(const RegionMesh<FaceTag>& region, float offset, float voxelSize,
                                               ProgressFn progress) {
  // Building the mesh takes about a twentieth of the time.
  const ProgressLatch latch(std::move(progress));
  auto simple = offsetRegionAsTriMesh(region, offset, voxelSize, latch.range(0, 0.95f));
  if (!simple) return tl::unexpected(std::move(simple.error()));
  Tessel mesh;
  if (!simple->points.empty() && !simple->triangles.empty()) {
    // The mesh takes the triangles over, so the soup and the mesh are never
    // held whole side by side.
    std::vector<Vector3d> points(simple->points.begin(), simple->points.end());
    std::vector<Vector3f>().swap(simple->points);
    mesh = Tessel(std::move(points), std::move(simple->triangles));
  }
  *simple = TesselSimple{};
  releaseFreedHeap();
  if (!latch.report(1)) return canceledError();
  return mesh;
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
  // Else a NaN offset would reach the voxel bound and be reported as a bad voxel size.
  if (auto fault = finiteFault("offset", offset)) {
    logError("Failed to offset mesh: {}", *fault);
    return nullptr;
  }
  // Finite sizes are clamped into range below; a NaN or infinite one is no size.
  if (!std::isfinite(voxelSize)) {
    logError("Failed to offset mesh: invalid voxelSize value");
    return nullptr;
  }
  return offsetWhole(mesh, std::abs(offset), openMeshVoxelSize(offset, voxelSize), std::move(progress));
}

}  // namespace wold::volume
