#pragma once

#include <memory>
#include <vector>

#include "Tessel/core/Progress.h"

namespace wold {
class Tessel;
}

namespace wold::capsa {

// The model with the append meshes thickened by `thickness` (voxel size
// `voxelSize`), reduced to its largest part, thickened back by -thickness and
// turned inside out; the unite meshes are then united into it as they are
// (a failed union is left out with a warning) and the result is decimated
// toward 200000 faces within the error voxelSize / 2. Null, after an error
// line, when a thickening or the part selection gives no mesh. Progress runs
// over 0.1 to 1 and ends with exactly 1; null meshes in the lists are
// skipped.
std::shared_ptr<Tessel> BlockOutDentalMesh(const Tessel& model, const std::vector<std::shared_ptr<Tessel>>& appendMeshes,
                                           const std::vector<std::shared_ptr<Tessel>>& uniteMeshes, double thickness,
                                           double voxelSize, ProgressFn progress);

}  // namespace wold::capsa
