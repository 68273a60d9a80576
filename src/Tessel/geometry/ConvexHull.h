#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Vector3.h"

namespace wold::alg {

// The convex hull of the selected points as a new closed mesh with outward
// (counter-clockwise) faces, grown one farthest outside point at a time.
// Vertices are numbered in insertion order: 0 is the lexicographically
// smallest point, 1 the point farthest from it. No tolerances: coplanar,
// collinear or repeated points are no error but give a degenerate hull.
// Fewer than three usable ids give an empty mesh; selected ids past the end
// of `positions` are ignored.
TESSEL_API Tessel makeConvexHull(const WoldVector<Vector3d, VertId>& positions, const VertBitSet& selected);
// The hull of the mesh's vertices that are face corners.
TESSEL_API Tessel makeConvexHull(const Tessel& mesh);

}  // namespace wold::alg
