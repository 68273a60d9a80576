#pragma once

#include <variant>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/boolean/IntersectionContours.h"
#include "Tessel/boolean/PrecisePredicates.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/paths/OneMeshContour.h"

namespace wold {

class Tessel;

namespace alg {

// One contour per path, in order. Repeated and redundant points are dropped
// (a vertex absorbs the edge points around it; inner points on boundary edges
// go), and every edge point's half-edge is turned so that the contour enters
// its left face from its right face. A path filtered down to fewer than two
// points gives an open contour of what is left.
TESSEL_API std::vector<OneMeshContour> convertSurfacePathsToMeshContours(
    const Tessel& mesh, const std::vector<std::vector<MeshEdgePoint>>& paths);

// The intersection contours as cut contours on a (getMeshAIntersections) or
// on b, in that mesh's own space, with exact crossing points: a crossing of
// the chosen mesh's edge becomes an edge point, any other a face point.
TESSEL_API std::vector<OneMeshContour> getOneMeshIntersectionContours(const Tessel& a, const Tessel& b,
                                                                      const ContinuousContours& contours,
                                                                      bool getMeshAIntersections,
                                                                      const CoordinateConverters& conv,
                                                                      const Affine3d* rigidB2A = nullptr);

// Divides, at its centre, every face in which a contour starts, once per face
// in the order of first appearance, so that the next intersection search
// finds edges there. Contours without points, or not starting inside a face,
// are skipped; a refused division leaves its face as it was. The new faces
// inherit the divided face's entry of faceMap (when given).
TESSEL_API void divideLoneContourFaces(Tessel& mesh, const std::vector<OneMeshContour>& contours,
                                       HashMap<FaceId, FaceId>* faceMap);

}  // namespace alg
}  // namespace wold
