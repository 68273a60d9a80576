/*
 * Closes one hole of a mesh in place, or joins two holes with a band of faces. The run turns each
 * stored boundary edge into the half-edge facing its hole, settles metric and mode, and turns down
 * modes it cannot carry out before the mesh is touched. The faces that the fill or stitch reports
 * in a bit set then decide the status and, for some modes, the new vertices.
 */
#include "Tessel/repair/MeshFillHole.h"

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/AlgFillHole.h"

namespace wold {

namespace {

// The half-edge of a mesh boundary edge that has no face on its left.
HEdgeId holeSide(const Tessel& mesh, EdgeId e) {
  // An invalid id stands for "not a boundary edge"; the caller tests for it with isValid.
  if (!mesh.IsBoundary(e)) return HEdgeId();
  const HEdgeId first = hedgeOf(e, 0);
  // A face on the left of the first half means the hole lies on the twin's side.
  return mesh.HELeft(first).isValid() ? twin(first) : first;
}

alg::FillHoleMetric holeMetric(const Tessel& mesh, MeshFillHole::HoleMetric metric) {
  switch (metric) {
    case MeshFillHole::UniversalMetric: return alg::getUniversalMetric(mesh);
    case MeshFillHole::CircumscribedMetric: return alg::getCircumscribedMetric(mesh);
    case MeshFillHole::MinAreaMetric: return alg::getMinAreaMetric(mesh);
    // The empty metric is a regular choice here and logs nothing, unlike the unknown value below.
    case MeshFillHole::FallbackMetric: return {};
    case MeshFillHole::MinTriAngleMetric: return alg::getMinTriAngleMetric(mesh);
  }
  logError("Unknown hole metric: {}", int(metric));
  return {};
}

// Vertices with edges all of whose faces are new (none at all counts too).
VertBitSet verticesOfFacesOnly(const Tessel& mesh, const FaceBitSet& faces) {
  VertBitSet out(mesh.RawVertexCount());
  for (VertId v : mesh.VertexIndicesIter()) {
    // Starting from true is what lets a vertex without faces into the result.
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
  if (!h1.isValid()) return std::make_unique<FillHoleOperatorStatus>(FillHoleOperatorStatus::InvalidBoundary);
  // An unusable second edge gives an invalid h2, which selects the one-hole branch instead of an
  // error.
  const HEdgeId h2 = secondBoundaryEdge_.isValid() ? holeSide(mesh, secondBoundaryEdge_) : HEdgeId();
  newFaces_.resize(0);
  newVerts_.resize(0);

  const alg::FillHoleMetric metric = holeMetric(mesh, holeMetric_);
  // Held as an int so an out-of-range value can be compared and replaced while fillMode_ stays as
  // set.
  int mode = fillMode_;
  if (mode < CentralVertexFan || mode > PlannedRefined) {
    logError("Unknown fill mode: {}", mode);
    // The check below then answers NotImplemented for this replaced mode.
    mode = PlannedRefined;
  }
  const bool twoHoles = h2.isValid();
  if (mode == PlannedRefined || (twoHoles && mode == PlannedRemesh)) {
    logError("MeshFillHole: fill mode {} needs the subdivision and smoothing of the smart fill, which are not "
             "available yet",
             mode);
    return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::NotImplemented);
  }
  const bool remeshes = mode == CentralVertexFanRemesh || mode == PlannedRemesh;
  // With remeshIter_ at 0, modes 1 and 3 go on and leave the patch as filled; the default of 1
  // stops here.
  if (remeshes && remeshIter_ > 0) {
    logError("MeshFillHole: fill mode {} needs remeshing of the patch, which is not available yet", mode);
    return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::NotImplemented);
  }

  FaceBitSet created(mesh.RawFaceCount());
  if (twoHoles) {
    alg::StitchHolesParams params;
    params.metric = metric;
    params.outNewFaces = &created;
    alg::stitchTwoHoles(mesh, h1, h2, params);
  } else {
    alg::FillHoleParams params;
    params.metric = metric;
    params.outNewFaces = &created;
    params.duplicateEdgePolicy = 1;
    // Modes 0 and 1 ask for the fan, 2 and 3 do not; the stitch above takes neither this choice
    // nor nextMap_.
    params.fanFill = mode == CentralVertexFan || mode == CentralVertexFanRemesh;
    params.maxSplitCandidates = 20;
    params.nextMap = nextMap_;
    alg::fillHole(mesh, h1, params);
  }
  newFaces_ = std::move(created);
  // An empty set is the sole sign of failure read from either call.
  if (newFaces_.none()) return std::make_unique<FillHoleOperatorStatus>(FillHoleOperatorStatus::HoleHasComplexBowtie);
  // Modes 0 and 2 leave newVerts_ empty.
  if (remeshes) newVerts_ = verticesOfFacesOnly(mesh, newFaces_);
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
}

}  // namespace wold
