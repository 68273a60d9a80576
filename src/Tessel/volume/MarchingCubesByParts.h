#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/volume/MarchingCubes.h"
#include "Tessel/volume/VoxelsVolume.h"

namespace wold::volume {

class VolumeMesher;

// Marching cubes over a volume that is never held whole: consecutive Z parts
// of full x-y extent, each starting at nextZ(), the last slice of the part
// before (so parts overlap by one slice). The mesh equals the single-volume
// result. Used from one thread at a time; params.volumeDone is not called.
class TESSEL_API MarchingCubesByParts {
 public:
  // dims of the whole volume; layersPerBlock 0 or below picks the layout
  // by thread count. Non-positive or oversized dims make every call fail.
  MarchingCubesByParts(const Vector3i& dims, const MarchingCubesParams& params, int layersPerBlock = 0);
  MarchingCubesByParts(MarchingCubesByParts&& other) noexcept;
  MarchingCubesByParts& operator=(MarchingCubesByParts&& other) noexcept;
  MarchingCubesByParts(const MarchingCubesByParts&) = delete;
  MarchingCubesByParts& operator=(const MarchingCubesByParts&) = delete;
  ~MarchingCubesByParts();

  // 0 on a moved-from or unusable object.
  int layersPerBlock() const;
  int nextZ() const;

  // A rejected part leaves the object as it was.
  tl::expected<void, std::string> addPart(const SimpleVolume& part);
  tl::expected<TesselSimple, std::string> finalize();

 private:
  tl::expected<void, std::string> usable() const;

  std::unique_ptr<VolumeMesher> mesher_;
  std::string setupError_;  // why the engine was not created, when it was not
};

}  // namespace wold::volume
