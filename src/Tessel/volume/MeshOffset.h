#pragma once

#include <map>
#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// Moves every vertex in use by a fixed distance along its normal, or along
// its entry of the constraint map (used as stored, not normalised). Keeps the
// connectivity, so it can fold the surface where normals converge. All moves
// use the normals as they were before the first one. Always status 0; the
// progress callable is never called.
class TESSEL_API MeshOffset : public MeshOperator {
 public:
  using Constraint = std::map<int, Vector3f>;

  explicit MeshOffset(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
  MeshOffset(const MeshOffset&) = default;
  MeshOffset(MeshOffset&&) = default;
  MeshOffset& operator=(const MeshOffset&) = default;
  MeshOffset& operator=(MeshOffset&&) = default;
  ~MeshOffset() override;

  // Negative moves against the direction.
  void SetOffset(double offset) { offset_ = offset; }
  // Shared, not copied; keyed by vertex id.
  void SetConstraint(std::shared_ptr<Constraint> constraint) { constraint_ = std::move(constraint); }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  double offset_ = 0.5;
  std::shared_ptr<Constraint> constraint_;
};

}  // namespace wold
