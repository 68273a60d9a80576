/*
 * Clips a line's parameter interval by moving the origin into the box's centred frame and calling
 * clip for both faces of each axis, which narrows t0 and t1 in place.
 */
#include "Tessel/math/ClipLineAgainstBox.h"

namespace wold {

namespace {

constexpr double kClipTolerance = 1e-8;

// One slab face: keeps the part of [t0, t1] where denom * t >= numer.
bool clip(double denom, double numer, double& t0, double& t1) {
  if (denom > 0) {
    if (numer - denom * t1 > kClipTolerance) return false;
    if (numer > denom * t0) t0 = numer / denom;
    return true;
  }
  if (denom < 0) {
    if (numer - denom * t0 > kClipTolerance) return false;
    if (numer > denom * t1) t1 = numer / denom;
    return true;
  }
  // The line runs parallel to the face, so t cannot matter: it is either wholly inside or
  // rejected, without tolerance.
  return !(numer > 0);
}

}  // namespace

bool ClipLineAgainstBox(double& t0, double& t1, const Vector3d& origin, const Vector3d& direction, const Box3d& box,
                        int& count, Vector3d& point0, Vector3d& point1, IntersectionType& type) {
  const Vector3d c = (box.min + box.max) * 0.5, h = (box.max - box.min) * 0.5, o = origin - c;
  for (int k = 0; k < 3; ++k) {
    // For a box from 0 to 2, origin -1 and direction 1, the calls give t >= 1 and t <= 3.
    if (!clip(direction[k], -o[k] - h[k], t0, t1) || !clip(-direction[k], o[k] - h[k], t0, t1)) {
      count = 0;
      type = IntersectionType::Empty;
      return false;
    }
  }
  point0 = origin + t0 * direction;
  // The tolerance can leave t1 slightly below t0; that also counts as a single point, taken at t0.
  if (t1 > t0) {
    type = IntersectionType::Segment;
    count = 2;
    point1 = origin + t1 * direction;
  } else {
    type = IntersectionType::Point;
    count = 1;
  }
  return true;
}

}  // namespace wold
