#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/math/Id.h"

namespace wold {

class Tessel;

// A closed chain of half-edges, each starting where the previous one ends;
// the first is not repeated at the end.
using BoundaryLoop = std::vector<HEdgeId>;
using BoundaryLoops = std::vector<BoundaryLoop>;

// The rim through h's edge, which must have exactly one face. With `inner`
// the half-edges with the face on their left, in the direction that keeps
// the faces on the left; otherwise their twins, walked the opposite way.
// Empty for any other half-edge and when the walk fails (a vertex with more
// than two fans, or more steps than the mesh has half-edges).
TESSEL_API BoundaryLoop findBounaryLoop(const Tessel& mesh, HEdgeId h, bool inner);
// The region rim through h's edge, with the region on the left of every
// half-edge whatever `inner` says. Empty when h's edge does not border the
// region or the walk fails. Where the region touches itself at a vertex the
// loop stays in the fan it arrived in.
TESSEL_API BoundaryLoop findBounaryLoop(const Tessel& mesh, HEdgeId h, const FaceBitSet& region, bool inner);

// Every rim that closes, longest first; loops of equal length keep the order
// of their lowest starting edge id. Rims whose walk fails are left out.
TESSEL_API BoundaryLoops findBounaryLoops(const Tessel& mesh, bool inner);
TESSEL_API BoundaryLoops findBounaryLoops(const Tessel& mesh, const FaceBitSet& region, bool inner);

}  // namespace wold
