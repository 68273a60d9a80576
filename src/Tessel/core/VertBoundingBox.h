#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/core/Tessel.h"

namespace wold {

// Box of the positions of the vertex slots in [first, last) that are in
// `verts` (every slot when null; ids at or beyond its size are outside),
// each mapped by `transform` when given, computed as one parallel reduction. NaN coordinates change nothing; without
// any vertex the result is the empty box.
TESSEL_API Box3d computeVertBoundingBox(const Tessel& mesh, VertId first, VertId last, const VertBitSet* verts = nullptr,
                                        const Affine3d* transform = nullptr);

}  // namespace wold
