/*
 * Evaluates distances lazily: the volume's getter turns a voxel index into a sample point, and the
 * band test looks up the nearest projection on the mesh for it.
 */
#include "Tessel/volume/MeshToDistanceVolume.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"

namespace wold::volume {

Vector3f voxelCentre(const MeshToDistanceVolumeParams& params, const Vector3i& p) {
  // The half shifts from corner to centre: origin 0, voxel size 0.2 and index 2 give 0.5.
  return {(float(p.x) + 0.5f) * params.voxelSize.x + params.origin.x,
          (float(p.y) + 0.5f) * params.voxelSize.y + params.origin.y,
          (float(p.z) + 0.5f) * params.voxelSize.z + params.origin.z};
}

float bandDistance(const RegionMesh<FaceTag>& region, const Vector3d& centre, const MeshToDistanceVolumeParams& params,
                   double searchDistSq) {
  const double d2 = alg::findProjectionOnMesh(centre, region, region.mesh->GetAlgAABBTree(true),
                                              std::min(double(params.maxDistSq), searchDistSq), params.minDistSq)
                        .distSq;
  // The band is half-open: with limits 1 and 4, distance 1 is kept and distance 2 gives NaN.
  if (params.minDistSq > d2 || d2 >= params.maxDistSq) return std::numeric_limits<float>::quiet_NaN();
  return float(std::sqrt(d2));
}

FunctionVolume meshToDistanceFunctionVolume(const RegionMesh<FaceTag>& region,
                                            const MeshToDistanceVolumeParams& params) {
  FunctionVolume volume;
  volume.dims = params.dimensions;
  volume.voxelSize = params.voxelSize;
  volume.data = [params, region](const Vector3i& p) {
    // Passing maxDistSq as the search limit leaves the band's own upper end in force.
    return bandDistance(region, Vector3d(voxelCentre(params, p)), params, params.maxDistSq);
  };
  return volume;
}

}  // namespace wold::volume
