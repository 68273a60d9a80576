#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Iterator.h"
#include "Tessel/math/Ray3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Curve3;

// Operations on point lists read as open or closed polylines with the segment
// and neighbour conventions of Curve3. Indices are not checked.
class TESSEL_API CurveUtils {
 public:
  // Normalised central difference (one-sided at the ends of an open list);
  // zero for repeated points and for a list of fewer than two points.
  static Vector3d GetTangent(const std::vector<Vector3d>& points, int i, bool closed);
  // 0 for fewer than two points.
  static double ArcLength(const std::vector<Vector3d>& points, bool closed);
  // Sums the steps between consecutive values; never closes the loop.
  static double ArcLength(Iterator<Vector3d> points);
  // First of equally near points; -1 for an empty curve.
  static int FindNearestIndex(const Curve3& curve, Vector3d point);
  // Whether the ray meets the sphere around some segment (its half length plus
  // radius); distance receives the smallest distance from the ray origin to
  // the entry into such a sphere (0 from inside), or DBL_MAX. A radius of 0
  // never hits.
  static bool FindClosestRayIntersection(const Curve3& curve, double radius, const Ray3d& ray, double& distance);
  // Moves each point of [start, end) (closed) or [start, end] (open) towards
  // the mean of its neighbours by alpha, iterations times, in place and in
  // order, so a point sees the new position of the one before it. The ends of
  // an open list never move.
  static void InPlaceSmooth(std::vector<Vector3d>& points, int start, int end, double alpha, int iterations,
                            bool closed);
  static void InPlaceSmooth(std::vector<Vector3d>& points, double alpha, int iterations, bool closed);
};

}  // namespace wold
