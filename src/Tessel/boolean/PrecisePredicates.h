#pragma once

#include <array>
#include <functional>
#include <optional>

#include "Tessel/TesselApi.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Vector3.h"

// Exact predicates on a 32-bit integer grid shared by two meshes. Every sign
// test is exact; a zero determinant is broken by a symbolic perturbation
// ordered by vertex id, so no test answers "on the plane".
namespace wold {

__extension__ typedef __int128 Int128;

namespace alg {

// Maps between a box and the grid: the box's largest side spans
// 0.99 (2^31 - 1) grid units around its centre. Copies are independent.
struct CoordinateConverters {
  std::function<Vector3i(const Vector3d&)> toInt;
  std::function<Vector3d(const Vector3i&)> toFloat;
};

// Grid vertex of a predicate; the id orders the perturbation, so distinct
// points of one call need distinct ids.
struct PreciseVertex {
  int id = -1;
  Vector3i pt;
};

struct SegmentCrossing {
  bool crosses = false;
  bool startBehind = false;  // orientation of the segment's first end, set either way
};

// The grid coordinate range that keeps every difference and product exact.
inline constexpr double kGridSpan = 2126008810.53;  // 0.99 (2^31 - 1)

// True when the box has a positive, finite largest side. Converters of a
// box without it map every point to the grid origin and the grid origin to
// the box centre (the origin for an empty box), instead of dividing by zero.
TESSEL_API bool hasGridExtent(const Box3d& box);

// (p - centre) factor truncated toward zero per axis; NaN reads as 0 and
// points far outside the box clamp to the int range.
TESSEL_API std::function<Vector3i(const Vector3d&)> getToIntConverter(const Box3d& box);
TESSEL_API std::function<Vector3d(const Vector3i&)> getToFloatConverter(const Box3d& box);
// The converters of the union box of both whole meshes (regions play no
// part), b's vertices mapped by rigidB2A when given.
TESSEL_API CoordinateConverters getCoordinateConverters(const RegionMesh<FaceTag>& a, const RegionMesh<FaceTag>& b,
                                                        const Affine3d* rigidB2A = nullptr);

// True when p[3] lies on the negative side of the plane through p[0], p[1],
// p[2] (opposite the normal (p1 - p0) x (p2 - p0)); swapping two inputs
// always flips the answer.
TESSEL_API bool preciseOrient(const std::array<PreciseVertex, 4>& p);
// Whether segment p[3]-p[4] passes through triangle p[0], p[1], p[2].
TESSEL_API SegmentCrossing preciseTriangleSegmentCrossing(const std::array<PreciseVertex, 5>& p);
// Where segment de crosses segment ab, both lying in one plane.
TESSEL_API std::optional<Vector3i> preciseCoplanarSegmentsCrossing(const Vector3i& a, const Vector3i& b,
                                                                   const Vector3i& d, const Vector3i& e);
// Where segment de meets the plane of triangle abc, computed on the grid of
// conv; a segment lying in the plane gives the mean of its crossings with the
// triangle's edges, or its midpoint when it misses them. Empty converters
// give the midpoint too.
TESSEL_API Vector3d findTriangleSegmentCrossingPoint(const Vector3d& a, const Vector3d& b, const Vector3d& c,
                                                     const Vector3d& d, const Vector3d& e, CoordinateConverters conv);

}  // namespace alg
}  // namespace wold
