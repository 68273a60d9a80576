#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/volume/VoxelsVolume.h"

namespace wold::volume {

struct MeshToDistanceVolumeParams {
  Vector3f origin;  // minimum corner of voxel (0, 0, 0)
  ProgressFn cb;    // never called by the getter
  Vector3f voxelSize{1, 1, 1};
  Vector3i dimensions;
  // Squared distances outside [minDistSq, maxDistSq) give NaN voxels.
  float maxDistSq = 0;
  float minDistSq = 0;
};

// The unsigned distance from each voxel centre to the region's faces, NaN
// outside the band of squared distances. Computes nothing until the getter
// is called. The getter keeps pointers to the mesh and the face set, which
// must outlive it, and reads the mesh's face tree: build that tree first
// (GetAlgAABBTree(true)) when the getter runs on several threads, and do not
// edit the mesh meanwhile.
TESSEL_API FunctionVolume meshToDistanceFunctionVolume(const RegionMesh<FaceTag>& region,
                                                       const MeshToDistanceVolumeParams& params);

// The point where the getter samples voxel p.
Vector3f voxelCentre(const MeshToDistanceVolumeParams& params, const Vector3i& p);
// The getter's value at `centre` when the search is limited to faces nearer
// than sqrt(searchDistSq): the same value as long as that limit does not cut
// off the nearest face of a distance below the band's upper end.
float bandDistance(const RegionMesh<FaceTag>& region, const Vector3d& centre, const MeshToDistanceVolumeParams& params,
                   double searchDistSq);

}  // namespace wold::volume
