#pragma once

#include <memory>

#include "Tessel/math/Plane3.h"

namespace wold {
class Tessel;
}

namespace wold::capsa {

// The part of the mesh on the plane's positive side, with the edges of its
// longest border loop that are shorter than tinyEdgeLength collapsed (the
// slivers a cut leaves next to vertices close to the plane); other borders
// are left alone. Null when nothing lies on that side. The mesh is only read.
std::shared_ptr<Tessel> cutWithPlane(std::shared_ptr<Tessel> mesh, const Plane3d& plane, double tinyEdgeLength);

}  // namespace wold::capsa
