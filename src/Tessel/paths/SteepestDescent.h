#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

// Walking downhill over a per-vertex distance field (DBL_MAX = unreached),
// linearly interpolated over edges and faces, from a start point toward the
// field's source. Every rule compares squared slopes.
namespace wold::alg {

// The vector G in the plane of e1 and e2 with G . e1 = d1 and G . e2 = d2;
// (0, 0, 0) when e1 and e2 are parallel or zero.
TESSEL_API Vector3d linearGradient(const Vector3d& e1, const Vector3d& e2, double d1, double d2);
// Whether n, taken across the edge p0 p1, points toward p2.
TESSEL_API bool pointsIntoTriangle(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2, const Vector3d& n);
// With a and b relative to a point on a line of unit direction n: the
// parameter t at which that line meets the line through a and b
// (a + t (b - a)); false when the segment is parallel to n or degenerate.
TESSEL_API bool lineCrossingOnSegment(const Vector3d& a, const Vector3d& b, const Vector3d& n, double& t);

// One downhill step from a vertex, an edge point or a face point: the next
// edge crossing or vertex (as an edge point at t = 0 of a half-edge leaving
// it), invalid when nothing leads downhill.
TESSEL_API MeshEdgePoint descendFromVertex(const Tessel& mesh, const std::vector<double>& distances, VertId v);
TESSEL_API MeshEdgePoint descendFromEdgePoint(const Tessel& mesh, const std::vector<double>& distances,
                                              const MeshEdgePoint& e);
TESSEL_API MeshEdgePoint descendFromFacePoint(const Tessel& mesh, const std::vector<double>& distances,
                                              const MeshFacePoint& f);

// The crossings of the downhill walk from start until it shares a triangle
// with end; the walk so far when it gets stuck, empty when it takes more steps
// than the mesh has faces or cannot leave start. The field must have one
// value per vertex slot.
TESSEL_API std::vector<MeshEdgePoint> traceDescentPath(const Tessel& mesh, const std::vector<double>& distances,
                                                       const MeshFacePoint& start, const MeshFacePoint& end);

}  // namespace wold::alg
