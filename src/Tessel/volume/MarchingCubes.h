#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/volume/VoxelsVolume.h"

namespace wold {

// How the slice pass reads values: Auto reads an array volume directly and a
// getter volume through a two-slice cache. The result never depends on it.
enum class LayerCaching : int32_t { Auto = 0, Direct = 1, TwoLayers = 2 };

using CrossingPointFn =
    std::function<Vector3f(const Vector3f& p0, const Vector3f& p1, float f0, float f1, float iso)>;

struct MarchingCubesParams {
  // Minimum corner of the voxel box: voxel (0, 0, 0) is centred half a voxel
  // inside it.
  Vector3f origin;
  ProgressFn progress;
  // Values strictly below iso are lower; equal values are upper.
  float iso = 0;
  // False: triangle normals point toward the lower side; true: away from it.
  bool belowIsoInside = false;
  // When set, receives the linear index of each triangle's cell base voxel.
  std::vector<uint64_t>* faceVoxels = nullptr;
  // Places the vertex of a crossing edge; empty means linear interpolation.
  // Called from worker threads.
  CrossingPointFn crossingPoint;
  int32_t vertexLimit = INT_MAX;
  LayerCaching caching = LayerCaching::Auto;
  // Called once by the single-volume entries when the volume is no longer read.
  std::function<void()> volumeDone;
};

// A plain triangle soup with shared vertices; a vertex id is its index.
struct TesselSimple {
  std::vector<Vector3f> points;
  std::vector<Index<VertId, 3>> triangles;
};

namespace volume {

// The welded iso-surface of the volume at params.iso. The same points and
// triangles, in the same order, for any number of threads.
TESSEL_API tl::expected<TesselSimple, std::string> marchingCubesAsTriMesh(const SimpleVolume& volume,
                                                                         const MarchingCubesParams& params);
TESSEL_API tl::expected<TesselSimple, std::string> marchingCubesAsTriMesh(const FunctionVolume& volume,
                                                                         const MarchingCubesParams& params);
TESSEL_API tl::expected<Tessel, std::string> marchingCubes(const SimpleVolume& volume,
                                                          const MarchingCubesParams& params);
TESSEL_API tl::expected<Tessel, std::string> marchingCubes(const FunctionVolume& volume,
                                                          const MarchingCubesParams& params);

}  // namespace volume
}  // namespace wold
