#pragma once

#include <memory>
#include <vector>

#include "Tessel/core/Progress.h"

namespace wold {
class Tessel;
}

namespace wold::capsa {

// Remeshes and smooths two marked regions of a copy of the mesh: the faces
// around the gingiva vertices and, apart from those, the faces around the
// interproximal vertices, each grown by one layer. A region's target edge
// length is (strength + 1) x the mesh's mean edge length and its smoothing
// factor is the strength. Ids outside the vertex slots are skipped with one
// warning per list. Null, after an error line, when a strength is not a
// finite number; progress is not called.
std::shared_ptr<Tessel> AutoWaxUpInnerModel(const Tessel& mesh, const std::vector<int>& gingivaVerts,
                                            const std::vector<int>& interproximalVerts, double gingivaStrength,
                                            double interproximalStrength, ProgressFn progress);

}  // namespace wold::capsa
