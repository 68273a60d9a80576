#pragma once

#include <utility>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/geometry/FoldGuard.h"
#include "Tessel/smooth/Relaxation.h"

namespace wold::alg::detail {

// What one iteration of a relaxation sees: the positions it reads, the array
// it writes and the distance limit of the call.
struct RelaxStep {
  const Tessel& mesh;
  const MeshRelaxParams& params;
  const VertBitSet& region;
  const VertPositions* start;  // set when keepNearStart
  double limitSq;
  VertPositions next;

  Vector3d limited(VertId v, const Vector3d& proposed) const {
    return start ? limitDistanceFromStart(proposed, (*start)[v], limitSq) : proposed;
  }
  // The move of v toward `target`, limited.
  Vector3d toward(VertId v, const Vector3d& target) const {
    const Vector3d& p = mesh.GetVertexUnsafe(v);
    return limited(v, p + params.strength * (target - p));
  }
};

// The iteration structure of every relaxation. `iteration(step, progress)`
// fills step.next for the region and answers false when progress stopped it.
template <class Iteration>
bool runRelaxation(Tessel& mesh, const MeshRelaxParams& params, const ProgressFn& progress, Iteration&& iteration) {
  if (params.iterations < 1) return true;
  // Outside this band each iteration multiplies the distance to the target.
  const auto limit = params.keepNearStart ? nonNegativeFault("maxStartDistance", params.maxStartDistance) : std::nullopt;
  if (!requireParameter("relax", rangeFault("strength", params.strength, -10, 10)) ||
      !requireParameter("relax", limit) || !requireFinitePositions(mesh, "relax"))
    return false;
  VertPositions start;
  if (params.keepNearStart) start = mesh.VertRecords();
  const VertBitSet& region = params.region ? *params.region : mesh.GetValidVerts();
  for (int i = 0; i < params.iterations; ++i) {
    RelaxStep step{mesh, params, region, params.keepNearStart ? &start : nullptr,
                   params.maxStartDistance * params.maxStartDistance, mesh.VertRecords()};
    if (!iteration(step, subprogress(progress, i, params.iterations))) return false;
    // No vertex may cross the plane of its ring: moves that turn a face over
    // are shortened after the step.
    FoldGuard guard;
    for (VertId v : region)
      if (size_t(v.id) < step.next.size() && mesh.Valid(v) && step.next[v] != mesh.GetVertexUnsafe(v))
        guard.add(v, mesh.GetVertexUnsafe(v));
    mesh.SwapVertexVec(step.next);
    guard.undo(mesh);
  }
  if (params.smoothTetrahedronsAtEnd) hardSmoothTetrahedrons(mesh, params.region);
  return true;
}

}  // namespace wold::alg::detail
