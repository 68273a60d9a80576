#include "Tessel/geometry/WoldAABBTree.h"

#include <cmath>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/TriangleTreeQueries.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

namespace {


Box3d boundingBox(const Triangle3d& t) {
  Box3d box;
  for (int k = 0; k < 3; ++k) box.include(t[k]);
  return box;
}

}  // namespace

struct WoldAABBTree::Source {
  const std::vector<TriangleRecord>& records;
  const TriangleFilter& filter;

  bool passes(int item) const { return !filter || filter(records[size_t(item)].face); }
  bool corners(int item, Triangle3d& t) const {
    t = records[size_t(item)].corners;
    return true;
  }
  double distanceSq(int item, const Vector3d& p) const {
    const Triangle3d& t = records[size_t(item)].corners;
    Vector3d closest, weights;
    return MeshUtils::TrianglePointSquaredDistance(t[0], t[1], t[2], p, closest, weights);
  }
  FaceId face(int item) const { return records[size_t(item)].face; }
  Index<VertId, 3> verts(int item) const { return records[size_t(item)].verts; }
};

WoldAABBTree::Source WoldAABBTree::source() const { return {triangles_, GetTriangleFilter()}; }

WoldAABBTree::WoldAABBTree(const Tessel& mesh, bool sorted) { BuildTree(mesh, sorted); }

WoldAABBTree::WoldAABBTree(const std::vector<Triangle3d>& triangles, bool sorted) { BuildTree(triangles, sorted); }

void WoldAABBTree::BuildTree(const Tessel& mesh, bool sorted) {
  std::vector<FaceId> faces;
  faces.reserve(mesh.ValidFaceCount());
  const ArrayReference& refs = mesh.FaceRefCounts();
  for (int f = 0; f < int(refs.size()); ++f)
    if (refs[f] >= 1) faces.push_back(FaceId(f));
  triangles_.assign(faces.size(), TriangleRecord{});
  Parallel::For(size_t(0), faces.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    TriangleRecord& r = triangles_[i];
    r.face = faces[i];
    r.verts = mesh.GetFaceVertsUnsafe(r.face);
    r.corners = mesh.GetTriangle3DUnsafe(r.face);
  });
  buildTree(sorted);
}

void WoldAABBTree::BuildTree(const std::vector<Triangle3d>& triangles, bool sorted) {
  triangles_.assign(triangles.size(), TriangleRecord{});
  Parallel::For(size_t(0), triangles.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    const int base = 3 * int(i);
    triangles_[i] = {triangles[i], {VertId(base), VertId(base + 1), VertId(base + 2)}, FaceId(i)};
  });
  buildTree(sorted);
}

void WoldAABBTree::buildTree(bool sorted) {
  std::vector<BuildItem> items(triangles_.size());
  Parallel::For(size_t(0), items.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    const Triangle3d& t = triangles_[i].corners;
    items[i] = {(t[0] + t[1] + t[2]) * 0.3333333333333333, int(i)};
  });
  buildNodes(items, sorted, false, "WoldAABBTree",
             [this](int item) { return boundingBox(triangles_[size_t(item)].corners); });
}

FaceId WoldAABBTree::FindNearestTriangle(const Vector3d& p, double maxDist) const {
  double bound = treequery::nearestBound(maxDist);
  const int item = treequery::nearestItem(*this, source(), p, bound);
  return item < 0 ? FaceId() : triangles_[size_t(item)].face;
}

FaceId WoldAABBTree::FindNearestTriangleWithDistSqr(const Vector3d& p, double& distSqr, double maxDist) const {
  distSqr = treequery::nearestBound(maxDist);
  const int item = treequery::nearestItem(*this, source(), p, distSqr);
  return item < 0 ? FaceId() : triangles_[size_t(item)].face;
}

VertId WoldAABBTree::FindNearestVertex(const Vector3d& p, double maxDist) const {
  return treequery::nearestVertex(*this, source(), p, treequery::nearestBound(maxDist));
}

FaceId WoldAABBTree::FindNearestHitTriangle(const Ray3d& ray, double maxDist) const {
  double bound = treequery::rayBound(maxDist, DBL_MAX);
  const int item = treequery::nearestHitItem(*this, source(), ray, bound);
  return item < 0 ? FaceId() : triangles_[size_t(item)].face;
}

bool WoldAABBTree::RaycastHit(const Ray3d& ray, RaycastHitInfo3d& hit, double maxDist) const {
  double bound = treequery::rayBound(maxDist, FLT_MAX);
  const int item = treequery::nearestHitItem(*this, source(), ray, bound);
  if (item < 0) return false;
  const TriangleRecord& r = triangles_[size_t(item)];
  return raycastTriangle(ray, r.corners, r.face, r.verts, r.corners.normal(), hit);
}

