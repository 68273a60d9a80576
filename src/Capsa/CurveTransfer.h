#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Tessel/math/RaycastHitInfo3.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

// Cutting a dental model along a closed curve, and carrying a curve drawn on
// one model over to another model of the same jaw.
namespace wold::capsa {

// The line x = cx, z = cz, parallel to the y axis.
struct VerticalAxis {
  double cx = 0;
  double cz = 0;
};

// Cuts a copy of the mesh along the closed geodesic loop through the points
// and answers the part whose vertex centre lies further along d (the inside
// part on a tie); null when either part is missing (too few points, no
// closed path, a failed cut). The mesh is only read.
std::shared_ptr<Tessel> cutTargetModel(const Tessel& mesh, const std::vector<Vector3d>& curve, const Vector3d& d);

// Carries the closed curve, drawn on another model, onto the study mesh by
// sideways rays across d (below the curve's middle height aimed at the
// study mesh's vertical axis), cleans the carried points of sharp back-turns
// and cuts the study mesh along them as cutTargetModel does. Null without d.
// The mesh is only read (its cached triangle tree may be rebuilt).
std::shared_ptr<Tessel> cutStudyModel(const Tessel& study, const std::vector<Vector3d>& curve, const Vector3d* d);

// The direction of the sideways rays from p with the outward direction m:
// m at or above zMid; below it the level line through p and the axis, the
// way that agrees with m (m again when p lies on the axis).
Vector3d sidewaysRayDirection(const Vector3d& p, const Vector3d& m, double zMid, const VerticalAxis& axis);

// +1 when the closed curve runs counter-clockwise seen from the tip of d,
// else -1 (also for an empty curve).
double curveOrientation(const std::vector<Vector3d>& curve, const Vector3d& d);

// Per point of the closed curve, the unit direction across d that bisects
// its two segments' outward sides (away from the inside of the curve,
// whichever way the curve runs); zero where the segments give none.
std::vector<Vector3d> curveOutwardDirections(const std::vector<Vector3d>& curve, const Vector3d& d);

// True when the ray from p heads toward the axis and the hit lies past it.
bool isHitBeyondAxis(const Vector3d& p, const Vector3d& r, const RaycastHitInfo3d& hit, const VerticalAxis& axis);

// Drops the points where the list turns back against the curve's sense s by
// about 150 degrees or more, measured across d. Lists of fewer than three
// points are left as they are; the first and last points always stay.
void removeCurveReversals(std::vector<Vector3d>& points, const Vector3d& d, double s);

}  // namespace wold::capsa
