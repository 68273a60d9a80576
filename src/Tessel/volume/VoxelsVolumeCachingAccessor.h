#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Progress.h"
#include "Tessel/volume/VoxelsVolume.h"

namespace wold::volume {

// Reads a voxel of a volume by its coordinates and its linear index.
template <class V>
class VoxelsVolumeAccessor;

template <>
class VoxelsVolumeAccessor<SimpleVolume> {
 public:
  explicit VoxelsVolumeAccessor(const SimpleVolume& v) : volume_(&v) {}
  float get(const Vector3i&, uint64_t index) const { return volume_->data[index]; }
  const SimpleVolume& volume() const { return *volume_; }

 private:
  const SimpleVolume* volume_;
};

template <>
class VoxelsVolumeAccessor<FunctionVolume> {
 public:
  explicit VoxelsVolumeAccessor(const FunctionVolume& v) : volume_(&v) {}
  float get(const Vector3i& pos, uint64_t) const { return volume_->data(pos); }
  const FunctionVolume& volume() const { return *volume_; }

 private:
  const FunctionVolume* volume_;
};

// A window of two consecutive Z slices of a volume held as dense floats, so a
// getter runs once per voxel and load instead of once per read. Serves only
// the slices firstZ() and firstZ() + 1. One per block of a slice pass; never
// shared between threads (its loads run a nested parallel loop over rows).
template <class V>
class VoxelsVolumeCachingAccessor {
 public:
  VoxelsVolumeCachingAccessor(const VoxelsVolumeAccessor<V>& source, const VolumeIndexer& indexer)
      : source_(source), indexer_(indexer), layers_(kNumLayers, std::vector<float>(size_t(indexer.sliceSize))) {
    layerStart_.fill(std::numeric_limits<uint64_t>::max());
  }

  int firstZ() const { return firstZ_; }

  // Slot 0 takes slice z, slot 1 slice z + 1 (when it exists). False when
  // the progress callable asked to stop.
  bool loadLayers(int z, const ProgressFn& progress) {
    firstZ_ = z;
    for (size_t s = 0; s < kNumLayers && z + int(s) < indexer_.dims.z; ++s)
      if (!preloadLayer_(s, subprogress(progress, s, kNumLayers))) return false;
    return true;
  }

  // Moves the window up one slice; the old upper slot becomes the lower one.
  bool nextLayer(const ProgressFn& progress) {
    ++firstZ_;
    std::swap(layers_[0], layers_[1]);
    std::swap(layerStart_[0], layerStart_[1]);
    if (firstZ_ + 1 < indexer_.dims.z) return preloadLayer_(1, progress);
    return true;
  }

  float get(const Vector3i& pos, uint64_t index) const {
    const size_t slot = size_t(pos.z - firstZ_);
    return layers_[slot][index - layerStart_[slot]];
  }

 private:
  static constexpr size_t kNumLayers = 2;

  bool preloadLayer_(size_t slot, const ProgressFn& progress) {
    const int z = firstZ_ + int(slot);
    layerStart_[slot] = uint64_t(z) * uint64_t(indexer_.sliceSize);
    std::vector<float>& layer = layers_[slot];
    const int dimX = indexer_.dims.x;
    return Parallel::For(
        0, indexer_.dims.y, Parallel::CallSimplyMaker{},
        [&](int y) {
          const uint64_t rowStart = layerStart_[slot] + uint64_t(y) * uint64_t(dimX);
          float* out = layer.data() + size_t(y) * size_t(dimX);
          if constexpr (std::is_same_v<V, FunctionVolume>) {
            if (source_.volume().rows) {
              source_.volume().rows(y, z, out);
              return;
            }
          }
          for (int x = 0; x < dimX; ++x) out[x] = source_.get(Vector3i{x, y, z}, rowStart + uint64_t(x));
        },
        progress, 1);
  }

  const VoxelsVolumeAccessor<V>& source_;
  VolumeIndexer indexer_;
  int firstZ_ = -1;
  std::vector<std::vector<float>> layers_;
  std::array<uint64_t, kNumLayers> layerStart_{};
};

}  // namespace wold::volume
