#pragma once

#include <functional>
#include <memory>

#include "Tessel/math/Plane3.h"

namespace wold {
class Tessel;
}

// The inner dental model: the model offset outward by outerOffset, then that
// surface's inner sheet at innerOffset, optionally opened at the flat base.
namespace wold::capsa {

// Offsets below 0.1 and voxel sizes below 0.01 count as those bounds. Null
// when an offset gives no sheet, or (after an error line) when the offsets
// would need more than 2^25 faces at that voxel size. The input is only read; the progress
// callable is never called.
std::shared_ptr<Tessel> GenerateInnerDentalModel(const Tessel& mesh, double outerOffset, double innerOffset,
                                                 double voxelSize, bool openBase,
                                                 const std::function<bool(float)>& progress);

// The inner sheet of the offset of a closed surface, facing outward and
// remeshed at 1.3 x averageEdgeLength onto itself; null without one.
std::shared_ptr<Tessel> innerOffsetSurface(const Tessel& outerSurface, double offset, double voxelSize,
                                           double averageEdgeLength);

// Removes the faces lying flat (within about 25.8 degrees either way) within
// `band` of the plane; the largest remaining part, null when none remains.
std::shared_ptr<Tessel> openAtBasePlane(std::shared_ptr<Tessel> mesh, const Plane3d& basePlane, double band);

}  // namespace wold::capsa
