#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Tessel/core/BitSet.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Plane3.h"

namespace wold {
class Tessel;
}

// Hollowing a solid teeth model: the model less an inner body that keeps the
// walls `thickness` thick and opens through the flat base. Parts that hang
// on the rest only through the base stay solid.
namespace wold::capsa {

// Null on failure, after an error (or, for the booleans, debug) line. The
// input is only read; the progress callable is never called.
std::shared_ptr<Tessel> HollowTeethModelBase(const Tessel& mesh, double thickness,
                                             const std::function<bool(float)>& progress);

// The closed inner body of an open model surface: its offset by `offset`
// (negative: inside), cut at the base plane, each piece's rim laid 0.5 beyond
// the plane and closed. Null on failure.
std::shared_ptr<Tessel> generateInner(const Tessel& mesh, double offset, double voxelSize,
                                      const Plane3d& basePlane);

// The plane of the faces' mean centre whose unit normal is that of the face
// closest in direction to the faces' mean normal.
Plane3d fitBasePlane(const Tessel& mesh, const FaceBitSet& faces);

// Lays the loop onto the plane, remeshes, and lays the new longest loop onto
// it exactly; that loop, or empty when the remesh left no boundary.
std::vector<HEdgeId> flattenBoundaryToPlane(Tessel& mesh, const std::vector<HEdgeId>& loop,
                                            const Plane3d& plane);

// One upright cylinder per part, around the part's footprint on the base
// plane widened by margin, from 25 inside the plane to 25 beyond it.
std::vector<std::shared_ptr<Tessel>> createBaseCylinders(const std::vector<std::shared_ptr<Tessel>>& parts,
                                                         const Plane3d& basePlane, double margin);

// out = a minus b; on failure b is pushed out along its normals by `step`
// and the difference tried again, up to 5 times (b keeps the moves). An open
// result of a closed a counts as a failure. False leaves out unchanged.
bool differenceWithRetry(const Tessel& a, Tessel& b, std::shared_ptr<Tessel>& out, double step);

}  // namespace wold::capsa
