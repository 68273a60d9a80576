/*
 * Builds one closed model from a target and a study mesh: each is cut along a curve, the pieces
 * are joined in one mesh, the gap between their borders is bridged and the bridge is smoothed. The
 * cut target piece is the working mesh that the later steps change in place, so appending must
 * precede the border search and the closedness check must come last. The exported function
 * validates the host's arguments, uses its one curve for both cuts and wraps the outcome. A failed
 * step yields no mesh and a code naming the step.
 */
#include "Capsa/BasedModel.h"

#include <cmath>
#include <string>

#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaDentalCuts.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaProgress.h"
#include "Capsa/CurveTransfer.h"
#include "Capsa/ModelBase.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/VectorMath.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/smooth/MeshSmoother.h"

namespace wold::capsa {

// The direction needs a finite, non-zero length, since it is normalised here without a test; the
// exported function checks that first. A null codeOut is allowed and drops the code.
std::shared_ptr<Tessel> createBasedDentalModel(const Tessel& target, const std::vector<Vector3d>& studyCurve,
                                               const std::vector<Vector3d>& targetCurve, const Tessel& study,
                                               const Vector3d& d, int* codeOut, const ProgressFn&) {
  int ignored = BasedModelOk;
  int& code = codeOut ? *codeOut : ignored;
  code = BasedModelOk;
  const Vector3d dir = d.normalized();
  // The two cuts get opposite directions: (0, 0, 2) becomes (0, 0, 1) for the target and (0, 0,
  // -1) for the study.
  const Vector3d studyDir = -dir;
  const std::shared_ptr<Tessel> targetPart = cutTargetModel(target, targetCurve, dir);
  const std::shared_ptr<Tessel> studyPart = cutStudyModel(study, studyCurve, &studyDir);
  // Returns here only if the study cut succeeded. When both fail, control goes on to the next
  // test, so both failures are logged and the study's code is the one reported.
  if (!targetPart) {
    code = TargetCutFailed;
    logError("Cut target mesh failed");
    if (studyPart) return nullptr;
  }
  if (!studyPart) {
    code = StudyCutFailed;
    logError("Cut study mesh failed");
    return nullptr;
  }

  MeshAppend append(targetPart);
  append.AddAppendMesh(studyPart);
  append.Update({});

  // Searched after the append, so the borders of both pieces are found in one mesh and their
  // half-edges are valid for the stitch.
  const BoundaryLoops loops = findBounaryLoops(*targetPart, false);
  if (loops.size() < 2) {
    code = NoBordersToStitch;
    logError("Based model: the cut parts have {} open border(s), two are needed to stitch them", loops.size());
    return nullptr;
  }
  MeshFillHole stitch(targetPart);
  stitch.SetBoundaryEdges(loops[0].front(), loops[1].front());
  stitch.SetFillMode(MeshFillHole::PlannedRemesh);
  stitch.SetMetric(MeshFillHole::MinAreaMetric);
  stitch.Update({});
  // Borders past the stitch's search are zipped instead, so a long cut
  // still gives a closed model.
  if (const BoundaryLoops left = findBounaryLoops(*targetPart, false);
      left.size() >= 2 && left[0].size() == loops[0].size() && left[1].size() == loops[1].size())
    zipBorders(*targetPart, left[0], left[1]);

  // Only the vertices the stitch reports as new are targets, which leaves the scanned surfaces of
  // the two parts out of the smoothing.
  MeshSmoother smoother(targetPart);
  smoother.SetTargetVertex(stitch.GetNewVerts());
  smoother.SetSmoothIteration(10);
  smoother.SetSmoothFactor(0.3);
  smoother.Update({});
  // The result of the stitch is judged here by the mesh itself: an empty string means no fault,
  // and anything else discards the model.
  if (const std::string fault = closedManifoldFault(*targetPart); !fault.empty()) {
    code = StitchNotClosed;
    logError("Based model: the stitched model is not closed and manifold ({})", fault);
    return nullptr;
  }
  return targetPart;
}

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

// The third argument is part of the host's call but carries nothing the
// operation needs.
CapsaWithResult Wold_CreateBasedDentalModel(void* target, const NativeArray* curve, const void*, void* study,
                                            const double* direction, ProgressCallback progress) {
  // Also the answer to a null curve, a null direction and an unusable direction. An unusable study
  // handle gets the study's code instead.
  constexpr CapsaWithResult kTargetFailed{nullptr, TargetCutFailed, 0};
  return withHandle("Wold_CreateBasedDentalModel", target, kTargetFailed, [&](Capsa& targetHandle) {
    if (!requirePointer(curve, "curve") || !requirePointer(direction, "direction")) return kTargetFailed;
    Capsa* studyHandle = liveHandle(study);
    if (!studyHandle) return CapsaWithResult{nullptr, StudyCutFailed, 0};
    // Unit length first: a very long or very short direction is as good as any.
    const Vector3d given = toVector(direction), d = unitDirection(given);
    // The finiteness test is needed beside the zero test, because a NaN length compares unequal to
    // 0 and would pass it.
    if (!std::isfinite(d.lengthSq()) || d.lengthSq() == 0) {
      flatError("direction ({}, {}, {}) has no usable length.", given.x, given.y, given.z);
      return kTargetFailed;
    }
    const NativeArrayBridge<const Vector3d> points = toInputBridge<Vector3d>(*curve);
    const std::vector<Vector3d> studyCurve(points.begin(), points.end());
    const std::vector<Vector3d> targetCurve(studyCurve);
    int code = BasedModelOk;
    const std::shared_ptr<Tessel> mesh = createBasedDentalModel(*targetHandle.GetMesh(), studyCurve, targetCurve,
                                                                *studyHandle->GetMesh(), d, &code,
                                                                toProgressCallback(progress));
    // On failure the handle is null and the code tells which step gave up.
    return CapsaWithResult{mesh ? Capsa::Create(mesh, false) : nullptr, code, 0};
  });
}
