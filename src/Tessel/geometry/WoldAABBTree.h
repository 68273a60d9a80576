#pragma once

#include <cfloat>
#include <functional>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Id.h"
#include "Tessel/geometry/Ray3.h"
#include "Tessel/geometry/RaycastHitInfo3.h"
#include "Tessel/geometry/Triangle3.h"
#include "Tessel/geometry/TriangleTreeNodes.h"

namespace wold {

class Tessel;

// A box tree over its own copy of a set of triangles: a snapshot that later
// edits of the source mesh do not reach. Queries report the face ids and
// vertex ids of the records, never record indices, and only read, so many
// threads may query one tree at once (the filter is then called
// concurrently). Distance bounds are exclusive; a maximum of DBL_MAX or more
// (or NaN) means none, except that RaycastHit and FindAllHitTriangles stop at
// the ray parameter FLT_MAX.
class TESSEL_API WoldAABBTree : public TriangleTreeNodes {
 public:
  struct TriangleRecord {
    Triangle3d corners;
    Index<VertId, 3> verts;
    FaceId face;
  };

  // sorted: split at the median of the sorted centroids; otherwise at the
  // midpoint of their range (what the mesh's cached tree uses).
  WoldAABBTree(const Tessel& mesh, bool sorted);
  // Record i gets face id i and vertex ids 3i, 3i + 1, 3i + 2.
  WoldAABBTree(const std::vector<Triangle3d>& triangles, bool sorted);

  // Rebuild from the valid faces in increasing id order; the filter stays.
  void BuildTree(const Tessel& mesh, bool sorted);
  void BuildTree(const std::vector<Triangle3d>& triangles, bool sorted);

  const std::vector<TriangleRecord>& Triangles() const noexcept { return triangles_; }

  FaceId FindNearestTriangle(const Vector3d& p, double maxDist = DBL_MAX) const;
  // distSqr: the squared distance found, else the starting bound.
  FaceId FindNearestTriangleWithDistSqr(const Vector3d& p, double& distSqr, double maxDist = DBL_MAX) const;
  VertId FindNearestVertex(const Vector3d& p, double maxDist = DBL_MAX) const;
  FaceId FindNearestHitTriangle(const Ray3d& ray, double maxDist = DBL_MAX) const;
  // On a miss hit is left untouched.
  bool RaycastHit(const Ray3d& ray, RaycastHitInfo3d& hit, double maxDist = DBL_MAX) const;
  bool RaycastHit(const Vector3d& origin, const Vector3d& direction, RaycastHitInfo3d& hit,
                  double maxDist = DBL_MAX) const;
  // Appends in tree order; returns how many were appended.
  int FindAllHitTriangles(const Ray3d& ray, std::vector<FaceId>& hits, double maxDist = DBL_MAX) const;
  int FindAllHitTriangles(const Ray3d& ray, double maxDist = DBL_MAX) const;
  // An odd number of triangles along a fixed direction. A ray through a
  // shared edge or corner counts each triangle there, so points whose ray
  // grazes the mesh can be misjudged.
  bool IsInside(const Vector3d& p) const;
  // Append, then sort the whole list and drop repeats; return its length.
  int FindTrianglesWithDistSqr(const Vector3d& p, double distSqr, std::vector<FaceId>& faces) const;
  int FindVeticesWithDistSqr(const Vector3d& p, double distSqr, std::vector<VertId>& verts) const;

  // Closest point on the nearest triangle; (DBL_MAX, DBL_MAX, DBL_MAX), with
  // the outputs untouched, for a tree without triangles.
  Vector3d Project(const Vector3d& p) const;
  Vector3d Project(const Vector3d& p, FaceId& face) const;
  Vector3d Project(const Vector3d& p, Vector3d& normal) const;
  void Project(const Vector3d& p, Vector3d& closest, Vector3d& weights, FaceId& face) const;

  // The nearest pair (face of this tree, face of other) with other's
  // triangles mapped by transform; (-1, -1) when none lies within maxDist.
  // dist: their distance, else the square root of the starting bound (DBL_MAX
  // without one).
  Index<FaceId, 2> FindNearestTriangles(const WoldAABBTree& other, const PointTransform& transform, double& dist,
                                        double maxDist = DBL_MAX) const;
  // Crossing points and segments of every intersecting triangle pair; a
  // coplanar overlap is listed by the edges of its polygon.
  IntersectionsQueryResult FindAllIntersections(const WoldAABBTree& other, const PointTransform& transform) const;

 private:
  struct Source;
  Source source() const;
  void buildTree(bool sorted);
  // The nearest record with its closest point; null without triangles.
  const TriangleRecord* project(const Vector3d& p, Vector3d& closest, Vector3d& weights) const;

  std::vector<TriangleRecord> triangles_;
};

}  // namespace wold
