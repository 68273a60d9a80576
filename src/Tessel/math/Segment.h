#pragma once

#include "Tessel/math/Vector2.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// centre + s * direction for s in [-extent, extent]. Built from two equal end
// points the direction is zero, which the intersection queries reject.
struct Segment3d {
  Vector3d center{};
  Vector3d direction{};
  double extent = 0;

  Segment3d() = default;
  Segment3d(const Vector3d& p0, const Vector3d& p1)
      : center((p0 + p1) / 2.0), direction(p1 - p0), extent(direction.length() / 2) {
    direction.normalize();
  }

  Vector3d endPoint0() const { return center - extent * direction; }
  Vector3d endPoint1() const { return center + extent * direction; }

  Vector3d NearestPoint(const Vector3d& q) const {
    const double t = dot(q - center, direction);
    if (t >= extent) return center + extent * direction;
    if (t <= -extent) return center - extent * direction;
    return center + t * direction;
  }
};

struct Segment2d {
  Vector2d center{};
  Vector2d direction{};
  double extent = 0;

  Segment2d() = default;
  Segment2d(const Vector2d& p0, const Vector2d& p1)
      : center((p0 + p1) / 2.0), direction(p1 - p0), extent(direction.length() / 2) {
    direction.normalize();
  }

  Vector2d endPoint0() const { return center - extent * direction; }
  Vector2d endPoint1() const { return center + extent * direction; }
};

}  // namespace wold
