/*
 * Builds a box tree over the live faces of a mesh and turns the item numbers its searches return
 * into face ids, points and distances. The build hands face centres and boxes to the shared base
 * tree, whose queries read the mesh again through a small adapter. Both constructors must set the
 * mesh pointer before the build uses it.
 */
#include "Tessel/geometry/MeshAABBTree.h"

#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/TriangleTreeQueries.h"

namespace wold {

struct MeshAABBTree::Source {
  const Tessel& mesh;
  const TriangleFilter& filter;

  bool passes(int item) const { return !filter || filter(FaceId(item)); }
  bool corners(int item, Triangle3d& t) const {
    if (!mesh.Valid(FaceId(item))) return false;
    t = mesh.GetTriangle3DUnsafe(FaceId(item));
    return true;
  }
  // DBL_MAX for a freed face, so it never wins.
  double distanceSq(int item, const Vector3d& p) const { return mesh.TrianglePointSquaredDistance(FaceId(item), p); }
  FaceId face(int item) const { return FaceId(item); }
  Index<VertId, 3> verts(int item) const { return mesh.GetFaceVerts(FaceId(item)); }
};

// The base's searches use Source's members, so this must come after the definition above.
template class TriangleBoxTree<MeshAABBTree>;

MeshAABBTree::Source MeshAABBTree::source() const { return {*mesh_, GetTriangleFilter()}; }

MeshAABBTree::MeshAABBTree(const Tessel& mesh, bool sorted) : mesh_(&mesh) { buildTree(sorted); }

// owner_ is declared before mesh_ and so is set first; mesh_ must be taken from it, since the
// parameter is moved from by then.
MeshAABBTree::MeshAABBTree(std::shared_ptr<const Tessel> mesh, bool sorted)
    : owner_(std::move(mesh)), mesh_(owner_.get()) {
  buildTree(sorted);
}

void MeshAABBTree::buildTree(bool sorted) {
  const Tessel& mesh = *mesh_;
  std::vector<BuildItem> items;
  items.reserve(mesh.ValidFaceCount());
  const ArrayReference& refs = mesh.FaceRefCounts();
  // The item number is the face id, not the place in items, so gaps left by freed faces do not
  // shift the answers.
  for (int f = 0; f < int(refs.size()); ++f)
    if (refs[f] >= 1) items.push_back({mesh.GetFaceCenterUnsafe(FaceId(f)), f});
  buildNodes(items, sorted, true, "MeshAABBTree", [&mesh](int f) { return mesh.GetFaceBoundsUnsafe(FaceId(f)); });
}

void MeshAABBTree::Project(const Vector3d& p, Vector3d& closest, Vector3d& weights, FaceId& face) const {
  Vector3d c, w;
  face = FaceId(projectItem(p, c, w));
  // Without a hit the caller's closest and weights keep their old values.
  if (!face.isValid()) return;
  closest = c;
  weights = w;
}

Vector3d MeshAABBTree::Project(const Vector3d& p) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  projectItem(p, closest, weights);
  return closest;
}

Vector3d MeshAABBTree::Project(const Vector3d& p, FaceId& face) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  face = FaceId(projectItem(p, closest, weights));
  return closest;
}

Vector3d MeshAABBTree::Project(const Vector3d& p, Vector3d& normal) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  const FaceId f(projectItem(p, closest, weights));
  if (f.isValid()) normal = mesh_->GetTriangle3DUnsafe(f).normal();
  return closest;
}

Vector2i MeshAABBTree::FindNearestTriangles(const MeshAABBTree& other, const PointTransform& transform, double& dist,
                                            double maxDist) const {
  double bound = treequery::nearestBound(maxDist);
  int mine, theirs;
  nearestItems(other, transform, bound, mine, theirs);
  // The search compares squared distances, so a final bound of 9 comes out as 3.
  dist = bound < DBL_MAX ? std::sqrt(bound) : DBL_MAX;
  return {mine, theirs};
}

}  // namespace wold
