#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/Vector3.h"

namespace wold {

// Static toolbox of mesh measures and shortcuts; no state.
class TESSEL_API MeshUtils {
 public:
  MeshUtils() = delete;

  // Squared distance from p to the triangle (a, b, c), never below 0, with the
  // nearest point a + s (b - a) + t (c - a) and its weights (1 - s - t, s, t).
  // A triangle whose corners are collinear is measured over its three edges
  // (first of a-b, b-c, c-a on ties), so the result stays a number.
  static double TrianglePointSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c,
                                             const Vector3d& p, Vector3d& closest, Vector3d& weights);
};

}  // namespace wold
