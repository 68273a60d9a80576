/*
 * Runs a whole volume through a VolumeMesher as one single part and returns the surface either as
 * a plain soup or as a Tessel. The four public overloads share one template for both volume kinds,
 * and the mesh versions pass its result through one conversion. Errors travel back as strings,
 * from the size check, the mesher or a missing getter.
 */
#include "Tessel/volume/MarchingCubes.h"

#include <type_traits>

#include "Tessel/volume/VolumeMesher.h"

namespace wold::volume {

namespace {

template <class V>
tl::expected<TesselSimple, std::string> runWhole(const V& volume, const MarchingCubesParams& params) {
  if constexpr (std::is_same_v<V, FunctionVolume>)
    if (!volume.data) return tl::unexpected<std::string>("Getter function is not specified.");
  // A dimension of zero or less, such as 0 x 5 x 5, is an empty result and not an error, and
  // volumeDone is not called for it.
  if (volume.dims.x <= 0 || volume.dims.y <= 0 || volume.dims.z <= 0) return TesselSimple{};
  if (auto error = gridSizeError(volume.dims)) return tl::unexpected(std::move(*error));
  VolumeMesher mesher(volume.dims, params, 0);
  if (auto added = mesher.addPart(volume); !added) return tl::unexpected(std::move(added.error()));
  // Comes before finalize so that the caller can release the voxels while the triangles are still
  // being put together; a rejected part returns earlier and skips it.
  if (params.volumeDone) params.volumeDone();
  return mesher.finalize();
}

tl::expected<Tessel, std::string> toMesh(tl::expected<TesselSimple, std::string>&& simple) {
  if (!simple) return tl::unexpected(std::move(simple.error()));
  if (simple->points.empty() || simple->triangles.empty()) return Tessel();
  return Tessel(simple->points, simple->triangles);
}

}  // namespace

tl::expected<TesselSimple, std::string> marchingCubesAsTriMesh(const SimpleVolume& volume,
                                                               const MarchingCubesParams& params) {
  return runWhole(volume, params);
}

tl::expected<TesselSimple, std::string> marchingCubesAsTriMesh(const FunctionVolume& volume,
                                                               const MarchingCubesParams& params) {
  return runWhole(volume, params);
}

tl::expected<Tessel, std::string> marchingCubes(const SimpleVolume& volume, const MarchingCubesParams& params) {
  return toMesh(runWhole(volume, params));
}

tl::expected<Tessel, std::string> marchingCubes(const FunctionVolume& volume, const MarchingCubesParams& params) {
  return toMesh(runWhole(volume, params));
}

}  // namespace wold::volume
