#pragma once

#include <array>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "Tessel/math/Vector2.h"

namespace wold::glyphs {

using Polygon2 = std::vector<Vector2<double>>;
using Triangle2 = std::array<Vector2<double>, 3>;

// Constrained Delaunay triangulation of the region inside `outline` and
// outside every hole. Triangles run counter-clockwise and use the input
// points unchanged (bit for bit), so caps meet walls built from the same
// points. Fails with a text when constraints cross, a point is not finite or
// the outline has fewer than three points.
tl::expected<std::vector<Triangle2>, std::string> triangulatePolygon(const Polygon2& outline,
                                                                    const std::vector<Polygon2>& holes);

}  // namespace wold::glyphs
