#pragma once

#include <cfloat>
#include <functional>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Ray3.h"
#include "Tessel/math/Triangle3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// The node layout shared by the two triangle trees (WoldAABBTree copies its
// triangles, MeshAABBTree reads them from a mesh).
//
// Leaves come first, numbered depth first; inner nodes follow in the order
// they are finished, so each comes after both children, and the root is the
// last node. A leaf's entries are its item count and its items (record
// indices or face ids); an inner node's two entries are its children's
// indices plus one. Node k is a leaf exactly when its start lies below the
// leaf entry count. Queries test every box widened by kWideningMargin.
class TESSEL_API TriangleTreeNodes {
 public:
  using TriangleFilter = std::function<bool(FaceId)>;
  using PointTransform = std::function<Vector3d(const Vector3d&)>;

  static constexpr double kWideningMargin = 5.9604644775390625e-6;
  // A range of fewer items becomes a leaf.
  static constexpr int kLeafLimit = 4;

  // Where a triangle of this tree (face) meets one of another (otherFace).
  struct PointIntersection {
    FaceId face;
    FaceId otherFace;
    Vector3d point{};
  };
  struct SegmentIntersection {
    FaceId face;
    FaceId otherFace;
    Vector3d point0{};
    Vector3d point1{};
  };
  struct IntersectionsQueryResult {
    std::vector<PointIntersection> points;
    std::vector<SegmentIntersection> segments;
  };

  // An item to place: a record index or face id with its triangle's centroid.
  struct BuildItem {
    Vector3d centroid;
    int item;
  };

  // Centre and half extent of the smallest box around a node's triangles.
  struct NodeBox {
    Vector3d centre{};
    Vector3d half{};
  };

  // What the traversals read of a node, 32 bytes: its widened box in single
  // precision rounded outward (so it holds the double one), and its children
  // (first >= 0), or for a leaf -(entry start + 1) and the item count.
  struct TraversalNode {
    float lo[3];
    float hi[3];
    int first;
    int second;
  };

  // A ray prepared for many box tests.
  struct RayBoxTest {
    Vector3d origin;
    Vector3d inverse;  // per axis 1 / direction (+-inf when parallel)
    explicit RayBoxTest(const Ray3d& ray)
        : origin(ray.origin), inverse(1 / ray.direction.x, 1 / ray.direction.y, 1 / ray.direction.z) {}
  };

  int GetRoot() const noexcept { return root_; }
  int GetLeafEntryCount() const noexcept { return leafEntryCount_; }
  int GetLeafLimit() const noexcept { return leafLimit_; }
  int NodeCount() const noexcept { return int(nodeStart_.size()); }
  const std::vector<int>& NodeStarts() const noexcept { return nodeStart_; }
  const std::vector<int>& Entries() const noexcept { return entries_; }
  // The exact node boxes (not widened).
  const std::vector<NodeBox>& NodeBoxes() const noexcept { return boxes_; }
  const TraversalNode& Node(int k) const noexcept { return nodes_[size_t(k)]; }
  bool IsLeaf(int k) const noexcept { return nodes_[size_t(k)].first < 0; }
  // Children of an inner node.
  int FirstChild(int k) const noexcept { return nodes_[size_t(k)].first; }
  int SecondChild(int k) const noexcept { return nodes_[size_t(k)].second; }
  // Calls leaf(item) for the items of leaf k in entry order.
  template <class Leaf>
  void forLeafItems(int k, Leaf&& leaf) const {
    const TraversalNode& n = nodes_[size_t(k)];
    const int* items = entries_.data() + (-n.first - 1) + 1;
    for (int i = 0; i < n.second; ++i) leaf(items[i]);
  }

  // Replaces the filter (an empty one removes it). A triangle whose face id
  // it refuses is passed over by every query; the build ignores it. Queries
  // call it from their own threads, so it must allow concurrent calls.
  void SetTriangleFilter(TriangleFilter filter) { filter_ = std::move(filter); }
  const TriangleFilter& GetTriangleFilter() const noexcept { return filter_; }

