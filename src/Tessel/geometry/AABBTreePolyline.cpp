/*
 * Builds a box tree over selected mesh edges and finds the point on those edges nearest to a query
 * point. The three public searches differ only in where a segment's end points come from: a
 * callback, the mesh or a point list. Each wraps its source in a small function and passes it to
 * searchPolyline, which lets walkNearestFirst choose the nodes and measures the leaves it is
 * handed. The walk prunes by the best squared distance found so far, which every accepted
 * candidate lowers.
 */
#include "Tessel/geometry/AABBTreePolyline.h"

#include <cfloat>
#include <limits>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTreeSearch.h"
#include "Tessel/math/Segment.h"

namespace wold {

AABBTreePolyline::AABBTreePolyline(const Tessel& mesh, const EdgeBitSet& edges) {
  using Leaf = AABBTreeLeaf<EdgeTreeTraits>;
  std::vector<Leaf> leaves;
  for (const EdgeId e : edges)
    if (mesh.Valid(e)) leaves.push_back(Leaf{e, Box3d()});
  if (leaves.empty()) return;
  const EdgeRecordVector& records = mesh.EdgeRecords();
  // Each iteration writes only the box of its own leaf and just reads the mesh, so no locking is
  // needed.
  Parallel::For(size_t(0), leaves.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    const EdgeRecord& r = records[leaves[i].id];
    leaves[i].box.include(mesh.GetVertexUnsafe(r.e1.v));
    leaves[i].box.include(mesh.GetVertexUnsafe(r.e2.v));
  });
  nodes_ = AABBTreeMaker<EdgeTreeTraits>(leaves).makeTree();
}

namespace alg {

namespace {

// Beyond the float range a value becomes an infinity of its sign instead of
// an undefined conversion.
float toFloat(double d) {
  // The default limit DBL_MAX takes this branch, so a search without hits reports +infinity. NaN
  // fails both comparisons and stays NaN through the cast.
  if (d > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
  if (d < -double(FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return float(d);
}

// segmentOf(e, a, b) -> bool writes the end points of e into a and b, both
// (0, 0, 0) before the call; false passes e over.
template <class SegmentOf>
PolylineProjectionResult searchPolyline(const Vector3d& p, const AABBTreePolyline& tree, const SegmentOf& segmentOf,
                                        double upperDistSq, const Affine3d* xf, double lowerDistSq) {
  PolylineProjectionResult result;
  result.distSq = toFloat(upperDistSq);
  // Compared in double: a float best would round up, and beyond the float
  // range it would be +infinity, which every later candidate beats.
  double best = upperDistSq;
  walkNearestFirst(
      tree.nodes(), [&](const Box3d& box) { return (xf ? box.transformed(*xf) : box).distanceSq(p); },
      [&] { return best; },
      [&](const AABBTreePolyline::Node& n) {
        const EdgeId e = n.leafId();
        Vector3d a, b;
        if (!segmentOf(e, a, b)) return false;
        if (xf) {
          a = (*xf)(a);
          b = (*xf)(b);
        }
        const Vector3d q = Segment3d(a, b).NearestPoint(p);
        const double d = distanceSq(q, p);
        // Written as a negation so that a NaN distance is passed over too. Equality does not
        // count: with upperDistSq 4, an edge exactly 2 away is not reported, and of two equally
        // near edges the one visited first stays.
        if (!(best > d)) return false;
        best = d;
        result = {e, q, toFloat(d)};
        // True ends the walk, even if a nearer edge remains. With lowerDistSq 0.01 the first
        // accepted candidate within 0.1 is returned; with 0 only a direct hit stops early.
        return d <= lowerDistSq;
      });
  return result;
}

}  // namespace

PolylineProjectionResult findProjectionOnPolyline(const Vector3d& point, const AABBTreePolyline& tree,
                                                  const EdgeEndPointsFn& endPoints, double upperDistSq,
                                                  const Affine3d* xf, double lowerDistSq) {
  return searchPolyline(
      point, tree,
      [&](EdgeId e, Vector3d& a, Vector3d& b) {
        // No edge is skipped here: one whose points the callback leaves unwritten is measured as a
        // segment shrunk to (0, 0, 0), before xf is applied.
        endPoints(e, a, b);
        return true;
      },
      upperDistSq, xf, lowerDistSq);
}

PolylineProjectionResult findProjectionOnPolyline(const Tessel& mesh, VertId v, const AABBTreePolyline& tree,
                                                  double upperDistSq, const Affine3d* xf, double lowerDistSq) {
  return searchPolyline(
      mesh.GetVertex(v), tree,
      [&](EdgeId e, Vector3d& a, Vector3d& b) {
        // Must come before the record is read, because an id from an outdated tree need not name
        // an edge of this mesh.
        if (!mesh.Valid(e)) return false;
        const EdgeRecord& r = mesh.EdgeRecords()[e];
        a = mesh.GetVertex(r.e1.v);
        b = mesh.GetVertex(r.e2.v);
        return true;
      },
      upperDistSq, xf, lowerDistSq);
}

PolylineProjectionResult findProjectionOnPolyline(const Vector3d& point, const std::vector<Vector3d>& points,
                                                  const AABBTreePolyline& tree, double upperDistSq,
                                                  const Affine3d* xf, double lowerDistSq) {
  return searchPolyline(
      point, tree,
      [&](EdgeId e, Vector3d& a, Vector3d& b) {
        // The sum is formed in size_t, so the largest int id cannot overflow. With 3 points, edges
        // 0 and 1 pass, while edge 2 gives 3 >= 3 and is skipped; an empty list skips every edge.
        if (e.id < 0 || size_t(e.id) + 1 >= points.size()) return false;
        a = points[size_t(e.id)];
        b = points[size_t(e.id) + 1];
        return true;
      },
      upperDistSq, xf, lowerDistSq);
}

}  // namespace alg
}  // namespace wold
