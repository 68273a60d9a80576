#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

// Paths over the surface between two surface points, as sequences of edge
// crossings from the start toward the end (the two points themselves are not
// part of a path). All of them read the mesh only and run on the calling
// thread, except the parallel straightening inside reducePath.
namespace wold::alg {

enum class PathError : int {
  NoPath = 0,
  InvalidDirection = 1,
  DegenerateFace = 2,
  DegenerateEdge = 3,
  NoExitIntersection = 4,
  Internal = 5,
};

// The fixed texts of the codes; any other value gets the unknown-error text.
TESSEL_API std::string toString(PathError error);

// First approximation of a path: 0 a bidirectional vertex search, 1 a vertex
// search from end directed at start (also every value other than 0 and 2),
// 2 fast marching.
enum class GeodesicPathApprox : uint8_t { DijkstraBiDir = 0, DijkstraAStar = 1, FastMarching = 2 };

using SurfacePathResult = tl::expected<std::vector<MeshEdgePoint>, PathError>;

// A start or end whose half-edge is negative or not in use fails with
// PathError::Internal in every join function.
TESSEL_API SurfacePathResult computeGeodesicPathApprox(const Tessel& mesh, const MeshFacePoint& start,
                                                       const MeshFacePoint& end, GeodesicPathApprox approx);
// The approximation straightened by reducePath.
TESSEL_API SurfacePathResult computeGeodesicPath(const Tessel& mesh, const MeshFacePoint& start,
                                                 const MeshFacePoint& end,
                                                 GeodesicPathApprox approx = GeodesicPathApprox::DijkstraBiDir,
                                                 int maxGeodesicIters = 100);
// Fast marching straightened; outSurfaceDistances is left as it was.
TESSEL_API SurfacePathResult computeSurfacePath(const Tessel& mesh, const MeshFacePoint& start,
                                                const MeshFacePoint& end, int maxGeodesicIters = 5,
                                                std::vector<double>* outSurfaceDistances = nullptr);
// Descends a distance field grown from end toward start; the field is handed
// out through outSurfaceDistances (may be null) on success.
TESSEL_API SurfacePathResult computeFastMarchingPath(const Tessel& mesh, const MeshFacePoint& start,
                                                     const MeshFacePoint& end,
                                                     std::vector<double>* outSurfaceDistances = nullptr);
// Walks straight from start along direction (projected into the start face)
// for `length`, turning the direction over every edge as if the two faces
// were unfolded flat. `end` is written only when the walk ends inside a face;
// at a boundary edge the walk stops with the crossings so far, and so does a
// walk that has crossed 16 times as many edges as the mesh has faces (with a
// warning). No partial path on failure.
TESSEL_API SurfacePathResult computeGeodsicShootingPath(const Tessel& mesh, const MeshFacePoint& start,
                                                        MeshFacePoint& end, Vector3d direction, double length);

}  // namespace wold::alg