  // Node-box predicates, all on the widened box of the traversal nodes.
  Box3d widenedBox(int k) const noexcept {
    const TraversalNode& n = nodes_[size_t(k)];
    return {{n.lo[0], n.lo[1], n.lo[2]}, {n.hi[0], n.hi[1], n.hi[2]}};
  }
  // The widened box, or with a transform the box around its eight mapped
  // corners (min corner first, then corner i taking x, y, z from the maximum
  // for bits 0, 1, 2 of i).
  Box3d getBox(int k, const PointTransform& transform) const;
  // Ray parameter where the ray enters the box (0 from inside); DBL_MAX for
  // a miss. An origin on a face plane of a ray parallel to it counts as
  // inside that slab.
  double boxRayIntersectT(int k, const RayBoxTest& ray) const noexcept {
    const TraversalNode& n = nodes_[size_t(k)];
    double entry = 0, exit = DBL_MAX;
    for (int a = 0; a < 3; ++a) {
      double t0 = (double(n.lo[a]) - ray.origin[a]) * ray.inverse[a];
      double t1 = (double(n.hi[a]) - ray.origin[a]) * ray.inverse[a];
      if (t0 > t1) std::swap(t0, t1);
      if (t0 > entry) entry = t0;
      if (t1 < exit) exit = t1;
    }
    return entry <= exit ? entry : DBL_MAX;
  }
  double boxRayIntersectT(int k, const Ray3d& ray) const noexcept { return boxRayIntersectT(k, RayBoxTest(ray)); }
  // Touching counts as overlapping.
  bool boxBoxIntersect(int k, const Box3d& box) const noexcept;
  double boxBoxDistsqr(int k, const Box3d& box) const noexcept { return widenedBox(k).distanceSq(box); }
  double boxDistanceSqr(int k, const Vector3d& p) const noexcept {
    const TraversalNode& n = nodes_[size_t(k)];
    double d = 0;
    for (int a = 0; a < 3; ++a) {
      const double lo = n.lo[a], hi = n.hi[a], v = p[a];
      if (v < lo) d += (lo - v) * (lo - v);
      else if (v > hi) d += (v - hi) * (v - hi);
    }
    return d;
  }

 protected:
  TriangleTreeNodes() = default;
  TriangleTreeNodes(const TriangleTreeNodes&) = default;
  TriangleTreeNodes& operator=(const TriangleTreeNodes&) = default;
  // The source is left without nodes (root and leaf entry count -1).
  TriangleTreeNodes(TriangleTreeNodes&& other) noexcept;
  TriangleTreeNodes& operator=(TriangleTreeNodes&& other) noexcept;
  ~TriangleTreeNodes() = default;

  // Replaces the nodes by a tree over `items` (reordered), split at the
  // median of the sorted centroids (sorted) or at the midpoint of their range
  // on the axis depth mod 3. Items whose centroid has a non-finite squared
  // length are left out, with one warning naming `treeName`. Without items
  // the tree has no node, or a single empty leaf when emptyLeaf is set.
  void buildNodes(std::vector<BuildItem>& items, bool sorted, bool emptyLeaf, const char* treeName,
                  const std::function<Box3d(int item)>& itemBox);

  // Adds what the two triangles share: a point, a segment, or the edges of
  // their coplanar overlap.
  static void addIntersection(IntersectionsQueryResult& result, FaceId face, FaceId otherFace, const Triangle3d& t,
                              const Triangle3d& other);

 private:
  std::vector<int> nodeStart_;
  std::vector<NodeBox> boxes_;
  std::vector<int> entries_;
  std::vector<TraversalNode> nodes_;
  int leafEntryCount_ = -1;
  int root_ = -1;
  int leafLimit_ = kLeafLimit;
  TriangleFilter filter_;
};

}  // namespace wold
