#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Vector2.h"

namespace wold {
class Tessel;
}

// Straightening of surface paths into locally shortest ones. A path is a
// sequence of edge crossings from a start point to an end point (neither of
// which it contains); entries within 2^-23 of an edge end count as vertices.
namespace wold::alg {

// Each iteration removes crossings that one straight step inside a triangle
// makes unnecessary, replaces passages through vertices by shorter passages
// around them, and then unfolds every run of crossings between two vertices
// into the plane in parallel. Returns the iterations performed (0 when
// maxIter < 1 or when start, end or an entry names a half-edge not in use,
// leaving the path as it was); stops early once an iteration changes
// nothing. Results do not depend on the thread count.
TESSEL_API int reducePath(const Tessel& mesh, const MeshFacePoint& start, std::vector<MeshEdgePoint>& path,
                          const MeshFacePoint& end, int maxIter);

// Whether the path through v between prev and next can drop v. When true the
// replacement crossings (possibly none) are pushed on `pending` so that they
// pop in path order, from prev's side first; when false `pending` is as it
// was. `unfold` and `alt` are scratch space.
TESSEL_API bool bypassVertex(const Tessel& mesh, const MeshFacePoint& next, VertId v, const MeshFacePoint& prev,
                             std::vector<MeshEdgePoint>& pending, std::vector<Vector2d>& unfold,
                             std::vector<MeshEdgePoint>& alt);

// The first half-edge leaving v, in edge-list order, whose midpoint shares a
// triangle with p; -1 when none.
TESSEL_API HEdgeId findFanEdge(const Tessel& mesh, VertId v, const MeshFacePoint& p);
// From findFanEdge, up to two rotation steps (HENextOneRing, respectively
// HEPrevOneRing) while the midpoint still shares a triangle with p: the
// extreme edge at v, in that direction, of the triangles holding p.
TESSEL_API HEdgeId findFanEdgeNext(const Tessel& mesh, VertId v, const MeshFacePoint& p);
TESSEL_API HEdgeId findFanEdgePrev(const Tessel& mesh, VertId v, const MeshFacePoint& p);

}  // namespace wold::alg
