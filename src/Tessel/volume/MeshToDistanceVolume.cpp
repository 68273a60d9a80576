#include "Tessel/volume/MeshToDistanceVolume.h"

#include <cmath>
#include <limits>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"

namespace wold::volume {

FunctionVolume meshToDistanceFunctionVolume(const RegionMesh<FaceTag>& region,
                                            const MeshToDistanceVolumeParams& params) {
  FunctionVolume volume;
  volume.dims = params.dimensions;
  volume.voxelSize = params.voxelSize;
  volume.data = [params, region](const Vector3i& p) -> float {
    const Vector3f centre{(float(p.x) + 0.5f) * params.voxelSize.x + params.origin.x,
                          (float(p.y) + 0.5f) * params.voxelSize.y + params.origin.y,
                          (float(p.z) + 0.5f) * params.voxelSize.z + params.origin.z};
    const alg::MeshProjectionResult proj = alg::findProjectionOnMesh(
        Vector3d(centre), region, region.mesh->GetAlgAABBTree(true), params.maxDistSq, params.minDistSq);
    const double d2 = proj.distSq;
    if (params.minDistSq > d2 || d2 >= params.maxDistSq) return std::numeric_limits<float>::quiet_NaN();
    return float(std::sqrt(d2));
  };
  return volume;
}

}  // namespace wold::volume
