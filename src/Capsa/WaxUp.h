#pragma once

#include <memory>

#include "Tessel/core/Progress.h"

namespace wold {
class Tessel;
}

namespace wold::capsa {

// A copy of the model whose base (bottom and side, bottom of at least 20 in
// area) is kept as it is and whose teeth are replaced by their offset out by
// `offset` and back in (voxel size `voxelSize`), laid onto the base rim and
// stitched to it. Null, after an error line, when no base is found, an
// offset gives no mesh, or the wax has no rim to join; a base without a rim
// is returned as it is. A base whose rim the wax cannot be joined to is
// retried with the underside alone. A result that is still not closed and
// manifold comes back after an error line (a caller may still mend it);
// Wold_AutoWaxUpModel answers null for it. Progress is not called.
std::shared_ptr<Tessel> AutoWaxUpModel(const Tessel& mesh, double offset, double voxelSize, ProgressFn progress);

}  // namespace wold::capsa
