#pragma once

#include <cfloat>
#include <climits>
#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/remesh/MeshDecimate.h"

namespace wold {

// Operator front end of the quadric decimator. A face or vertex limit is
// either a number to remove (SetMaxReduce*) or a number to keep
// (SetReduceTarget*); the last setter called decides. With every limit left
// open, half of the faces go. Status 0, or 2 "Cancelled" when the progress
// callable stopped the run (the removed counts tell how far it got).
class TESSEL_API TesselDecimation : public MeshOperator {
 public:
  TesselDecimation() = default;
  explicit TesselDecimation(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
  TesselDecimation(const TesselDecimation&) = default;
  TesselDecimation(TesselDecimation&&) = default;
  TesselDecimation& operator=(const TesselDecimation&) = default;
  TesselDecimation& operator=(TesselDecimation&&) = default;
  ~TesselDecimation() override;

  int GetRemovedFaceCount() const { return removedFaces_; }
  int GetRemovedVertCount() const { return removedVerts_; }

  void SetReduceTargetFaceCount(int n) { keepFaceCount_ = true, targetFaces_ = n; }
  void SetReduceTargetVertexCount(int n) { keepVertCount_ = true, targetVerts_ = n; }
  void SetMaxReduceFace(int n) { keepFaceCount_ = false, maxReduceFace_ = n; }
  void SetMaxReduceVertex(int n) { keepVertCount_ = false, maxReduceVertex_ = n; }
  void SetStrategy(DecimateStrategy s) { strategy_ = s; }
  void SetMaxError(double e) { maxError_ = e; }
  // Stores 1.5 x: the limit is what new edges may reach.
  void SetMaxEdgeLength(double x) { maxEdgeLength_ = 1.5 * x; }
  void SetMaxBoundaryShift(double d) { maxBoundaryShift_ = d; }
  void SetMaxAspectRatio(double r) { maxAspectRatio_ = r; }
  void SetCriticalTriAspectRatio(double r) { criticalTriAspectRatio_ = r; }
  void SetTinyEdgeLength(double l) { tinyEdgeLength_ = l; }
  void SetStabilizer(double s) { stabilizer_ = s; }
  void SetOptimizeVertexPos(bool on) { optimizeVertexPos_ = on; }
  // Not owned; must outlive the run. Follows edge merges during it.
  void SetDecimateTargets(EdgeBitSet* targets) { decimateTargets_ = targets; }
  void SetTouchNearBdEdges(bool on) { touchNearBdEdges_ = on; }
  void SetTouchBdVerts(bool on) { touchBdVerts_ = on; }
  // Radians; negative: no flips.
  void SetMaxAngleChange(double a) { maxAngleChange_ = a; }

  // The decimator's settings as the setters left them, the limits and the
  // progress callable aside: what Update runs with.
  alg::DecimateSettings Settings() const {
    alg::DecimateSettings s;
    s.strategy = strategy_ == ShortestEdgeFirst ? 1 : 0;
    s.maxError = maxError_;
    s.maxEdgeLength = maxEdgeLength_;
    s.maxBoundaryShift = maxBoundaryShift_;
    s.maxAspectRatio = maxAspectRatio_;
    s.criticalTriAspectRatio = criticalTriAspectRatio_;
    s.tinyEdgeLength = tinyEdgeLength_;
    s.stabilizer = stabilizer_;
    s.angleWeightedPlanes = false;
    s.optimizeVertexPos = optimizeVertexPos_;
    s.decimateTargets = decimateTargets_;
    s.touchNearBdEdges = touchNearBdEdges_;
    s.touchBdVerts = touchBdVerts_;
    s.maxAngleChange = maxAngleChange_;
    return s;
  }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  int removedFaces_ = 0;
  int removedVerts_ = 0;
  bool keepFaceCount_ = false;
  bool keepVertCount_ = false;
  int targetFaces_ = 0;
  int targetVerts_ = 0;
  DecimateStrategy strategy_ = MinimizeError;
  double maxError_ = DBL_MAX;
  double maxEdgeLength_ = DBL_MAX;
  double maxBoundaryShift_ = DBL_MAX;
  double maxAspectRatio_ = 20.0;
  double criticalTriAspectRatio_ = DBL_MAX;
  double tinyEdgeLength_ = -1.0;
  double stabilizer_ = double(0.001f);
  bool optimizeVertexPos_ = true;
  int maxReduceVertex_ = INT_MAX;
  int maxReduceFace_ = INT_MAX;
  EdgeBitSet* decimateTargets_ = nullptr;
  bool touchNearBdEdges_ = true;
  bool touchBdVerts_ = true;
  double maxAngleChange_ = -1.0;
};

}  // namespace wold
