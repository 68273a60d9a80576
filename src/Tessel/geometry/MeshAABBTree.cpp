#include "Tessel/geometry/MeshAABBTree.h"

#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/TriangleTreeQueries.h"
#include "Tessel/repair/MeshUtils.h"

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

MeshAABBTree::Source MeshAABBTree::source() const { return {*mesh_, GetTriangleFilter()}; }

MeshAABBTree::MeshAABBTree(const Tessel& mesh, bool sorted) : mesh_(&mesh) { buildTree(sorted); }

MeshAABBTree::MeshAABBTree(std::shared_ptr<const Tessel> mesh, bool sorted)
    : owner_(std::move(mesh)), mesh_(owner_.get()) {
  buildTree(sorted);
}

void MeshAABBTree::buildTree(bool sorted) {
  const Tessel& mesh = *mesh_;
  std::vector<BuildItem> items;
  items.reserve(mesh.ValidFaceCount());
  const ArrayReference& refs = mesh.FaceRefCounts();
  for (int f = 0; f < int(refs.size()); ++f)
    if (refs[f] >= 1) items.push_back({mesh.GetFaceCenterUnsafe(FaceId(f)), f});
  buildNodes(items, sorted, true, "MeshAABBTree", [&mesh](int f) { return mesh.GetFaceBoundsUnsafe(FaceId(f)); });
}

FaceId MeshAABBTree::FindNearestTriangle(const Vector3d& p, double maxDist) const {
  double bound = treequery::nearestBound(maxDist);
  return FaceId(treequery::nearestItem(*this, source(), p, bound));
}

FaceId MeshAABBTree::FindNearestTriangleWithDistSqr(const Vector3d& p, double& distSqr, double maxDist) const {
  distSqr = treequery::nearestBound(maxDist);
  return FaceId(treequery::nearestItem(*this, source(), p, distSqr));
}

VertId MeshAABBTree::FindNearestVertex(const Vector3d& p, double maxDist) const {
  return treequery::nearestVertex(*this, source(), p, treequery::nearestBound(maxDist));
}

FaceId MeshAABBTree::FindNearestHitTriangle(const Ray3d& ray, double maxDist) const {
  double bound = treequery::rayBound(maxDist, DBL_MAX);
  return FaceId(treequery::nearestHitItem(*this, source(), ray, bound));
}

bool MeshAABBTree::RaycastHit(const Ray3d& ray, RaycastHitInfo3d& hit, double maxDist) const {
  double bound = treequery::rayBound(maxDist, FLT_MAX);
  const FaceId f(treequery::nearestHitItem(*this, source(), ray, bound));
  return mesh_->Raycast(f, ray, hit);
}

bool MeshAABBTree::RaycastHit(const Vector3d& origin, const Vector3d& direction, RaycastHitInfo3d& hit,
                              double maxDist) const {
  return RaycastHit(Ray3d(origin, direction), hit, maxDist);
}

int MeshAABBTree::FindAllHitTriangles(const Ray3d& ray, std::vector<FaceId>& hits, double maxDist) const {
  return treequery::allHits(*this, source(), ray, treequery::rayBound(maxDist, FLT_MAX), hits);
}

int MeshAABBTree::FindAllHitTriangles(const Ray3d& ray, double maxDist) const {
  std::vector<FaceId> hits;
  return FindAllHitTriangles(ray, hits, maxDist);
}

bool MeshAABBTree::IsInside(const Vector3d& p) const {
  return FindAllHitTriangles(Ray3d(p, treequery::kInsideDirection), DBL_MAX) % 2 == 1;
}

int MeshAABBTree::FindTrianglesWithDistSqr(const Vector3d& p, double distSqr, std::vector<FaceId>& faces) const {
  return treequery::facesWithin(*this, source(), p, distSqr, faces);
}

int MeshAABBTree::FindVeticesWithDistSqr(const Vector3d& p, double distSqr, std::vector<VertId>& verts) const {
  return treequery::verticesWithin(*this, source(), p, distSqr, verts);
}

FaceId MeshAABBTree::project(const Vector3d& p, Vector3d& closest, Vector3d& weights) const {
  double bound = DBL_MAX;
  const FaceId f(treequery::nearestItem(*this, source(), p, bound));
  if (f.isValid()) mesh_->TrianglePointSquaredDistance(f, p, closest, weights);
  return f;
}

void MeshAABBTree::Project(const Vector3d& p, Vector3d& closest, Vector3d& weights, FaceId& face) const {
  Vector3d c, w;
  face = project(p, c, w);
  if (!face.isValid()) return;
  closest = c;
  weights = w;
}

Vector3d MeshAABBTree::Project(const Vector3d& p) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  project(p, closest, weights);
  return closest;
}

Vector3d MeshAABBTree::Project(const Vector3d& p, FaceId& face) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  face = project(p, closest, weights);
  return closest;
}

Vector3d MeshAABBTree::Project(const Vector3d& p, Vector3d& normal) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  const FaceId f = project(p, closest, weights);
  if (f.isValid()) normal = mesh_->GetTriangle3DUnsafe(f).normal();
  return closest;
}

Vector2i MeshAABBTree::FindNearestTriangles(const MeshAABBTree& other, const PointTransform& transform, double& dist,
                                            double maxDist) const {
  double bound = treequery::nearestBound(maxDist);
  int mine = treequery::kNoPair, theirs = treequery::kNoPair;
  if (GetRoot() >= 0 && other.GetRoot() >= 0) {
    const Source a = source(), b = other.source();
    const treequery::PairSearch<Source, Source> search{*this, a, other, b, transform};
    search.nearest(GetRoot(), other.GetRoot(), 0, bound, mine, theirs);
  }
  dist = bound < DBL_MAX ? std::sqrt(bound) : DBL_MAX;
  return {mine == treequery::kNoPair ? -1 : mine, theirs == treequery::kNoPair ? -1 : theirs};
}

MeshAABBTree::IntersectionsQueryResult MeshAABBTree::FindAllIntersections(const MeshAABBTree& other,
                                                                         const PointTransform& transform) const {
  IntersectionsQueryResult result;
  if (GetRoot() < 0 || other.GetRoot() < 0) return result;
  const Source a = source(), b = other.source();
  const treequery::PairSearch<Source, Source> search{*this, a, other, b, transform};
  auto pair = [&](int r, const Triangle3d& tr, int s, const Triangle3d& ts) {
    addIntersection(result, FaceId(r), FaceId(s), tr, ts);
  };
  search.candidates(GetRoot(), other.GetRoot(), 0, pair);
  return result;
}

}  // namespace wold
