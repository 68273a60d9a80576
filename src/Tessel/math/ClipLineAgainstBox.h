#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/IntersectionType.h"

namespace wold {

// Clips [t0, t1] of the line origin + t direction to the box, slab by slab
// (x, y, z). A line passing outside a face by up to 1e-8 (in numerator units)
// still counts as entering. On success point0 (and point1 for a segment) are
// written and the result is true; when a slab empties the interval, count is
// 0, type Empty, the points are untouched and t0, t1 keep what the earlier
// slabs wrote.
TESSEL_API bool ClipLineAgainstBox(double& t0, double& t1, const Vector3d& origin, const Vector3d& direction,
                                   const Box3d& box, int& count, Vector3d& point0, Vector3d& point1,
                                   IntersectionType& type);

}  // namespace wold
