#pragma once

#include <functional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Plane3.h"
#include "Tessel/math/Segment.h"
#include "Tessel/math/Vector2.h"

namespace wold {
class Tessel;
}

// Zero isolines of a per-vertex value, linearly interpolated along the edges.
// A vertex is negative when its value is below 0; 0 and NaN count as
// non-negative. An edge is crossed when exactly one end is negative and, with a
// region, one of its faces lies in the region.
namespace wold::alg {

using VertValueFn = std::function<double(VertId)>;

// One polyline per isoline, one point per crossed edge. Every point's
// half-edge runs from the negative end to the other with t at the crossing, in
// (0, 1]; walking along a line the negative side is on the left. A closed line
// repeats its first point at the end, an open one runs from rim to rim. Lines
// come out in order of their lowest crossed edge id. The value function is
// called from several threads at once.
TESSEL_API std::vector<std::vector<MeshEdgePoint>> extractIsolines(const Tessel& mesh, const VertValueFn& vertValues,
                                                                   const FaceBitSet* region = nullptr);
// Isolines of values[v] - isoValue; a vertex beyond the vector reads as on the
// line (value 0, non-negative).
TESSEL_API std::vector<std::vector<MeshEdgePoint>> extractIsolines(const Tessel& mesh,
                                                                   const WoldVector<double, VertId>& values,
                                                                   float isoValue, const FaceBitSet* region = nullptr);
// Whether any edge is crossed.
TESSEL_API bool hasAnyIsoline(const Tessel& mesh, const VertValueFn& vertValues, const FaceBitSet* region = nullptr);
TESSEL_API bool hasAnyIsoline(const Tessel& mesh, const WoldVector<double, VertId>& values, float isoValue,
                              const FaceBitSet* region = nullptr);

// True for fewer than two points; otherwise whether each point's left face
// exists and is the right face of the next point (false for a point whose
// half-edge is not in use).
TESSEL_API bool isConsistentlyOriented(const Tessel& mesh, const std::vector<MeshEdgePoint>& path);

// Exported with fixed answers: no effect in this library.
enum class UseAABBTree { No, Yes };
TESSEL_API std::vector<MeshEdgePoint> trackSection(const RegionMesh<FaceTag>& mesh, const MeshFacePoint& start,
                                                   MeshFacePoint& end, const Vector3d& direction, float length);
TESSEL_API tl::expected<std::vector<MeshEdgePoint>, std::string> trackSection(const RegionMesh<FaceTag>& mesh,
                                                                              const MeshFacePoint& start,
                                                                              const MeshFacePoint& end,
                                                                              const Vector3d& planePoint, bool ccw);
TESSEL_API std::vector<std::vector<MeshEdgePoint>> extractPlaneSections(const RegionMesh<FaceTag>& mesh,
                                                                        const Plane3f& plane, UseAABBTree tree);
TESSEL_API std::vector<std::vector<MeshEdgePoint>> extractXYPlaneSections(const RegionMesh<FaceTag>& mesh, float z,
                                                                          UseAABBTree tree);
TESSEL_API bool hasAnyPlaneSection(const RegionMesh<FaceTag>& mesh, const Plane3f& plane, UseAABBTree tree);
TESSEL_API bool hasAnyXYPlaneSection(const RegionMesh<FaceTag>& mesh, float z, UseAABBTree tree);
TESSEL_API std::vector<Segment3d> findTriangleSectionsByXYPlane(const RegionMesh<FaceTag>& mesh, float z,
                                                                std::vector<FaceId>* faces, UseAABBTree tree);
TESSEL_API std::vector<Vector2d> planeSectionToContour2(const Tessel& mesh, const std::vector<MeshEdgePoint>& section,
                                                        const Affine3d& transform);
TESSEL_API std::vector<std::vector<Vector2d>> planeSectionsToContours2(
    const Tessel& mesh, const std::vector<std::vector<MeshEdgePoint>>& sections, const Affine3d& transform);
TESSEL_API std::vector<std::vector<HEdgeId>> findRightBoundary(const Tessel& mesh, const FaceBitSet* region);
TESSEL_API std::vector<std::vector<HEdgeId>> findLeftBoundaryInsideMesh(const Tessel& mesh, const FaceBitSet& region);
TESSEL_API std::vector<std::vector<HEdgeId>> delRegionKeepBd(Tessel& mesh, const FaceBitSet* region);

}  // namespace wold::alg
