#pragma once

#include <functional>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"

namespace wold {
class Tessel;
}

namespace wold::alg {

// Asked for the half-edge M opposite the centre vertex in one face of its
// ring (M's left face holds the centre); true when M's edge is to be flipped.
using FlipEdgeTest = std::function<bool(const Tessel& mesh, HEdgeId m)>;

// Walks the ring of the origin of `start` once (HENextOneRing from start,
// stopping at -1 or back at start), flipping the edge opposite the origin in
// each face while the test asks for it; after a flip the new opposite edge of
// the same face is tested before the walk advances. Boundary spokes and
// refused flips are passed over. At most 10000 steps (flips and advances):
// past that a debug line is logged and the answer is false, leaving the mesh
// as it is. An invalid start is left alone.
TESSEL_API bool flipEdgesIn(Tessel& mesh, HEdgeId start, const FlipEdgeTest& needsFlip);
// The same walk from HalfEdge(v); a vertex without edges is left alone.
TESSEL_API bool flipEdgesIn(Tessel& mesh, VertId v, const FlipEdgeTest& needsFlip);

// M (from b to c) is convex when the far corner e of its right face does not
// lie strictly above the plane of its left face (b, c, a); also when a and e
// are the same vertex.
TESSEL_API bool isLocallyConvex(const Tessel& mesh, HEdgeId m);

}  // namespace wold::alg
