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

}  // namespace wold::alg
