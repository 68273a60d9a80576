#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/math/Id.h"

namespace wold {
class Tessel;
}

// Half-edge tests against an optional face region (null: the whole mesh). A
// face is inside when it exists and, with a region, its bit is set; a missing
// face is never inside. The tests read the edge record unchecked, so their ids
// must lie inside the edge slots; the steps along the rim check their input.
namespace wold::alg {

TESSEL_API bool isLeftInRegion(const Tessel& mesh, HEdgeId h, const FaceBitSet* region);
TESSEL_API bool isInnerEdge(const Tessel& mesh, HEdgeId h, const FaceBitSet* region);
TESSEL_API bool isInnerEdge(const Tessel& mesh, EdgeId e, const FaceBitSet* region);
// At least one of the two faces is inside.
TESSEL_API bool isInnerOrBdEdge(const Tessel& mesh, HEdgeId h, const FaceBitSet* region);
// Exactly one of the two faces is inside.
TESSEL_API bool isBoundaryEdge(const Tessel& mesh, HEdgeId h, const FaceBitSet* region);
// The left face is inside and the right one is not.
TESSEL_API bool isLeftBdEdge(const Tessel& mesh, HEdgeId h, const FaceBitSet* region);

// The next left boundary half-edge after h, turning about h's destination
// across the faces that are not inside (so at a vertex where the region
// touches itself it may enter another fan). -1 for a half-edge not in use and
// when the turn meets no such half-edge within one round of the vertex.
TESSEL_API HEdgeId nextLeftBd(const Tessel& mesh, HEdgeId h, const FaceBitSet* region);
// The left boundary half-edge ending at h's origin, found by the opposite
// turn; -1 as above.
TESSEL_API HEdgeId prevLeftBd(const Tessel& mesh, HEdgeId h, const FaceBitSet* region);

// The cycle on h's left (its face, or its hole) has exactly three half-edges.
TESSEL_API bool isLeftTri(const Tessel& mesh, HEdgeId h);
// The same with each successor taken from `next`; false when a half-edge it
// looks up is missing from the map.
TESSEL_API bool isLeftTri(const Tessel& mesh, HEdgeId h, const HEdgeNextMap& next);

}  // namespace wold::alg
