#pragma once

#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// Works the undercuts of its mesh away with respect to a direction, in place.
// A vertex is hidden when a ray cast from it against the direction meets the
// mesh. Three stages each repeatedly smooth the hidden vertices and push them
// along their normals as far as a trial point stays hidden, then remesh the
// region of the vertices found hidden at the start; a final light smoothing,
// compaction and clean follow. Prints a trace of its stages to the standard
// output stream.
//
// Status: 0, also when nothing is hidden; 4 "InvalidParameter" without an
// edit for a zero or non-finite direction; 1 "InvalidMesh" when an inner edit
// found the mesh inconsistent (its text is logged). Progress gets 0.1 and 0.2;
// its answers are ignored, the run cannot be stopped. Each run uses a ray
// tree of its own, so runs on different meshes may overlap.
class TESSEL_API MeshUndercut : public MeshOperator {
 public:
  // The direction is kept as given and normalised only when a run starts.
  // Throws std::invalid_argument "mesh must be not null" for a null mesh.
  MeshUndercut(std::shared_ptr<Tessel> mesh, const Vector3d& direction);
  MeshUndercut(const MeshUndercut&) = default;
  MeshUndercut(MeshUndercut&&) = default;
  MeshUndercut& operator=(const MeshUndercut&) = default;
  MeshUndercut& operator=(MeshUndercut&&) = default;
  ~MeshUndercut() override;

  const Vector3d& GetDirection() const noexcept { return direction_; }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  Vector3d direction_;
};

}  // namespace wold
