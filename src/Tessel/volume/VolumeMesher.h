#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "Tessel/core/BitSet.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/volume/MarchingCubes.h"
#include "Tessel/volume/VoxelsVolume.h"

namespace wold::volume {

// Vertex ids on the edges from a voxel toward +x, +y and +z; -1 where an
// edge does not cross. Block-local until the vertices are numbered.
struct EdgePointIds {
  int32_t ids[3] = {-1, -1, -1};
};

// What one Z block of the grid produced. Blocks are written by different
// threads, so each starts on its own cache line.
struct alignas(64) SeparationBlock {
  // The voxels with a crossing edge, by linear index in the whole volume, in
  // increasing order: the slice pass meets them so. rowFirst[r] is the first
  // of the block's r-th row (z, then y), whose voxels are few.
  std::vector<std::pair<uint64_t, EdgePointIds>> edges;
  std::vector<uint32_t> rowFirst;
  std::vector<Vector3f> points;
  int32_t firstVid = 0;
  std::vector<Index<VertId, 3>> triangles;
  std::vector<uint64_t> faceVoxels;
};

class SeparationPointStorage {
 public:
  // Blocks of layersPerBlock slices of rowsPerSlice rows of rowSize voxels.
  void resize(size_t blockCount, int64_t layersPerBlock, int64_t rowsPerSlice, int64_t rowSize);
  size_t blockCount() const { return blocks_.size(); }
  SeparationBlock& block(size_t b) { return blocks_[b]; }

  const EdgePointIds* findEdgePoints(uint64_t voxel) const;
  // The total vertex count. Only when it does not exceed the limit are the
  // blocks given consecutive ids (block order, then creation order).
  int64_t makeUniqueVids(int64_t limit);
  // The blocks' points and triangles moved out in block order, each block's
  // freed as it goes, so the whole surface is never held twice. The edge
  // maps, which only the cell pass reads, go with the triangles. `out` must
  // already hold the vertex count.
  void takePoints(std::vector<Vector3f>& out);
  std::vector<Index<VertId, 3>> takeTriangles(std::vector<uint64_t>* faceVoxels);

 private:
  int64_t blockSize_ = 1, blockRows_ = 1, rowSize_ = 1;
  std::vector<SeparationBlock> blocks_;
};

// An error text when a grid of these dimensions cannot be meshed in the
// memory of this machine (or its voxel count overflows the numbering);
// callers that keep per-voxel data of their own add its bytes per voxel.
std::optional<std::string> gridSizeError(const Vector3i& dims, double extraBytesPerVoxel = 0);

// The marching-cubes engine: parts of consecutive Z slices go through the
// slice pass (vertices on crossing grid edges, per-slice class bits), then
// finalize numbers the vertices and runs the cell pass. Both passes run in
// parallel Z blocks; the output does not depend on the thread count or on the
// block layout. Dimensions must be positive and pass gridSizeError.
class VolumeMesher {
 public:
  // layersPerBlock 0 or below selects four blocks per thread.
  VolumeMesher(const Vector3i& dims, const MarchingCubesParams& params, int layersPerBlock);

  int layersPerBlock() const { return layersPerBlock_; }
  int nextZ() const { return nextZ_; }

  // Slices nextZ() .. nextZ() + part.dims.z - 1; a rejected part changes nothing.
  template <class V>
  tl::expected<void, std::string> addPart(const V& part);
  // Once, after the parts covered every slice.
  tl::expected<TesselSimple, std::string> finalize();

 private:
  template <class V, class Positioner>
  tl::expected<void, std::string> addPartInternal(const V& part, const Positioner& positioner);
  template <class V>
  std::optional<std::string> checkPart(const V& part) const;
  // Bits pos .. pos + 63 of a slice's set (zero past its end).
  static uint64_t bitWindow(const BaseBitSet& bits, size_t pos);
  bool cornerLower(int z, size_t index) const;
  bool cornerInvalid(int z, size_t index) const;
  void releaseSlice(int z);

  VolumeIndexer whole_;
  MarchingCubesParams params_;
  int32_t blockCount_ = 0;
  int32_t layersPerBlock_ = 0;
  int32_t nextZ_ = 0;
  std::vector<BaseBitSet> invalidSlices_;
  std::vector<BaseBitSet> lowerSlices_;
  SeparationPointStorage storage_;
  std::optional<Vector3f> voxelSize_;  // of the first part; later parts must match
  bool finalized_ = false;
};

}  // namespace wold::volume
