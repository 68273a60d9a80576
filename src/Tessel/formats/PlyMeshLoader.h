#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "Tessel/TesselApi.h"
#include "Tessel/formats/PlyParser.h"
#include "Tessel/repair/TriangleSoup.h"

// PLY files as triangle soups: x, y, z of the element "vertex" become float
// positions and the list "vertex_indices" of the element "face" becomes
// triangles (quadrilaterals by a fixed split, larger polygons by ear
// clipping). Everything else is skipped.
namespace wold {

// Nothing for an unopenable file, a malformed one, a missing element or
// property, and for a corner outside the vertices.
// On failure `why`, when given, receives the reason and where (header line,
// element and row).
TESSEL_API std::optional<TriangleSoup> readPlyFile(const std::filesystem::path& path, std::string* why);
inline std::optional<TriangleSoup> readPlyFile(const std::filesystem::path& path) { return readPlyFile(path, nullptr); }
TESSEL_API std::optional<TriangleSoup> readPly(std::istream& in, std::string* why = nullptr);

// Triangles of every row of the current (loaded) face element into
// `destination`, rows in order; `written` receives the triangle count.
TESSEL_API bool copyFacesAsTriangles(const PlyParser& parser, uint32_t propertyIndex, const float* positions,
                                     size_t vertexCount, int* destination, size_t& written);

// A row of n corners: n < 3 none; a triangle as it is; a quadrilateral
// (a, b, c, d) as (a, b, d), (c, d, b); a larger polygon (none when a corner
// lies outside the vertices) by ear clipping in its own plane, smallest
// convex angle first, ties to the corner met first from the current one;
// reflex corners are clipped only when no convex one is left. Returns the
// number of triangles written (n - 2 or 0).
TESSEL_API size_t triangulatePolygon(size_t n, const float* positions, size_t vertexCount, const int* ids,
                                     int* destination);

}  // namespace wold
