#include "Tessel/repair/MeshFillHole.h"

#include <cfloat>
#include <numbers>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/remesh/AlgFillHoleSmart.h"
#include "Tessel/remesh/MeshRemesh.h"
#include "Tessel/repair/HoleLoops.h"

namespace wold {

namespace {

// The half-edge of a mesh boundary edge that has no face on its left.
HEdgeId holeSide(const Tessel& mesh, EdgeId e) {
  if (!mesh.IsBoundary(e)) return HEdgeId();
  const HEdgeId first = hedgeOf(e, 0);
  return mesh.HELeft(first).isValid() ? twin(first) : first;
}

// Only the triangle member of the named metrics, as the operator promises.
alg::FillHoleMetric triangleOnly(alg::FillHoleMetric m) {
  alg::FillHoleMetric out;
  out.triangleMetric = std::move(m.triangleMetric);
  return out;
}

alg::FillHoleMetric holeMetric(const Tessel& mesh, MeshFillHole::HoleMetric metric) {
  switch (metric) {
    case MeshFillHole::UniversalMetric: return alg::getUniversalMetric(mesh);
    case MeshFillHole::CircumscribedMetric: return triangleOnly(alg::getCircumscribedMetric(mesh));
    case MeshFillHole::MinAreaMetric: return triangleOnly(alg::getMinAreaMetric(mesh));
    case MeshFillHole::FallbackMetric: return {};
    case MeshFillHole::MinTriAngleMetric: return triangleOnly(alg::getMinTriAngleMetric(mesh));
  }
  logError("Unknown hole metric: {}", int(metric));
  return {};
}

void remeshPatch(Tessel& mesh, FaceBitSet& patch, double length, int iterations) {
  alg::RemeshSettings s;
  s.targetEdgeLen = 1.5 * length;
  s.maxEdgeSplits = 10000000;
  s.maxAngleChangeAfterFlip = std::numbers::pi / 6;
  s.maxBdShift = DBL_MAX;
  s.useCurvature = false;
  s.finalRelaxIters = 1;
  s.finalRelaxNoShrinkage = false;
  s.region = &patch;
  s.packMesh = false;
  s.projectOnOriginalMesh = false;
  s.touchNearBdEdges = true;
  s.touchBdVerts = true;
  for (int i = 0; i < iterations; ++i) alg::remesh(mesh, s);
}

// Vertices with edges all of whose faces are new (none at all counts too).
VertBitSet verticesOfFacesOnly(const Tessel& mesh, const FaceBitSet& faces) {
  VertBitSet out(mesh.RawVertexCount());
  for (VertId v : mesh.VertexIndicesIter()) {
    bool allNew = true;
    for (FaceId f : mesh.VertexFaceIter(v))
      if (!faces.test(f)) {
        allNew = false;
        break;
      }
    if (allNew) out.set(v);
  }
  return out;
}

}  // namespace

FillHoleOperatorStatus::~FillHoleOperatorStatus() = default;

std::string FillHoleOperatorStatus::ToString() const {
  switch (code) {
    case InvalidBoundary: return "InvalidBoundary";
    case InvalidFillMode: return "InvalidFillMode";
    case GenerateFaceFailed: return "GenerateFaceFailed";
    case HoleHasComplexBowtie: return "HoleHasComplexBowtie";
    default: return MeshOperatorStatus::ToString();
  }
}

MeshFillHole::MeshFillHole(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
MeshFillHole::~MeshFillHole() = default;

std::unique_ptr<MeshOperatorStatus> MeshFillHole::UpdateMesh(ProgressFn) {
  if (!mesh_) return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
  Tessel& mesh = *mesh_;
  const HEdgeId h1 = boundaryEdge_.isValid() ? holeSide(mesh, boundaryEdge_) : HEdgeId();
  const HEdgeId h2 = h1.isValid() && secondBoundaryEdge_.isValid() ? holeSide(mesh, secondBoundaryEdge_) : HEdgeId();
  int mode = fillMode_;
  const bool knownMode = mode >= CentralVertexFan && mode <= PlannedRefined;
  if (!knownMode) mode = PlannedRefined;
  // A fill that only triangulates reads no position but its rims' (and
  // those of the faces it tests for crossings, where a non-finite corner
  // meets nothing), so a non-finite vertex elsewhere does not concern it and
  // the whole mesh is not read; the refining modes move vertices around the
  // patch and check the whole mesh.
  const bool triangulates = (mode == CentralVertexFan || mode == PlannedTriangulation) && !h2.isValid();
  if (triangulates && h1.isValid()) {
    const std::vector<HEdgeId> rim = alg::detail::walkRim(mesh, h1, nextMap_);
    VertBitSet rimVerts(mesh.RawVertexCount());
    for (HEdgeId e : rim) rimVerts.set(mesh.HEOrg(e));
    if (!requireFinitePositions(mesh, "MeshFillHole", &rimVerts))
      return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
  } else if (auto refused = refuseNonFinite(mesh, "MeshFillHole")) {
    return refused;
  }
  if (!h1.isValid()) return std::make_unique<FillHoleOperatorStatus>(FillHoleOperatorStatus::InvalidBoundary);
  newFaces_.resize(0);
  newVerts_.resize(0);

  const alg::FillHoleMetric metric = holeMetric(mesh, holeMetric_);
  if (!knownMode) logError("Unknown fill mode: {}", int(fillMode_));
  // Only the refining modes use the length; the mesh keeps the mean for its
  // current state.
  const bool refines = mode == CentralVertexFanRemesh || mode == PlannedRemesh || mode == PlannedRefined;
  const double length = targetEdgeLength_ > 0 ? targetEdgeLength_ : refines ? mesh.GetMeanEdgeLength() : 0.0;
  const bool smoothNearby = smooth_ && smoothNearby_;

  FaceBitSet created;
  if (h2.isValid()) {
    alg::StitchHolesSmartParams params;
    params.metric = metric;
    params.triangulateOnly = mode <= PlannedTriangulation;
    params.maxEdgeLen = length;
    params.smooth = smooth_;
    params.smoothNearby = smoothNearby;
    params.outNewFaces = &newFaces_;
    params.outNewVerts = &newVerts_;
    created = alg::stitchTwoHoleSmart(mesh, h1, h2, params);
  } else {
    alg::FillHoleSmartSettings settings;
    settings.fillHoleParams.metric = metric;
    settings.fillHoleParams.fanFill = mode == CentralVertexFan || mode == CentralVertexFanRemesh;
    settings.triangulateOnly = mode <= PlannedRemesh;
    settings.maxEdgeLen = length;
    settings.smooth = smooth_;
    settings.smoothNearby = smoothNearby;
    settings.outNewFaces = &newFaces_;
    settings.outNewVerts = &newVerts_;
    settings.nextMap = nextMap_;
    created = alg::fillHoleSmart(mesh, h1, settings);
  }
  if (created.none()) return std::make_unique<FillHoleOperatorStatus>(FillHoleOperatorStatus::HoleHasComplexBowtie);
  if (mode == CentralVertexFanRemesh || mode == PlannedRemesh) {
    remeshPatch(mesh, newFaces_, length, remeshIter_);
    newVerts_ = verticesOfFacesOnly(mesh, newFaces_);
  }
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
}

}  // namespace wold