bool WoldAABBTree::RaycastHit(const Vector3d& origin, const Vector3d& direction, RaycastHitInfo3d& hit,
                              double maxDist) const {
  return RaycastHit(Ray3d(origin, direction), hit, maxDist);
}

int WoldAABBTree::FindAllHitTriangles(const Ray3d& ray, std::vector<FaceId>& hits, double maxDist) const {
  return treequery::allHits(*this, source(), ray, treequery::rayBound(maxDist, FLT_MAX), hits);
}

int WoldAABBTree::FindAllHitTriangles(const Ray3d& ray, double maxDist) const {
  std::vector<FaceId> hits;
  return FindAllHitTriangles(ray, hits, maxDist);
}

bool WoldAABBTree::IsInside(const Vector3d& p) const {
  return FindAllHitTriangles(Ray3d(p, treequery::kInsideDirection), DBL_MAX) % 2 == 1;
}

int WoldAABBTree::FindTrianglesWithDistSqr(const Vector3d& p, double distSqr, std::vector<FaceId>& faces) const {
  return treequery::facesWithin(*this, source(), p, distSqr, faces);
}

int WoldAABBTree::FindVeticesWithDistSqr(const Vector3d& p, double distSqr, std::vector<VertId>& verts) const {
  return treequery::verticesWithin(*this, source(), p, distSqr, verts);
}

const WoldAABBTree::TriangleRecord* WoldAABBTree::project(const Vector3d& p, Vector3d& closest,
                                                          Vector3d& weights) const {
  double bound = DBL_MAX;
  const int item = treequery::nearestItem(*this, source(), p, bound);
  if (item < 0) return nullptr;
  const TriangleRecord& r = triangles_[size_t(item)];
  MeshUtils::TrianglePointSquaredDistance(r.corners[0], r.corners[1], r.corners[2], p, closest, weights);
  return &r;
}

void WoldAABBTree::Project(const Vector3d& p, Vector3d& closest, Vector3d& weights, FaceId& face) const {
  Vector3d c, w;
  if (const TriangleRecord* r = project(p, c, w)) {
    closest = c;
    weights = w;
    face = r->face;
  }
}

Vector3d WoldAABBTree::Project(const Vector3d& p) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  project(p, closest, weights);
  return closest;
}

Vector3d WoldAABBTree::Project(const Vector3d& p, FaceId& face) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  if (const TriangleRecord* r = project(p, closest, weights)) face = r->face;
  return closest;
}

Vector3d WoldAABBTree::Project(const Vector3d& p, Vector3d& normal) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  if (const TriangleRecord* r = project(p, closest, weights)) normal = r->corners.normal();
  return closest;
}

Index<FaceId, 2> WoldAABBTree::FindNearestTriangles(const WoldAABBTree& other, const PointTransform& transform,
                                                    double& dist, double maxDist) const {
  double bound = treequery::nearestBound(maxDist);
  int mine = treequery::kNoPair, theirs = treequery::kNoPair;
  if (GetRoot() >= 0 && other.GetRoot() >= 0) {
    const Source a = source(), b = other.source();
    const treequery::PairSearch<Source, Source> search{*this, a, other, b, transform};
    search.nearest(GetRoot(), other.GetRoot(), 0, bound, mine, theirs);
  }
  dist = bound < DBL_MAX ? std::sqrt(bound) : DBL_MAX;
  return {mine == treequery::kNoPair ? FaceId() : triangles_[size_t(mine)].face,
          theirs == treequery::kNoPair ? FaceId() : other.triangles_[size_t(theirs)].face};
}

WoldAABBTree::IntersectionsQueryResult WoldAABBTree::FindAllIntersections(const WoldAABBTree& other,
                                                                         const PointTransform& transform) const {
  IntersectionsQueryResult result;
  if (GetRoot() < 0 || other.GetRoot() < 0) return result;
  const Source a = source(), b = other.source();
  const treequery::PairSearch<Source, Source> search{*this, a, other, b, transform};
  auto pair = [&](int r, const Triangle3d& tr, int s, const Triangle3d& ts) {
    addIntersection(result, triangles_[size_t(r)].face, other.triangles_[size_t(s)].face, tr, ts);
  };
  search.candidates(GetRoot(), other.GetRoot(), 0, pair);
  return result;
}

}  // namespace wold
