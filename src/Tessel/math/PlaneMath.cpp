/*
 * Moves points between planes with one rigid transform built per call and applied to each point in
 * input order. The transform shifts the source plane to the origin, turns its normal onto the
 * target direction and, for a plane target, shifts out along the target normal. It depends on the
 * planes alone, so separate calls with the same planes give matching coordinates.
 */
#include "Tessel/math/PlaneMath.h"

#include "Tessel/math/Matrix4.h"
#include "Tessel/math/Quaternion.h"

namespace wold {

namespace {

// With a unit normal, d * normal is the plane's point nearest the origin; this shift brings it to
// the origin.
Matrix4d toOrigin(const Plane3d& plane) { return Matrix4d::translation(-plane.d * plane.normal); }

Matrix4d turning(const Vector3d& from, const Vector3d& to) {
  return Quaterniond::rotationBetween(from, to).toMatrix4();
}

template <int I, int J>
std::vector<Vector2d> flatten(const Plane3d& plane, const Vector3d& axis, const std::vector<Vector3d>& points) {
  // The right-hand factor acts first; turning before the shift would leave the plane off the
  // origin.
  const Matrix4d m = turning(plane.normal, axis) * toOrigin(plane);
  std::vector<Vector2d> out;
  out.reserve(points.size());
  for (const Vector3d& p : points) {
    const Vector3d q = m(p);
    out.emplace_back(q[I], q[J]);
  }
  return out;
}

}  // namespace

std::vector<Vector3d> PlaneMath::TransformPointsOnPlaneToPlane(const Plane3d& from, const Plane3d& to,
                                                               const std::vector<Vector3d>& points) {
  const Matrix4d m = Matrix4d::translation(to.d * to.normal) * turning(from.normal, to.normal) * toOrigin(from);
  std::vector<Vector3d> out;
  out.reserve(points.size());
  for (const Vector3d& p : points) out.push_back(m(p));
  return out;
}

std::vector<Vector2d> PlaneMath::TransformPointsOnPlaneToXYPlane(const Plane3d& plane,
                                                                 const std::vector<Vector3d>& points) {
  return flatten<0, 1>(plane, {0, 0, 1}, points);
}

std::vector<Vector2d> PlaneMath::TransformPointsOnPlaneToYZPlane(const Plane3d& plane,
                                                                 const std::vector<Vector3d>& points) {
  return flatten<1, 2>(plane, {1, 0, 0}, points);
}

std::vector<Vector2d> PlaneMath::TransformPointsOnPlaneToXZPlane(const Plane3d& plane,
                                                                 const std::vector<Vector3d>& points) {
  // Since x cross z is -y, a loop counter-clockwise as seen from the normal's side comes out
  // clockwise in (x, z).
  return flatten<0, 2>(plane, {0, 1, 0}, points);
}

}  // namespace wold
