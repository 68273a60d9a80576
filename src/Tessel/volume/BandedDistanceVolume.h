#pragma once

#include <optional>

#include "Tessel/core/Progress.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/volume/MeshToDistanceVolume.h"
#include "Tessel/volume/VoxelsVolume.h"

namespace wold::volume {

// The volume of meshToDistanceFunctionVolume with the same value at every
// voxel, evaluated sparsely: bricks of voxels that cannot reach the band are
// NaN without a query, and the others search only as far as the face
// nearest to their brick. Builds the region's face tree and a per-brick table
// now (in parallel); the getter then only reads them.
// Bytes per voxel of the brick table, at most.
inline constexpr double kBandedBytesPerVoxel = 0.75;

// The table build reports to `progress`; null once it answered false.
std::optional<FunctionVolume> bandedDistanceVolume(const RegionMesh<FaceTag>& region,
                                                   const MeshToDistanceVolumeParams& params,
                                                   const ProgressFn& progress = {});

}  // namespace wold::volume
