#pragma once

#include <cfloat>
#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/TriangleBoxTree.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector2.h"

namespace wold {

class Tessel;
class MeshAABBTree;
extern template class TriangleBoxTree<MeshAABBTree>;

// A triangle box tree like WoldAABBTree that copies no triangles: its leaves
// hold face ids and every query reads the corners from the mesh's current
// positions, while the node boxes stay those of the build. So the mesh must
// not be edited between the build and the queries (make a new tree after an
// edit); faces freed since are passed over. Built from a reference, the tree
// must not outlive the mesh; built from a shared pointer, it keeps the mesh
// alive. Bounds, answers and tie rules are those of WoldAABBTree, except
// that the face outputs of Project become -1 when nothing is found.
class TESSEL_API MeshAABBTree : public TriangleBoxTree<MeshAABBTree> {
 public:
  MeshAABBTree(const Tessel& mesh, bool sorted);
  MeshAABBTree(std::shared_ptr<const Tessel> mesh, bool sorted);
  MeshAABBTree(const MeshAABBTree&) = default;
  MeshAABBTree(MeshAABBTree&&) noexcept = default;
  MeshAABBTree& operator=(const MeshAABBTree&) = delete;
  MeshAABBTree& operator=(MeshAABBTree&&) = delete;

  const Tessel& GetMesh() const noexcept { return *mesh_; }

  Vector3d Project(const Vector3d& p) const;
  Vector3d Project(const Vector3d& p, FaceId& face) const;
  Vector3d Project(const Vector3d& p, Vector3d& normal) const;
  void Project(const Vector3d& p, Vector3d& closest, Vector3d& weights, FaceId& face) const;

  // (face of this tree, face of other); (-1, -1) when none lies within
  // maxDist.
  Vector2i FindNearestTriangles(const MeshAABBTree& other, const PointTransform& transform, double& dist,
                                double maxDist = DBL_MAX) const;

 private:
  friend class TriangleBoxTree<MeshAABBTree>;
  struct Source;
  Source source() const;
  void buildTree(bool sorted);

  std::shared_ptr<const Tessel> owner_;
  const Tessel* mesh_;
};

}  // namespace wold
