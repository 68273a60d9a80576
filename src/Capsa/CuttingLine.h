#pragma once

#include <vector>

#include "Capsa/CapsaDentalLines.h"
#include "Tessel/core/BitSet.h"

namespace wold {
class Tessel;
}

namespace wold::capsa {

// The first isoline at surface distance `distance` from the start vertices,
// one record per point; an open line leaves out its last point, a closed one
// keeps the repeat of its first. No record when the distances never cross it.
std::vector<CuttingLinePoint> findCuttingLine(const Tessel& mesh, const VertBitSet& starts, double distance);

}  // namespace wold::capsa
