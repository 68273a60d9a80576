#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "Tessel/math/Vector2.h"

namespace wold::alg {

// The constrained Delaunay triangulation of the points with the constraint
// edges (pairs of point indices), keeping only the triangles enclosed by
// constraints; each triangle lists point indices counter-clockwise. Exact
// predicates. Two points at one position and constraints that cross are
// errors, never merged or split; so is a constraint from a point to itself.
// A constraint listed twice counts once.
tl::expected<std::vector<std::array<int, 3>>, std::string> triangulateConstrained(
    const std::vector<Vector2d>& points, const std::vector<std::pair<int, int>>& constraints);

// The same for the pieces of one triangle whose sides are the point chains
// `sides` (side k runs from corner k to corner k + 1, both included). When
// the constraints inside are chords (paths through inner points, each inner
// point on two constraints, from one side point to another) whose ends do not
// interleave along the sides, the pieces are found from that order alone and
// each is tiled on its own, so points that land on one another or fold over
// by rounding still give a sound tiling with the face's orientation. Other
// constraint layouts, and chords that interleave (a real crossing), go to the
// triangulation of the whole, whose error is answered.
tl::expected<std::vector<std::array<int, 3>>, std::string> triangulateFacePieces(
    const std::vector<Vector2d>& points, const std::vector<std::pair<int, int>>& constraints,
    const std::array<std::vector<int>, 3>& sides);

}  // namespace wold::alg
