/*
 * Copies triangles into flat records and runs closest-point and nearest-pair queries on them
 * through the box tree base. Both BuildTree overloads fill triangles_ first and then call
 * buildTree, which hands the base a centroid and an index per record plus a callback for its box.
 * The item numbers exchanged with the base are indices into triangles_, so the records must keep
 * their order between builds. Queries turn a returned index back into a face id, and a negative
 * index means that nothing was found.
 */
#include "Tessel/geometry/WoldAABBTree.h"

#include <cmath>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/TriangleTreeQueries.h"
#include "Tessel/math/Distance3.h"

namespace wold {

struct WoldAABBTree::Source {
  const std::vector<TriangleRecord>& records;
  const TriangleFilter& filter;

  // An unset filter passes every triangle; a set one is asked by face id, not by record index.
  bool passes(int item) const { return !filter || filter(records[size_t(item)].face); }
  bool corners(int item, Triangle3d& t) const {
    t = records[size_t(item)].corners;
    return true;
  }
  double distanceSq(int item, const Vector3d& p) const {
    const Triangle3d& t = records[size_t(item)].corners;
    Vector3d closest, weights;
    return trianglePointSquaredDistance(t[0], t[1], t[2], p, closest, weights);
  }
  FaceId face(int item) const { return records[size_t(item)].face; }
  Index<VertId, 3> verts(int item) const { return records[size_t(item)].verts; }
};

// The header declares this instantiation extern, so the base's member code is generated here,
// where Source is a complete type.
template class TriangleBoxTree<WoldAABBTree>;

WoldAABBTree::Source WoldAABBTree::source() const { return {triangles_, GetTriangleFilter()}; }

WoldAABBTree::WoldAABBTree(const Tessel& mesh, bool sorted) { BuildTree(mesh, sorted); }

WoldAABBTree::WoldAABBTree(const std::vector<Triangle3d>& triangles, bool sorted) { BuildTree(triangles, sorted); }

void WoldAABBTree::BuildTree(const Tessel& mesh, bool sorted) {
  std::vector<FaceId> faces;
  faces.reserve(mesh.ValidFaceCount());
  const ArrayReference& refs = mesh.FaceRefCounts();
  // Faces with a count below 1 get no record, so record index and face id can differ: counts 1, 0,
  // 1 put face 2 into record 1.
  for (int f = 0; f < int(refs.size()); ++f)
    if (refs[f] >= 1) faces.push_back(FaceId(f));
  // Sized before the loop, so each parallel iteration writes its own element and nothing
  // reallocates.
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
    // The item carries its record index, so items can be reordered without moving the records.
    items[i] = {(t[0] + t[1] + t[2]) * 0.3333333333333333, int(i)};
  });
  buildNodes(items, sorted, false, "WoldAABBTree", [this](int item) {
    const Triangle3d& t = triangles_[size_t(item)].corners;
    Box3d box;
    for (int k = 0; k < 3; ++k) box.include(t[k]);
    return box;
  });
}

void WoldAABBTree::Project(const Vector3d& p, Vector3d& closest, Vector3d& weights, FaceId& face) const {
  // Results go to locals first, so the caller's outputs stay as they were when no triangle is
  // found.
  Vector3d c, w;
  const int item = projectItem(p, c, w);
  if (item < 0) return;
  closest = c;
  weights = w;
  face = triangles_[size_t(item)].face;
}

Vector3d WoldAABBTree::Project(const Vector3d& p) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  projectItem(p, closest, weights);
  return closest;
}

Vector3d WoldAABBTree::Project(const Vector3d& p, FaceId& face) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  const int item = projectItem(p, closest, weights);
  if (item >= 0) face = triangles_[size_t(item)].face;
  return closest;
}

Vector3d WoldAABBTree::Project(const Vector3d& p, Vector3d& normal) const {
  Vector3d closest(DBL_MAX, DBL_MAX, DBL_MAX), weights;
  const int item = projectItem(p, closest, weights);
  // This is the flat normal of the stored corners, even when the closest point lies on an edge or
  // a corner.
  if (item >= 0) normal = triangles_[size_t(item)].corners.normal();
  return closest;
}

Index<FaceId, 2> WoldAABBTree::FindNearestTriangles(const WoldAABBTree& other, const PointTransform& transform,
                                                    double& dist, double maxDist) const {
  double bound = treequery::nearestBound(maxDist);
  int mine, theirs;
  nearestItems(other, transform, bound, mine, theirs);
  // DBL_MAX means an unlimited search without a hit; its root would look like an ordinary
  // distance, so it is passed on as it is.
  dist = bound < DBL_MAX ? std::sqrt(bound) : DBL_MAX;
  return {mine < 0 ? FaceId() : triangles_[size_t(mine)].face,
          theirs < 0 ? FaceId() : other.triangles_[size_t(theirs)].face};
}

}  // namespace wold
