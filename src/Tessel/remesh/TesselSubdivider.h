/*
 * Holds the settings and callables of an edge-split subdivision until the operator is run. The
 * setters only store, without checking, and may come in any order; UpdateMesh copies everything
 * into the algorithm's settings. Both angles are kept in radians, whatever unit their setter
 * takes.
 */
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshEditInfo.h"
#include "Tessel/core/MeshOperator.h"

namespace wold {

// Edge-split subdivision of the operator's mesh, in place. The flip angle is
// set in degrees, the sharp dihedral angle in radians. Answers 2 "Cancelled"
// when progress stopped the run (the splits made stay), else 0.
class TESSEL_API TesselSubdivider : public MeshOperator {
 public:
  TesselSubdivider() = default;
  explicit TesselSubdivider(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
  TesselSubdivider(const TesselSubdivider&) = default;
  // The declared destructor and copies suppress the implicit moves; without these two lines a move
  // would copy the callables.
  TesselSubdivider(TesselSubdivider&&) = default;
  TesselSubdivider& operator=(const TesselSubdivider&) = default;
  TesselSubdivider& operator=(TesselSubdivider&&) = default;
  ~TesselSubdivider() override;

  void SetMaxEdgeLen(double length) { maxEdgeLen_ = length; }
  void SetMaxEdgeSplits(int count) { maxEdgeSplits_ = count; }
  void SetMaxDeviationAfterFlip(double deviation) { maxDeviationAfterFlip_ = deviation; }
  // Converts on the way in: 30 degrees are stored as about 0.5236.
  void SetMaxAngleChangeAfterFlip(double degrees) { maxAngleChangeAfterFlip_ = degrees * std::numbers::pi / 180; }
  void SetCriticalAspectRatioFlip(double ratio) { criticalAspectRatioFlip_ = ratio; }
  void SetSubdivideBoundary(bool on) { subdivideBoundary_ = on; }
  void SetMaxTriAspectRatio(float ratio) { maxTriAspectRatio_ = ratio; }
  void SetMaxSplittableTriAspectRatio(double ratio) { maxSplittableTriAspectRatio_ = ratio; }
  void SetSmoothMode(bool on) { smoothMode_ = on; }
  void SetMinSharpDihedralAngle(double radians) { minSharpDihedralAngle_ = radians; }
  void SetProjectOnOriginalMesh(bool on) { projectOnOriginalMesh_ = on; }
  // Replaces the earlier callable; an empty function takes it away.
  void SetOnEdgeSplit(std::function<void(SplitEdgeInfo)> f) { onEdgeSplit_ = std::move(f); }
  void SetBeforeEdgeSplit(std::function<bool(EdgeId)> f) { beforeEdgeSplit_ = std::move(f); }

  // Answers in radians, so it does not give back the number passed to the setter: after setting
  // 180 it returns about 3.1416.
  double MaxAngleChangeAfterFlip() const { return maxAngleChangeAfterFlip_; }
  double MinSharpDihedralAngle() const { return minSharpDihedralAngle_; }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  double maxEdgeLen_ = 0.0;
  int32_t maxEdgeSplits_ = 1000;
  double maxDeviationAfterFlip_ = 1.0;
  // Radians, like what the setter stores. No angle exceeds the default, so it sets no bound until
  // the setter is called.
  double maxAngleChangeAfterFlip_ = DBL_MAX;
  double criticalAspectRatioFlip_ = 1000.0;
  bool subdivideBoundary_ = true;
  // Kept as float and widened to double for the run, so a ratio of 1.1 arrives as about
  // 1.10000002.
  float maxTriAspectRatio_ = 0.0f;
  double maxSplittableTriAspectRatio_ = DBL_MAX;
  bool smoothMode_ = false;
  // 30 degrees.
  double minSharpDihedralAngle_ = std::numbers::pi / 6;
  bool projectOnOriginalMesh_ = false;
  std::function<void(SplitEdgeInfo)> onEdgeSplit_;
  std::function<bool(EdgeId)> beforeEdgeSplit_;
};

}  // namespace wold
