#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/paths/OneMeshContour.h"
#include "Tessel/paths/SurfacePaths.h"

namespace wold {

class Tessel;

namespace alg {

// The surface path from the first point to the second; the two ints are the
// points' positions in the caller's list.
using MeshTriPointsPathFn = std::function<tl::expected<std::vector<MeshEdgePoint>, std::string>(
    const MeshFacePoint& start, const MeshFacePoint& end, int startIndex, int endIndex)>;

struct SearchPathSettings {
  GeodesicPathApprox approx = GeodesicPathApprox::FastMarching;
  int32_t reduceIterations = 100;
};

// A cut contour through the picked points, consecutive points joined by the
// path function (null: straightened fast-marching geodesics); the list is
// closed when its last point repeats its first (same half-edge and weights).
// Each picked point becomes a face, edge or vertex record oriented against
// its neighbours on the contour, or is left out where the contour passes it
// anyway. Fewer than two points (four when closed) give an empty open
// contour. pivots, when given, receive per input point its index in the
// contour, or -1 when it was left out. Fails with the path function's text,
// or when a point is not on a live edge of the mesh or lies inside a face
// that neither neighbour on the contour touches.
TESSEL_API tl::expected<OneMeshContour, std::string> convertMeshTriPointsToMeshContour(
    const Tessel& mesh, const std::vector<MeshFacePoint>& points, MeshTriPointsPathFn pathFn,
    std::vector<int>* pivots = nullptr);
// Joined by computeGeodesicPath with the settings' approximation and
// straightening iterations.
TESSEL_API tl::expected<OneMeshContour, std::string> convertMeshTriPointsToMeshContour(
    const Tessel& mesh, const std::vector<MeshFacePoint>& points, SearchPathSettings settings,
    std::vector<int>* pivots = nullptr);

// The same for points in space: each is projected onto the nearest triangle
// of the mesh and the contour is built through the projections with the
// default paths. Closed when the first and last points are equal.
TESSEL_API tl::expected<OneMeshContour, std::string> convertSplinePointsToSurfaceSplitPoints(
    const Tessel& mesh, const std::vector<Vector3d>& points, std::vector<int>* pivots = nullptr);

}  // namespace alg
}  // namespace wold
