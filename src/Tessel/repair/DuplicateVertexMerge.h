#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

// Soup welding (MeshUtils::RemoveDuplicateVertices and
// MeshUtils::RemoveDuplicateVerticesWithGrid): positions that coincide become
// one vertex and every corner is renumbered to it. The representative of a
// group is its first vertex in input order; new ids follow the order in which
// representatives are met.
//
// eps 0 (also a negative or NaN eps) compares exactly: +0 and -0 are one
// value, and every NaN equals every other NaN and sorts after all numbers.
// A positive eps merges positions within eps on every axis (a box, not a
// ball); that relation is not transitive, so the grouping depends on the input
// order. Corners outside [0, vertex count) come out as -1 (the mesh build
// skips such faces). The flat forms read size / 3 vertices; at most INT_MAX
// vertices are supported. The exact merge runs on worker threads; its result
// does not depend on their number.
//
// The grid form merges by Euclidean distance (at most eps) against earlier
// representatives in the 27 cells around each vertex of a gridSize^3 grid
// over the bounding box; representatives farther than one cell are not
// searched. A grid size below 1 counts as 1; a box of zero extent puts
// everything into one cell.

// The id map alone: one new id per input position, the representatives'
// positions in `representatives` (emptied first). Same orders as above.
TESSEL_API std::vector<int> duplicateVertexMap(const std::vector<Vector3d>& positions, double eps,
                                               std::vector<Vector3d>& representatives);

// The exact merge of a soup whose face k has the corners 3k, 3k + 1, 3k + 2
// (x, y, z each in `positions`; a trailing partial face is dropped): the
// representatives in `points` and each face's new ids in `faces`, in the
// orders above. The same as the flat RemoveDuplicateVertices with eps 0 on
// corners 0, 1, 2, ..., without the corner array.
void weldSoupExact(const float* positions, size_t corners, std::vector<Vector3d>& points,
                   std::vector<Index<VertId, 3>>& faces);

}  // namespace wold
