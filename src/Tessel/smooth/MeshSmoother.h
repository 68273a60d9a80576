#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Iterator.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class MeshVertexSelection;

class TESSEL_API SmoothOperatorStatus : public MeshOperatorStatus {
 public:
  enum : int { InvalidFunc = 1000, InvalidMode = 1001 };
  using MeshOperatorStatus::MeshOperatorStatus;
  ~SmoothOperatorStatus() override;
  // "InvalidFunc", "InvalidMode", else the base texts.
  std::string ToString() const override;
};

// Moves a set of vertices toward a smoothed position in a fixed number of
// passes, every pass computed from the positions of the one before. The set
// is the mode's candidates, narrowed by target vertices or by everything but
// fixed vertices (the last setter wins); it is built against the mesh as it
// is when Update runs, so vertices added since are never targets and never
// fixed. The default rule is the umbrella that keeps boundaries in shape; a
// rule set by SetSmoothFunction replaces it in every mode. The rule and the
// projection run concurrently on worker threads. Progress gets i / n after
// pass i; its answer is ignored.
class TESSEL_API MeshSmoother : public MeshOperator {
 public:
  enum SmoothMode : int32_t { All = 0, Inner = 1, Boundary = 2, BoundaryNearby = 3, Custom = 4 };
  using SmoothFunction = std::function<Vector3d(const Tessel&, VertId, double factor)>;
  using Projection = std::function<Vector3d(const Vector3d&)>;

  MeshSmoother() = default;
  explicit MeshSmoother(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
  MeshSmoother(const MeshSmoother&) = default;
  MeshSmoother(MeshSmoother&&) = default;
  MeshSmoother& operator=(const MeshSmoother&) = default;
  MeshSmoother& operator=(MeshSmoother&&) = default;
  ~MeshSmoother() override;

  void SetSmoothIteration(int n) { iterations_ = n; }
  // Unclamped: 0 keeps positions, 1 lands on the rule's centre, other values
  // under- or overshoot.
  void SetSmoothFactor(double factor) { factor_ = factor; }
  // Rings added around the boundary in BoundaryNearby; negative: unlimited.
  void SetSmoothNearby(int rings) { nearby_ = rings; }
  // Unknown values behave like All.
  void SetSmoothMode(SmoothMode mode) { mode_ = mode; }
  void SetSmoothFunction(const SmoothFunction& rule) { rule_ = rule; }
  void SetProjection(Projection projection) { projection_ = std::move(projection); }

  // Every valid vertex but these may move. Negative ids are ignored.
  void SetFixedVertex(const VertBitSet& fixed);
  void SetFixedVertex(const std::vector<VertId>& fixed);
  void SetFixedVertex(const MeshVertexSelection& fixed);
  void SetFixedVertex(const Iterator<VertId>& fixed);  // consumes the sequence
  // Only these may move. Ids outside the mesh's vertex slots are ignored.
  void SetTargetVertex(const VertBitSet& targets);
  void SetTargetVertex(const std::vector<VertId>& targets);
  void SetTargetVertex(const MeshVertexSelection& targets);
  void SetTargetVertex(const Iterator<VertId>& targets);  // consumes the sequence

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  enum class Restriction { None, Fixed, Target };

  void restrict(Restriction kind, VertBitSet ids);
  VertBitSet idsToBits(const std::vector<VertId>& ids) const;
  VertBitSet smoothingSet() const;

  int32_t iterations_ = 8;
  double factor_ = 0.1;
  int32_t nearby_ = 1;
  SmoothMode mode_ = All;
  SmoothFunction rule_;
  Projection projection_;
  Restriction restriction_ = Restriction::None;
  VertBitSet given_;  // the fixed or target ids as the caller gave them
};

}  // namespace wold
