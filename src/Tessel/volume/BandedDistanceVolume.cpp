#include "Tessel/volume/BandedDistanceVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/MeshProjection.h"

namespace wold::volume {

namespace {

constexpr int kBrick = 2;   // voxels per brick edge
constexpr int kLevels = 4;  // brick sizes tested from the top: 16, 8, 4, 2 voxels

// Per brick, the face nearest to its centre, or -1 when no voxel centre of
// the brick can lie in the band.
struct BrickTable {
  Vector3i bricks;
  std::vector<int32_t> face;

  size_t index(const Vector3i& voxel) const {
    return size_t(voxel.x / kBrick) +
           size_t(bricks.x) * (size_t(voxel.y / kBrick) + size_t(bricks.y) * size_t(voxel.z / kBrick));
  }
};

// Squared distance from p to face f, as the tree search computes it.
double faceDistanceSq(const Tessel& mesh, FaceId f, const Vector3d& p) {
  const Triangle3d t = mesh.GetTriangle3DUnsafe(f);
  return distanceSq(alg::nearestTrianglePoint(p, t[0], t[1], t[2]).first, p);
}

// A search limit just past a known face, so that face itself still counts.
double pastFace(double distSq) { return distSq * (1 + 1e-9) + 1e-18; }

// The face nearest to `centre` when some point within `reach` of it can lie
// in the band [lower, upper) of distances; else an invalid id. Every point
// within `reach` lies within the distance found plus `reach`, so a centre
// outside the widened band rules all of them out. A valid `hint` face bounds
// the search, and rules the points out at once when it is near enough.
FaceId nearestIfInReach(const Vector3d& centre, const RegionMesh<FaceTag>& region, const AABBTree& tree, double reach,
                        double lower, double upper, FaceId hint) {
  const double far = upper + reach, near = std::max(0.0, lower - reach);
  double limitSq = far * far;
  if (hint.isValid()) {
    const double hintSq = faceDistanceSq(*region.mesh, hint, centre);
    if (hintSq < near * near) return FaceId();
    limitSq = std::min(limitSq, pastFace(hintSq));
  }
  const auto proj = alg::findProjectionOnMesh(centre, region, tree, limitSq, near * near);
  const double d = std::sqrt(proj.distSq);
  return proj.face.isValid() && d < far && d >= near ? proj.face : FaceId();
}

BrickTable buildBricks(const RegionMesh<FaceTag>& region, const MeshToDistanceVolumeParams& params) {
  const Vector3i& dims = params.dimensions;
  BrickTable table;
  table.bricks = {(dims.x + kBrick - 1) / kBrick, (dims.y + kBrick - 1) / kBrick, (dims.z + kBrick - 1) / kBrick};
  table.face.assign(size_t(table.bricks.x) * size_t(table.bricks.y) * size_t(table.bricks.z), -1);
  const Vector3f& o = params.origin;
  const double voxel = std::max({params.voxelSize.x, params.voxelSize.y, params.voxelSize.z});
  // Covers the single-precision rounding of the voxel centres.
  const double extent = std::max({std::abs(o.x), std::abs(o.y), std::abs(o.z)}) +
                        double(std::max({dims.x, dims.y, dims.z})) * voxel;
  const double slack = 1e-3 * voxel + 1e-6 * extent;
  const double lower = std::sqrt(std::max(0.0, double(params.minDistSq))), upper = std::sqrt(double(params.maxDistSq));
  auto reachOf = [&](int voxels) {
    const Vector3d half(0.5 * (voxels - 1) * params.voxelSize.x, 0.5 * (voxels - 1) * params.voxelSize.y,
                        0.5 * (voxels - 1) * params.voxelSize.z);
    return half.length() + slack;
  };
  auto centreOf = [&](int bx, int by, int bz, int voxels) {
    return Vector3d{o.x + (double(bx * voxels) + 0.5 * voxels) * params.voxelSize.x,
                    o.y + (double(by * voxels) + 0.5 * voxels) * params.voxelSize.y,
                    o.z + (double(bz * voxels) + 0.5 * voxels) * params.voxelSize.z};
  };
  const AABBTree& tree = region.mesh->GetAlgAABBTree(true);
  const Vector3i& b = table.bricks;
  double reach[kLevels];
  for (int level = 0; level < kLevels; ++level) reach[level] = reachOf(kBrick << (kLevels - 1 - level));
  // Splits a brick into its eight halves while it may reach the band; the
  // face nearest to a brick bounds the searches of its halves.
  auto refine = [&](auto& self, int level, int bx, int by, int bz, FaceId hint) -> void {
    const int voxels = kBrick << (kLevels - 1 - level), fine = 1 << (kLevels - 1 - level);
    if (bx * fine >= b.x || by * fine >= b.y || bz * fine >= b.z) return;
    const FaceId face = nearestIfInReach(centreOf(bx, by, bz, voxels), region, tree, reach[level], lower, upper, hint);
    if (!face.isValid()) return;
    if (level + 1 == kLevels) {
      table.face[size_t(bx) + size_t(b.x) * (size_t(by) + size_t(b.y) * size_t(bz))] = face.id;
      return;
    }
    for (int k = 0; k < 8; ++k) self(self, level + 1, 2 * bx + (k & 1), 2 * by + ((k >> 1) & 1), 2 * bz + (k >> 2), face);
  };
  const int topFine = 1 << (kLevels - 1);
  const Vector3i top{(b.x + topFine - 1) / topFine, (b.y + topFine - 1) / topFine, (b.z + topFine - 1) / topFine};
  const int64_t topCount = int64_t(top.x) * top.y * top.z;
  Parallel::For(int64_t(0), topCount, Parallel::CallSimplyMaker{}, [&](int64_t i) {
    refine(refine, 0, int(i % top.x), int(i / top.x % top.y), int(i / (int64_t(top.x) * top.y)), FaceId());
  });
  return table;
}

}  // namespace

FunctionVolume bandedDistanceVolume(const RegionMesh<FaceTag>& region, const MeshToDistanceVolumeParams& params) {
  FunctionVolume volume;
  volume.dims = params.dimensions;
  volume.voxelSize = params.voxelSize;
  auto table = std::make_shared<const BrickTable>(buildBricks(region, params));
  volume.data = [params, region, table](const Vector3i& p) {
    const int32_t f = table->face[table->index(p)];
    if (f < 0) return std::numeric_limits<float>::quiet_NaN();
    const Vector3d centre(voxelCentre(params, p));
    // The brick's face bounds this voxel's distance: below the band it
    // settles the value, else the search stops there.
    const double bound = faceDistanceSq(*region.mesh, FaceId(f), centre);
    if (bound < params.minDistSq) return std::numeric_limits<float>::quiet_NaN();
    return bandDistance(region, centre, params, pastFace(bound));
  };
  return volume;
}

}  // namespace wold::volume
