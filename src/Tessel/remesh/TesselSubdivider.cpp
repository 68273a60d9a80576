/*
 * Hands the stored settings to the subdivision, which splits the mesh's edges in place, and
 * reports whether progress stopped it. Angles go over as stored, in radians. The settings are
 * copied at each run, so a setter called between two runs takes effect in the second.
 */
#include "Tessel/remesh/TesselSubdivider.h"

#include "Tessel/remesh/MeshSubdivide.h"

namespace wold {

TesselSubdivider::~TesselSubdivider() = default;

std::unique_ptr<MeshOperatorStatus> TesselSubdivider::UpdateMesh(ProgressFn progress) {
  alg::SubdivideSettings s;
  s.maxEdgeLen = maxEdgeLen_;
  s.maxEdgeSplits = maxEdgeSplits_;
  s.maxDeviationAfterFlip = maxDeviationAfterFlip_;
  s.maxAngleChangeAfterFlip = maxAngleChangeAfterFlip_;
  s.criticalAspectRatioFlip = criticalAspectRatioFlip_;
  s.subdivideBoundary = subdivideBoundary_;
  s.maxTriAspectRatio = double(maxTriAspectRatio_);
  s.maxSplittableTriAspectRatio = maxSplittableTriAspectRatio_;
  s.smoothMode = smoothMode_;
  s.minSharpDihedralAngle = minSharpDihedralAngle_;
  s.projectOnOriginalMesh = projectOnOriginalMesh_;
  s.beforeEdgeSplit = beforeEdgeSplit_;
  // The stored callable takes the info by value, the wrapper by reference. An empty one stays
  // unwrapped, since the wrapper would count as set and throw std::bad_function_call.
  if (onEdgeSplit_) s.onEdgeSplit = [f = onEdgeSplit_](const SplitEdgeInfo& info) { f(info); };
  // subdivideMesh answers 0 both for no split and for a stop: the operator
  // tells them apart by what its callable answered.
  bool stopped = false;
  s.progressCallback = recordingStops(progress, stopped);
  alg::subdivideMesh(*mesh_, s);
  return std::make_unique<MeshOperatorStatus>(stopped ? MeshOperatorStatus::Cancelled : MeshOperatorStatus::Success);
}

}  // namespace wold
