/*
 * Checks the limits and the mesh, turns numbers to keep into numbers to remove, and runs the
 * quadric decimator on the mesh in place. A refusal returns before the decimator starts. The
 * setters only store values, which UpdateMesh reads at each run.
 */
#include "Tessel/remesh/TesselDecimation.h"

#include <algorithm>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"

namespace wold {

TesselDecimation::~TesselDecimation() = default;

std::unique_ptr<MeshOperatorStatus> TesselDecimation::UpdateMesh(ProgressFn progress) {
  Tessel& mesh = *mesh_;
  // A negative target would remove all it can, a negative removal count nothing.
  std::optional<std::string> fault = nonNegativeFault(keepFaceCount_ ? "target face count" : "face removal count",
                                                      keepFaceCount_ ? targetFaces_ : maxReduceFace_);
  // Tested only when the face limit passed, so the first fault found is the one reported.
  if (!fault)
    fault = nonNegativeFault(keepVertCount_ ? "target vertex count" : "vertex removal count",
                             keepVertCount_ ? targetVerts_ : maxReduceVertex_);
  if (auto refused = refuseParameter("TesselDecimation", fault)) return refused;
  if (auto refused = refuseNonFinite(mesh, "TesselDecimation")) return refused;
  // With 1000 valid faces a target of 400 gives 600 to remove; a target of 1500 gives -500, raised
  // to 0. The keep flag stays set, so a later run counts afresh from the mesh as it then is.
  if (keepFaceCount_) maxReduceFace_ = int(std::max<int64_t>(0, int64_t(mesh.ValidFaceCount()) - targetFaces_));
  if (keepVertCount_) maxReduceVertex_ = int(std::max<int64_t>(0, int64_t(mesh.ValidVertexCount()) - targetVerts_));

  alg::DecimateSettings s = Settings();
  s.maxReduceVertex = maxReduceVertex_;
  s.maxReduceFace = maxReduceFace_;
  s.progress = progress;

  removedFaces_ = removedVerts_ = 0;
  const alg::DecimateResult r = alg::decimate(mesh, s);
  removedFaces_ = r.removedFaceCount;
  removedVerts_ = r.removedVertCount;
  return std::make_unique<MeshOperatorStatus>(r.cancelled ? 2 : 0);
}

}  // namespace wold
