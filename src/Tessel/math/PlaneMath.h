#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Plane3.h"
#include "Tessel/math/Vector2.h"

namespace wold {

// Carries points lying on a plane onto another plane, or flattens them into a
// coordinate plane, by the shortest rotation between the normals. The normals
// are used as stored (unit). A point off the plane keeps its distance from it:
// in the flattened forms that distance is the dropped coordinate.
class TESSEL_API PlaneMath {
 public:
  static std::vector<Vector3d> TransformPointsOnPlaneToPlane(const Plane3d& from, const Plane3d& to,
                                                             const std::vector<Vector3d>& points);
  // Normal turned onto +z; keeps (x, y).
  static std::vector<Vector2d> TransformPointsOnPlaneToXYPlane(const Plane3d& plane, const std::vector<Vector3d>& points);
  // Normal turned onto +x; keeps (y, z).
  static std::vector<Vector2d> TransformPointsOnPlaneToYZPlane(const Plane3d& plane, const std::vector<Vector3d>& points);
  // Normal turned onto +y; keeps (x, z).
  static std::vector<Vector2d> TransformPointsOnPlaneToXZPlane(const Plane3d& plane, const std::vector<Vector3d>& points);
};

}  // namespace wold
