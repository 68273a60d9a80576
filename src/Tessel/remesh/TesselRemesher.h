#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/MeshEditInfo.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// Remeshes the operator's mesh to a target edge length in place (see
// alg::remesh). Answers 4 "InvalidParameter" when the pipeline refused its
// input (length not above 0, an empty region), 2 "Cancelled" when progress
// stopped it, else 0.
class TESSEL_API TesselRemesher : public MeshOperator {
 public:
  TesselRemesher() = default;
  explicit TesselRemesher(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
  explicit TesselRemesher(Tessel& mesh) : MeshOperator(mesh) {}
  TesselRemesher(const TesselRemesher&) = default;
  TesselRemesher(TesselRemesher&&) = default;
  TesselRemesher& operator=(const TesselRemesher&) = default;
  TesselRemesher& operator=(TesselRemesher&&) = default;
  ~TesselRemesher() override;

  void SetTouchNearBdEdges(bool on) { touchNearBdEdges_ = on; }
  void SetTouchBdVerts(bool on) { touchBdVerts_ = on; }
  void SetTargetEdgeLen(double length) { targetEdgeLen_ = length; }
  void SetMaxEdgeSplits(int count) { maxEdgeSplits_ = count; }
  void SetMaxAngleChangeAfterFlip(double radians) { maxAngleChangeAfterFlip_ = radians; }
  void SetMaxBdShift(double shift) { maxBdShift_ = shift; }
  // Not owned; it must outlive the run and is edited by it.
  void SetRegion(FaceBitSet* region) { region_ = region; }
  void SetUseCurvature(bool on) { useCurvature_ = on; }
  void SetFinalRelaxIters(int count) { finalRelaxIters_ = count; }
  void SetFinalRelaxNoShrinkage(bool on) { finalRelaxNoShrinkage_ = on; }
  void SetPackMesh(bool on) { packMesh_ = on; }
  void SetProjectOnOriginalMesh(bool on) { projectOnOriginalMesh_ = on; }
  void SetOnEdgeSplit(std::function<void(const SplitEdgeInfo&)> f) { onEdgeSplit_ = std::move(f); }
  // Told of every edge a collapse deletes.
  void SetOnEdgeDel(std::function<void(EdgeId)> f) { onEdgeDel_ = std::move(f); }
  // Asked before every collapse with the edge id and the new position.
  void SetPreCollapse(std::function<bool(int, const Vector3d&)> f) { preCollapse_ = std::move(f); }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  bool touchNearBdEdges_ = true;
  bool touchBdVerts_ = true;
  double targetEdgeLen_ = 0.001;
  int32_t maxEdgeSplits_ = 10000000;
  double maxAngleChangeAfterFlip_ = std::numbers::pi / 6;
  double maxBdShift_ = DBL_MAX;
  FaceBitSet* region_ = nullptr;
  bool useCurvature_ = false;
  int32_t finalRelaxIters_ = 0;
  bool finalRelaxNoShrinkage_ = false;
  bool packMesh_ = false;
  bool projectOnOriginalMesh_ = false;
  std::function<void(const SplitEdgeInfo&)> onEdgeSplit_;
  std::function<void(EdgeId)> onEdgeDel_;
  std::function<bool(int, const Vector3d&)> preCollapse_;
};

}  // namespace wold
