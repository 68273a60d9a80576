#pragma once

#include <cfloat>
#include <functional>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/geometry/AABBTreeMaker.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Tessel;

using EdgeTreeTraits = AABBTreeTraits<EdgeTag, Box3d>;

// A box tree over a chosen set of mesh edges, in the node layout of
// AABBTreeMaker; a leaf box is the exact box of the edge's two end points.
// It stores edge ids and boxes only, so the search can take the segments from
// the mesh it was built from, from a point list or from any other source
// indexed by the same edge ids. Read-only once built.
class TESSEL_API AABBTreePolyline {
 public:
  using Node = AABBTreeNode<EdgeTreeTraits>;

  AABBTreePolyline() = default;
  // Over the set edges that are valid in the mesh, in increasing id order;
  // other bits are ignored. Leaf boxes are computed in parallel, so the mesh
  // must not change meanwhile.
  AABBTreePolyline(const Tessel& mesh, const EdgeBitSet& edges);

  const std::vector<Node>& nodes() const noexcept { return nodes_; }
  bool empty() const noexcept { return nodes_.empty(); }
  const Node& operator[](int k) const noexcept { return nodes_[size_t(k)]; }

 private:
  std::vector<Node> nodes_;
};

namespace alg {

// The nearest point found on the edges. While nothing is found: edge -1,
// point (0, 0, 0) and distSq at the search's upper limit. distSq is the
// single-precision value (+infinity beyond the float range); the search itself
// compares in double.
struct PolylineProjectionResult {
  EdgeId edge;
  Vector3d point{};
  float distSq = 0;

  bool valid() const noexcept { return edge.isValid(); }
};

// Writes the two end points of an edge; both start at (0, 0, 0).
using EdgeEndPointsFn = std::function<void(EdgeId, Vector3d&, Vector3d&)>;

// The nearest point to `point` on the tree's edges at a squared distance below
// upperDistSq; the search stops at the first candidate at or below
// lowerDistSq. With xf every examined box and end point is mapped by it (the
// query point is not), so the result is in the query point's coordinates.
// An empty endPoints throws std::bad_function_call at the first leaf reached.
// Allocates nothing; any number of searches may share one tree when endPoints
// may be called from their threads.
TESSEL_API PolylineProjectionResult findProjectionOnPolyline(const Vector3d& point, const AABBTreePolyline& tree,
                                                            const EdgeEndPointsFn& endPoints,
                                                            double upperDistSq = DBL_MAX, const Affine3d* xf = nullptr,
                                                            double lowerDistSq = 0);

// From the position of v, or from (0, 0, 0) when v names no allocated vertex
// slot, onto the edges as they are in the mesh. Edges no longer valid in the
// mesh (a tree of another mesh, or one that edits have outdated) are skipped.
TESSEL_API PolylineProjectionResult findProjectionOnPolyline(const Tessel& mesh, VertId v, const AABBTreePolyline& tree,
                                                            double upperDistSq = DBL_MAX, const Affine3d* xf = nullptr,
                                                            double lowerDistSq = 0);

// Edge e runs from points[e] to points[e + 1]; edges without a point e + 1 in
// the list are skipped.
TESSEL_API PolylineProjectionResult findProjectionOnPolyline(const Vector3d& point,
                                                            const std::vector<Vector3d>& points,
                                                            const AABBTreePolyline& tree,
                                                            double upperDistSq = DBL_MAX, const Affine3d* xf = nullptr,
                                                            double lowerDistSq = 0);

}  // namespace alg
}  // namespace wold
