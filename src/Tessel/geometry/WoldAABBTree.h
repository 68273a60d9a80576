#pragma once

#include <cfloat>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/TriangleBoxTree.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Triangle3.h"

namespace wold {

class Tessel;
class WoldAABBTree;
extern template class TriangleBoxTree<WoldAABBTree>;

// A box tree over its own copy of a set of triangles: a snapshot that later
// edits of the source mesh do not reach. The queries (TriangleBoxTree) report
// the records' face and vertex ids, never record indices.
class TESSEL_API WoldAABBTree : public TriangleBoxTree<WoldAABBTree> {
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

  // Closest point on the nearest triangle; (DBL_MAX, DBL_MAX, DBL_MAX), with
  // the outputs untouched, for a tree without triangles.
  Vector3d Project(const Vector3d& p) const;
  Vector3d Project(const Vector3d& p, FaceId& face) const;
  Vector3d Project(const Vector3d& p, Vector3d& normal) const;
  void Project(const Vector3d& p, Vector3d& closest, Vector3d& weights, FaceId& face) const;

  // The nearest pair (face of this tree, face of other) with other's
  // triangles mapped by transform (none when empty); (-1, -1) when none lies
  // within maxDist. dist: their distance, else the square root of the
  // starting bound (DBL_MAX without one).
  Index<FaceId, 2> FindNearestTriangles(const WoldAABBTree& other, const PointTransform& transform, double& dist,
                                        double maxDist = DBL_MAX) const;

 private:
  friend class TriangleBoxTree<WoldAABBTree>;
  struct Source;
  Source source() const;
  void buildTree(bool sorted);

  std::vector<TriangleRecord> triangles_;
};

}  // namespace wold
