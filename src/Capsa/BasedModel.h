#pragma once

#include <memory>
#include <vector>

#include "Tessel/core/Progress.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

namespace wold::capsa {

// Result codes of a based model.
enum BasedModelCode : int {
  BasedModelOk = 0,
  TargetCutFailed = 1,
  StudyCutFailed = 2,
  // The two parts left fewer than two open borders, so there is nothing to
  // stitch them along.
  NoBordersToStitch = 3,
  // The stitch left the model open or pinched.
  StitchNotClosed = 4,
};

// The target model's part on the side of the closed curve that d points to,
// the study model's part on the other side (the curve carried over by
// cutStudyModel), joined by a stitched and smoothed band between their cut
// borders. d is normalised first and must not be zero. Null on failure, with
// the reason in code (when given) and one error line. The inputs are only
// read. The steps are short and not cancelable, so progress is never called.
std::shared_ptr<Tessel> createBasedDentalModel(const Tessel& target, const std::vector<Vector3d>& studyCurve,
                                               const std::vector<Vector3d>& targetCurve, const Tessel& study,
                                               const Vector3d& d, int* code, const ProgressFn& progress);

}  // namespace wold::capsa
