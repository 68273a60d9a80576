/*
 * Wraps a mesh or a curve in a callable that moves a point onto it. The public factories differ
 * only in how they hold the object and in what they give for null; they go through three templates
 * whose lambdas call projectOnMesh or projectOnCurve. Nothing is computed when a target is made:
 * the tree or the curve is consulted at each call, so later edits to the object are seen. Null is
 * handled in the factories, because the lambdas dereference without a check.
 */
#include "Tessel/geometry/ProjectionTarget.h"

#include <cfloat>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/math/Curve3.h"

namespace wold {

namespace {

// The same fallback normal as an empty OrientedProjectionTarget gives; keep the two equal.
const Vector3d kUpNormal(0, 0, 1);

// A tree without triangles answers (DBL_MAX, DBL_MAX, DBL_MAX), which must
// not become a vertex position, so the point stays where it is.
Vector3d projectOnMesh(const Tessel& mesh, const Vector3d& p) {
  // Fetched on each call and not captured, since an edit to the mesh can make an earlier tree
  // stale.
  const WoldAABBTree& tree = mesh.GetAABBTree(true);
  return tree.Triangles().empty() ? p : tree.Project(p);
}

Vector3d projectOnMesh(const Tessel& mesh, const Vector3d& p, Vector3d& normal) {
  const WoldAABBTree& tree = mesh.GetAABBTree(true);
  if (!tree.Triangles().empty()) return tree.Project(p, normal);
  // The normal is written on this path too, so a caller may pass in an uninitialised one.
  normal = kUpNormal;
  return p;
}

Vector3d projectOnCurve(const Curve3& curve, const Vector3d& p) {
  int segment;
  double t;
  // segment and t start uninitialised, so segment is read only after this test passes. The negated
  // comparison also turns away a NaN distance.
  if (!(curve.DistanceSquared(p, segment, t) < DBL_MAX)) return p;
  return curve.GetSegment(segment).NearestPoint(p);
}

// Holder is a plain pointer (the caller keeps the object alive) or a shared
// pointer (the function shares ownership); it must not be null.
template <class Holder>
ProjectionFn meshFunc(Holder mesh) {
  // For a shared pointer the capture holds a reference, and each copy of the function holds
  // another; for a raw pointer the move is a plain copy of the address.
  return [mesh = std::move(mesh)](const Vector3d& p) { return projectOnMesh(*mesh, p); };
}

template <class Holder>
OrientedProjectionFn orientedMeshFunc(Holder mesh) {
  return [mesh = std::move(mesh)](const Vector3d& p, Vector3d& normal) { return projectOnMesh(*mesh, p, normal); };
}

template <class Holder>
ProjectionFn curveFunc(Holder curve) {
  return [curve = std::move(curve)](const Vector3d& p) { return projectOnCurve(*curve, p); };
}

Vector3d unchanged(const Vector3d& p) { return p; }

// Stands in for a null mesh where a bare oriented function is returned.
Vector3d unchangedUp(const Vector3d& p, Vector3d& normal) {
  normal = kUpNormal;
  return p;
}

}  // namespace

ProjectionTarget getMeshProjectionTarget(const Tessel& mesh) { return ProjectionTarget(meshFunc(&mesh)); }
ProjectionTarget getMeshProjectionTarget(const Tessel* mesh) {
  return mesh ? ProjectionTarget(meshFunc(mesh)) : ProjectionTarget();
}
ProjectionTarget getMeshProjectionTarget(std::shared_ptr<const Tessel> mesh) {
  // The null test is evaluated before the move, so it sees the pointer still intact.
  return mesh ? ProjectionTarget(meshFunc(std::move(mesh))) : ProjectionTarget();
}

OrientedProjectionTarget getMeshOrientedProjectionTarget(const Tessel& mesh) {
  return OrientedProjectionTarget(orientedMeshFunc(&mesh));
}
OrientedProjectionTarget getMeshOrientedProjectionTarget(const Tessel* mesh) {
  return mesh ? OrientedProjectionTarget(orientedMeshFunc(mesh)) : OrientedProjectionTarget();
}
OrientedProjectionTarget getMeshOrientedProjectionTarget(std::shared_ptr<const Tessel> mesh) {
  return mesh ? OrientedProjectionTarget(orientedMeshFunc(std::move(mesh))) : OrientedProjectionTarget();
}

ProjectionFn getMeshProjectionFunc(const Tessel& mesh) { return meshFunc(&mesh); }
// Null gives a real function here, not an empty one: calling an empty std::function throws,
// whereas ProjectionTarget checks for that itself.
ProjectionFn getMeshProjectionFunc(const Tessel* mesh) { return mesh ? meshFunc(mesh) : ProjectionFn(unchanged); }
ProjectionFn getMeshProjectionFunc(std::shared_ptr<const Tessel> mesh) {
  return mesh ? meshFunc(std::move(mesh)) : ProjectionFn(unchanged);
}

OrientedProjectionFn getMeshOrientedProjectionFunc(const Tessel& mesh) { return orientedMeshFunc(&mesh); }
OrientedProjectionFn getMeshOrientedProjectionFunc(const Tessel* mesh) {
  return mesh ? orientedMeshFunc(mesh) : OrientedProjectionFn(unchangedUp);
}
OrientedProjectionFn getMeshOrientedProjectionFunc(std::shared_ptr<const Tessel> mesh) {
  return mesh ? orientedMeshFunc(std::move(mesh)) : OrientedProjectionFn(unchangedUp);
}

// Only the address is kept, so the curve must outlive the target and its copies.
ProjectionTarget getCurveProjectionTarget(const Curve3& curve) { return ProjectionTarget(curveFunc(&curve)); }
ProjectionTarget getCurveProjectionTarget(const Curve3* curve) {
  return curve ? ProjectionTarget(curveFunc(curve)) : ProjectionTarget();
}
ProjectionTarget getCurveProjectionTarget(std::shared_ptr<const Curve3> curve) {
  return curve ? ProjectionTarget(curveFunc(std::move(curve))) : ProjectionTarget();
}

}  // namespace wold
