#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Curve3;
class Tessel;

using ProjectionFn = std::function<Vector3d(const Vector3d&)>;
// Also writes the surface normal at the projected point.
using OrientedProjectionFn = std::function<Vector3d(const Vector3d&, Vector3d&)>;

// Moves a point onto a surface or curve. A value type: a copy copies the
// function and whatever it holds.
class TESSEL_API ProjectionTarget {
 public:
  ProjectionTarget() = default;
  explicit ProjectionTarget(ProjectionFn fn) : fn_(std::move(fn)) {}

  // The point unchanged when the target is empty.
  Vector3d Project(const Vector3d& p) const { return fn_ ? fn_(p) : p; }

 private:
  ProjectionFn fn_;
};

class TESSEL_API OrientedProjectionTarget {
 public:
  OrientedProjectionTarget() = default;
  explicit OrientedProjectionTarget(OrientedProjectionFn fn) : fn_(std::move(fn)) {}

  // When the target is empty: the point unchanged and the normal (0, 0, 1).
  Vector3d Project(const Vector3d& p, Vector3d& normal) const {
    if (fn_) return fn_(p, normal);
    normal = Vector3d(0, 0, 1);
    return p;
  }

 private:
  OrientedProjectionFn fn_;
};

// Projection onto a mesh's triangles through its cached triangle tree, which
// each call refreshes when the mesh has been edited since the tree was built
// (so calls from several threads are safe only while the tree is current).
// A mesh without faces leaves the point where it is (normal (0, 0, 1)).
// From a reference or a raw pointer the target keeps the address and the
// caller keeps the mesh alive; from a shared pointer it shares ownership. A
// null or empty pointer gives an empty target, or a function that leaves the
// point where it is.
TESSEL_API ProjectionTarget getMeshProjectionTarget(const Tessel& mesh);
TESSEL_API ProjectionTarget getMeshProjectionTarget(const Tessel* mesh);
TESSEL_API ProjectionTarget getMeshProjectionTarget(std::shared_ptr<const Tessel> mesh);

TESSEL_API OrientedProjectionTarget getMeshOrientedProjectionTarget(const Tessel& mesh);
TESSEL_API OrientedProjectionTarget getMeshOrientedProjectionTarget(const Tessel* mesh);
TESSEL_API OrientedProjectionTarget getMeshOrientedProjectionTarget(std::shared_ptr<const Tessel> mesh);

TESSEL_API ProjectionFn getMeshProjectionFunc(const Tessel& mesh);
TESSEL_API ProjectionFn getMeshProjectionFunc(const Tessel* mesh);
TESSEL_API ProjectionFn getMeshProjectionFunc(std::shared_ptr<const Tessel> mesh);

TESSEL_API OrientedProjectionFn getMeshOrientedProjectionFunc(const Tessel& mesh);
TESSEL_API OrientedProjectionFn getMeshOrientedProjectionFunc(const Tessel* mesh);
TESSEL_API OrientedProjectionFn getMeshOrientedProjectionFunc(std::shared_ptr<const Tessel> mesh);

// Projection onto the curve's segments as they are at each call: the nearest
// point of the first nearest segment; a curve without segments leaves the
// point where it is. Ownership as for the mesh targets.
TESSEL_API ProjectionTarget getCurveProjectionTarget(const Curve3& curve);
TESSEL_API ProjectionTarget getCurveProjectionTarget(const Curve3* curve);
TESSEL_API ProjectionTarget getCurveProjectionTarget(std::shared_ptr<const Curve3> curve);

}  // namespace wold
