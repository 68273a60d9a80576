#pragma once

#include <array>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/repair/AlgFillHole.h"

// Holes whose rim projects onto a plane without crossing itself: the fill is
// a triangulation of the projected rim polygon, so no two new faces overlap
// however long or non-convex the rim is.
namespace wold::alg {

// Constrained Delaunay triangulation of a simple polygon (either winding) by
// ear clipping and edge flips; index triples into `polygon`, counter-clockwise
// for a counter-clockwise polygon. Empty when the polygon has fewer than three
// points, a point that is not finite, two equal points, crossing or
// overlapping edges, or no area.
TESSEL_API std::vector<std::array<int, 3>> triangulateSimplePolygon(const std::vector<Vector2d>& polygon);

// No two edges of the closed polygon meet, touching included, except
// neighbours at their shared point (so no repeated point, no edge folding
// back over the one before it).
TESSEL_API bool isSimplePolygon(const std::vector<Vector2d>& polygon);

// The rim's points within `relTolerance` of the rim's size from the plane of
// its area vector (through the rim's mean).
TESSEL_API bool isPlanarRim(const Tessel& mesh, const std::vector<HEdgeId>& rim, double relTolerance = 1e-7);

// The rim projected along its area vector turns the same way at every corner
// (straight corners allowed).
TESSEL_API bool isConvexRim(const Tessel& mesh, const std::vector<HEdgeId>& rim);

// Some triangle of a full plan (n - 2 triangles) turns against the rim when
// projected along the rim's area vector, so new faces overlap; true also for
// a plan that is not a full triangulation.
TESSEL_API bool planFoldsInProjection(const Tessel& mesh, const std::vector<HEdgeId>& rim, const HoleFillPlan& plan);

// A plan whose triangles are those of the rim projected along its area
// vector; false, `plan` untouched, when the projection is not a simple
// polygon or a diagonal would repeat an edge of the mesh. Reads only.
TESSEL_API bool getProjectedHoleFillPlan(const Tessel& mesh, const std::vector<HEdgeId>& rim, HoleFillPlan& plan);

}  // namespace wold::alg
