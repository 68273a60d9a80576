#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// The cubic from node k to node k + 1 has the control points position(k),
// position(k) + tangent(k), position(k + 1) - tangent(k + 1), position(k + 1).
struct CubicBezierNode {
  Vector3d position{};
  Vector3d tangent{};
};

// One node for each of points first .. first + count - 1, with handles of
// half the tension (clamped to [0, 1]) times the lengths of the adjacent
// segments. A list whose first and last points are equal is closed: its ends
// take their neighbours across the seam. Empty for fewer than two points or
// nodes, a range outside the list, or a closed list of fewer than four points.
TESSEL_API std::vector<CubicBezierNode> computeCubicBezierNodes(const std::vector<Vector3d>& points, double tension,
                                                                int first, int count);
TESSEL_API std::vector<CubicBezierNode> computeCubicBezierNodes(const std::vector<Vector3d>& points, double tension);

// Each segment between consecutive nodes of first .. first + count - 1 gives
// its start node and then samples points at t = j / (samples + 1). An open
// result ends with the last node; over the whole list with equal first and
// last nodes the curve is closed and the first node is not repeated. Empty for
// a negative first index or sample count, fewer than two nodes, or a range
// past the end, and when the result would exceed about 64 million points.
TESSEL_API std::vector<Vector3d> computeBezierCurvePoints(const std::vector<CubicBezierNode>& nodes, int samples,
                                                          int first, int count);
TESSEL_API std::vector<Vector3d> computeBezierCurvePoints(const std::vector<CubicBezierNode>& nodes, int samples);

}  // namespace wold
