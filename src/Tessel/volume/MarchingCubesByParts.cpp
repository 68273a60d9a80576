/*
 * Guards a VolumeMesher that receives its volume in successive parts. The constructor cannot
 * return an error, so it stores the reason and leaves the mesher null; addPart and finalize check
 * that state first and report it.
 */
#include "Tessel/volume/MarchingCubesByParts.h"

#include <utility>

#include "Tessel/volume/VolumeMesher.h"

namespace wold::volume {

MarchingCubesByParts::MarchingCubesByParts(const Vector3i& dims, const MarchingCubesParams& params,
                                           int layersPerBlock) {
  if (dims.x <= 0 || dims.y <= 0 || dims.z <= 0) {
    setupError_ = "volume dimensions must be positive";
    return;
  }
  // Runs only on dimensions already known to be positive; on failure mesher_ stays null, which is
  // what marks the object as unusable.
  if (auto error = gridSizeError(dims)) {
    setupError_ = std::move(*error);
    return;
  }
  mesher_ = std::make_unique<VolumeMesher>(dims, params, layersPerBlock);
}

MarchingCubesByParts::MarchingCubesByParts(MarchingCubesByParts&& other) noexcept
    : mesher_(std::move(other.mesher_)), setupError_(std::move(other.setupError_)) {
  // A moved-from string has an unspecified value, so it is cleared here to make usable() report
  // the move and not an old setup error.
  other.setupError_.clear();
}

MarchingCubesByParts& MarchingCubesByParts::operator=(MarchingCubesByParts&& other) noexcept {
  if (this != &other) {
    mesher_ = std::move(other.mesher_);
    setupError_ = std::move(other.setupError_);
    other.setupError_.clear();
  }
  return *this;
}

MarchingCubesByParts::~MarchingCubesByParts() = default;

tl::expected<void, std::string> MarchingCubesByParts::usable() const {
  // The mesher decides first. With dims 0 x 5 x 5 it is null and the stored text is returned;
  // after a move both members are empty and the last message applies.
  if (mesher_) return {};
  if (!setupError_.empty()) return tl::unexpected(setupError_);
  return tl::unexpected<std::string>("marching cubes by parts holds no volume (moved from)");
}

int MarchingCubesByParts::layersPerBlock() const { return mesher_ ? mesher_->layersPerBlock() : 0; }

int MarchingCubesByParts::nextZ() const { return mesher_ ? mesher_->nextZ() : 0; }

tl::expected<void, std::string> MarchingCubesByParts::addPart(const SimpleVolume& part) {
  if (auto ok = usable(); !ok) return ok;
  return mesher_->addPart(part);
}

tl::expected<TesselSimple, std::string> MarchingCubesByParts::finalize() {
  if (auto ok = usable(); !ok) return tl::unexpected(std::move(ok.error()));
  return mesher_->finalize();
}

}  // namespace wold::volume
