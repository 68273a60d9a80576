#pragma once

#include <cfloat>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/TriangleTreeNodes.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Ray3.h"
#include "Tessel/math/RaycastHitInfo3.h"

namespace wold {

// The queries both triangle trees answer alike, over the nodes and the
// triangle source of the tree `Tree` (WoldAABBTree or MeshAABBTree). They
// report face and vertex ids and only read, so many threads may query one
// tree at once (the filter is then called concurrently). Distance bounds are
// exclusive; a maximum of DBL_MAX or more (or NaN) means none, except that
// RaycastHit and FindAllHitTriangles stop at the ray parameter FLT_MAX, and a
// negative maximum distance acts as its absolute value.
template <class Tree>
class TESSEL_API TriangleBoxTree : public TriangleTreeNodes {
 public:
  FaceId FindNearestTriangle(const Vector3d& p, double maxDist = DBL_MAX) const;
  // distSqr: the squared distance found, else the starting bound.
  FaceId FindNearestTriangleWithDistSqr(const Vector3d& p, double& distSqr, double maxDist = DBL_MAX) const;
  VertId FindNearestVertex(const Vector3d& p, double maxDist = DBL_MAX) const;
  FaceId FindNearestHitTriangle(const Ray3d& ray, double maxDist = DBL_MAX) const;
  // The direction need not be unit; on a miss hit is left untouched.
  bool RaycastHit(const Ray3d& ray, RaycastHitInfo3d& hit, double maxDist = DBL_MAX) const;
  bool RaycastHit(const Vector3d& origin, const Vector3d& direction, RaycastHitInfo3d& hit,
                  double maxDist = DBL_MAX) const;
  // Appends in tree order; returns how many were appended.
  int FindAllHitTriangles(const Ray3d& ray, std::vector<FaceId>& hits, double maxDist = DBL_MAX) const;
  int FindAllHitTriangles(const Ray3d& ray, double maxDist = DBL_MAX) const;
  // An odd number of triangles along a fixed direction. A ray through a
  // shared edge or corner counts each triangle there, so a point whose ray
  // grazes the mesh can be misjudged.
  bool IsInside(const Vector3d& p) const;
  // Append, then sort the whole list and drop repeats; return its length.
  int FindTrianglesWithDistSqr(const Vector3d& p, double distSqr, std::vector<FaceId>& faces) const;
  int FindVeticesWithDistSqr(const Vector3d& p, double distSqr, std::vector<VertId>& verts) const;
  // Crossing points and segments of every intersecting triangle pair, other's
  // triangles mapped by transform (none when empty); a coplanar overlap is
  // listed by the edges of its polygon.
  IntersectionsQueryResult FindAllIntersections(const Tree& other, const PointTransform& transform) const;

 protected:
  TriangleBoxTree() = default;
  // The pair of items (this tree's, other's) whose triangles are nearest
  // below the squared bound, which ends as their squared distance; -1 for
  // none.
  void nearestItems(const Tree& other, const PointTransform& transform, double& bound, int& mine,
                    int& theirs) const;
  // The nearest item within no bound with its closest point and weights; -1
  // without triangles (outputs untouched then).
  int projectItem(const Vector3d& p, Vector3d& closest, Vector3d& weights) const;

 private:
  const Tree& self() const noexcept { return static_cast<const Tree&>(*this); }
};

}  // namespace wold
