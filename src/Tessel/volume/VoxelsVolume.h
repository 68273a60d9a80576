#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Tessel/math/Vector3.h"

namespace wold {

// A scalar field on a regular grid of voxels. The value of voxel (x, y, z)
// belongs to its centre; a NaN value marks a voxel without a value. The array
// form is indexed by x + y * dims.x + z * dims.x * dims.y; the getter form is
// called with the voxel coordinates, from several threads at once.
template <class T>
struct VoxelsVolume {
  T data;
  Vector3i dims;
  Vector3f voxelSize{1, 1, 1};
};

using SimpleVolume = VoxelsVolume<std::vector<float>>;
using VoxelGetter = std::function<float(const Vector3i&)>;
// Writes the values of the voxels (0 .. dims.x - 1, y, z) to out.
using VoxelRowGetter = std::function<void(int y, int z, float* out)>;

// A getter volume; `rows`, when set, gives the getter's values a row at a
// time, for readers that load whole slices.
struct FunctionVolume : VoxelsVolume<VoxelGetter> {
  VoxelRowGetter rows;
};

// Linear numbering of a grid and the index steps to the six neighbours, in
// the order +z, -z, +y, -y, +x, -x.
struct VolumeIndexer {
  Vector3i dims;
  int64_t sliceSize = 0;
  int64_t volumeSize = 0;
  std::array<int32_t, 6> neighbourStep{};

  VolumeIndexer() = default;
  explicit VolumeIndexer(const Vector3i& d)
      : dims(d), sliceSize(int64_t(d.x) * d.y), volumeSize(sliceSize * d.z),
        neighbourStep{int32_t(sliceSize), -int32_t(sliceSize), d.x, -d.x, 1, -1} {}

  uint64_t toIndex(const Vector3i& p) const noexcept {
    return uint64_t(p.x + int64_t(p.y) * dims.x + p.z * sliceSize);
  }
};

}  // namespace wold
