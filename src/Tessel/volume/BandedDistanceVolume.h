#pragma once

#include <optional>

#include "Tessel/core/Progress.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/volume/MeshToDistanceVolume.h"
#include "Tessel/volume/VoxelsVolume.h"

namespace wold::volume {

// The volume of meshToDistanceFunctionVolume with the same value at every
// voxel, evaluated sparsely: bricks of voxels that cannot reach the band are
// NaN without a query, and the others measure their voxels against only the
// faces that can be nearest to one of them. Builds the region's face tree
// and all values now (in parallel); the getter then only reads them and
// keeps no reference to the mesh.
// Bytes per voxel of the brick table, at most.
inline constexpr double kBandedBytesPerVoxel = 0.75;

// The table build reports to `progress`; null once it answered false.
std::optional<FunctionVolume> bandedDistanceVolume(const RegionMesh<FaceTag>& region,
                                                   const MeshToDistanceVolumeParams& params,
                                                   const ProgressFn& progress = {});

}  // namespace wold::volume
