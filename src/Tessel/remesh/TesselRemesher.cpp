/*
 * Copies the stored settings into the pipeline's own, adapts the callables to the ids it speaks
 * in, remeshes the mesh in place and turns the outcome into a status. A bad length or a non-finite
 * mesh is refused before the pipeline starts. When a run was stopped, that is reported ahead of an
 * empty region.
 */
#include "Tessel/remesh/TesselRemesher.h"

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshRemesh.h"

namespace wold {

TesselRemesher::~TesselRemesher() = default;

std::unique_ptr<MeshOperatorStatus> TesselRemesher::UpdateMesh(ProgressFn progress) {
  Tessel& mesh = *mesh_;
  if (auto refused = refuseParameter("TesselRemesher", positiveFault("targetEdgeLen", targetEdgeLen_))) return refused;
  if (auto refused = refuseNonFinite(mesh, "TesselRemesher")) return refused;
  alg::RemeshSettings s;
  s.targetEdgeLen = targetEdgeLen_;
  s.maxEdgeSplits = maxEdgeSplits_;
  s.maxAngleChangeAfterFlip = maxAngleChangeAfterFlip_;
  s.maxBdShift = maxBdShift_;
  s.useCurvature = useCurvature_;
  s.finalRelaxIters = finalRelaxIters_;
  s.finalRelaxNoShrinkage = finalRelaxNoShrinkage_;
  s.region = region_;
  s.packMesh = packMesh_;
  s.projectOnOriginalMesh = projectOnOriginalMesh_;
  s.touchNearBdEdges = touchNearBdEdges_;
  s.touchBdVerts = touchBdVerts_;
  s.onEdgeSplit = onEdgeSplit_;
  // The pipeline speaks in half-edges 2e; these two speak in edges.
  if (onEdgeDel_) s.onEdgeDel = [f = onEdgeDel_](HEdgeId removed, HEdgeId) { f(edgeOf(removed)); };
  // Wrapped only when set: a lambda around an empty function would itself look set and throw when
  // called.
  if (preCollapse_)
    s.preCollapse = [f = preCollapse_](HEdgeId h, const Vector3d& p) { return f(edgeOf(h).id, p); };
  // With touchNearBdEdges off, a valid boundary edge is refused for splitting and any other edge
  // is let through.
  if (!touchNearBdEdges_)
    s.beforeEdgeSplit = [&mesh](EdgeId e) { return !(e.id >= 0 && mesh.Valid(e) && mesh.IsBoundary(e)); };
  bool stopped = false;
  s.progress = recordingStops(progress, stopped);
  // Read before the run because the run edits the region: one that ends up empty must not be
  // reported as a bad parameter.
  const bool refused = !(targetEdgeLen_ > 0) || (region_ && region_->none());
  alg::remesh(mesh, s);
  if (stopped) return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Cancelled);
  if (refused) return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidParameter);
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
}

}  // namespace wold
