/*
 * Builds a flat bounding-box tree over triangle centroids and supplies the box and intersection
 * helpers that work on it. A recursive splitter reorders the items in place and collects leaves
 * and inner nodes in separate sets, which the build then joins by shifting starts and translating
 * node codes. From the joined arrays it derives compact single-precision nodes for traversal, so
 * these must be filled last. Building clears the old tree first, and an empty input can leave it
 * without a root.
 */
#include "Tessel/geometry/TriangleTreeNodes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>

#include <tbb/task_group.h>

#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/IntrTriangle3Triangle3.h"

namespace wold {

namespace {

// Absolute spread of centroids along an axis up to which they count as equal and the range is
// halved by count.
constexpr double kSameCoordinate = 1e-08;

// Conversion to float rounds to nearest and may land above d: 0.1 becomes about 0.1000000015, so
// the result steps down to the next float, about 0.099999994. A lower box face must not move
// inward, or queries could skip triangles.
float floatAtOrBelow(double d) {
  float f = float(d);
  if (double(f) > d) f = std::nextafter(f, -HUGE_VALF);
  return f;
}
// The mirror case for upper faces: 0.7 converts to about 0.69999999 and steps up to about
// 0.70000005.
float floatAtOrAbove(double d) {
  float f = float(d);
  if (double(f) < d) f = std::nextafter(f, HUGE_VALF);
  return f;
}

// Nodes collected by one part of the build (the leaves, or the inner nodes),
// each numbered from 0 within its own set.
struct BoxesSet {
  // Offset in entries where each node's own entries begin.
  std::vector<int> nodeStart;
  std::vector<TriangleTreeNodes::NodeBox> boxes;
  std::vector<int> entries;
  int nodeCounter = 0;
  int entryCounter = 0;

  // Records the current entry count as the node's start, so the node's entries must be added right
  // after this call, before another node's.
  int addNode(const Box3d& box) {
    nodeStart.push_back(entryCounter);
    boxes.push_back({(box.max + box.min) * 0.5, (box.max - box.min) * 0.5});
    return nodeCounter++;
  }
  void addEntry(int value) {
    entries.push_back(value);
    ++entryCounter;
  }
};

// Ranges at least this large split their two halves as parallel tasks, each
// into sets of its own that are then appended in the serial order, so the
// numbering does not depend on the threads.
constexpr int kParallelItems = 1 << 14;

// Parallel splitters share the item array by reference but reorder disjoint ranges of it; their
// node sets are separate, so no locking is needed.
struct Splitter {
  std::vector<TriangleTreeNodes::BuildItem>& items;
  const std::function<Box3d(int)>& itemBox;
  bool sorted;
  BoxesSet leaves;
  BoxesSet inner;

  // Leaf k is returned as -(k + 1), inner node k as k.
  int split(int start, int count, int depth, Box3d& box, int budget) {
    box = Box3d();
    if (count < TriangleTreeNodes::kLeafLimit) {
      // The start is taken before the count is written: a leaf of three items occupies four
      // entries, the count and then the items. A count of 0 is valid and gives the single empty
      // leaf.
      leaves.nodeStart.push_back(leaves.entryCounter);
      leaves.addEntry(count);
      for (int i = start; i < start + count; ++i) {
        leaves.addEntry(items[size_t(i)].item);
        box.include(itemBox(items[size_t(i)].item));
      }
      leaves.boxes.push_back({(box.max + box.min) * 0.5, (box.max - box.min) * 0.5});
      return -(leaves.nodeCounter++ + 1);
    }
    const int m = sorted ? splitSorted(start, count, depth % 3) : splitMidpoint(start, count, depth % 3);
    int first, second;
    Box3d secondBox;
    // The budget limits how many parts run in parallel: 16 is shared as 8 and 8, 3 as 2 and 1, and
    // a part with less than 2 continues serially.
    if (budget >= 2 && count >= kParallelItems) {
      Splitter left{items, itemBox, sorted, {}, {}}, right{items, itemBox, sorted, {}, {}};
      tbb::task_group group;
      group.run([&] { second = right.split(start + m, count - m, depth + 1, secondBox, budget / 2); });
      first = left.split(start, m, depth + 1, box, budget - budget / 2);
      // Both halves must be finished before their sets are read. Appending left before right then
      // reproduces the serial numbering.
      group.wait();
      first = append(left, first);
      second = append(right, second);
    } else {
      first = split(start, m, depth + 1, box, 0);
      second = split(start + m, count - m, depth + 1, secondBox, 0);
    }
    box.include(secondBox);
    // Added only after both children, which gives the children-first order and makes the root the
    // last inner node.
    const int k = inner.addNode(box);
    inner.addEntry(first);
    inner.addEntry(second);
    return k;
  }

  // Appends the nodes of a part built apart; returns its node code here.
  int append(const Splitter& part, int code) {
    // Offsets are read before the counters grow. With 5 leaves and 2 inner nodes already here,
    // leaf code -1 becomes -6 (leaf 5) and inner code 0 becomes 2.
    const int leafOffset = leaves.nodeCounter, innerOffset = inner.nodeCounter;
    auto remap = [&](int c) { return c < 0 ? c - leafOffset : c + innerOffset; };
    for (const int start : part.leaves.nodeStart) leaves.nodeStart.push_back(start + leaves.entryCounter);
    leaves.boxes.insert(leaves.boxes.end(), part.leaves.boxes.begin(), part.leaves.boxes.end());
    leaves.entries.insert(leaves.entries.end(), part.leaves.entries.begin(), part.leaves.entries.end());
    leaves.nodeCounter += part.leaves.nodeCounter;
    leaves.entryCounter += part.leaves.entryCounter;
    for (const int start : part.inner.nodeStart) inner.nodeStart.push_back(start + inner.entryCounter);
    inner.boxes.insert(inner.boxes.end(), part.inner.boxes.begin(), part.inner.boxes.end());
    // Inner entries are node codes and need remapping; leaf entries are counts and items, so they
    // were copied unchanged.
    for (const int c : part.inner.entries) inner.entries.push_back(remap(c));
    inner.nodeCounter += part.inner.nodeCounter;
    inner.entryCounter += part.inner.entryCounter;
    return remap(code);
  }

  int splitSorted(int start, int count, int axis) {
    const auto first = items.begin() + start;
    std::sort(first, first + count, [axis](const auto& a, const auto& b) { return a.centroid[axis] < b.centroid[axis]; });
    return count / 2;
  }

  // Partitions around the middle of the centroid range and returns the size of the left part.
  // Centroids 10, 0, 1, 2 have midpoint 5; swapping the ends gives 2, 0, 1, 10 and a left part of
  // 3.
  int splitMidpoint(int start, int count, int axis) {
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (int i = start; i < start + count; ++i) {
      const double c = items[size_t(i)].centroid[axis];
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
    if (std::abs(lo - hi) <= kSameCoordinate) return count / 2;
    const double mid = (hi + lo) * 0.5;
    int i = start, j = start + count - 1;
    for (;;) {
      while (i < start + count && items[size_t(i)].centroid[axis] <= mid) ++i;
      while (j >= start && items[size_t(j)].centroid[axis] > mid) --j;
      if (i >= j) break;
      std::swap(items[size_t(i)], items[size_t(j)]);
    }
    const int m = i - start;
    // Far from the origin neighbouring doubles can lie more than the tolerance
    // apart, and the midpoint then rounds onto an end: halve by count instead.
    return m >= 1 && m < count ? m : count / 2;
  }
};

}  // namespace

TriangleTreeNodes::TriangleTreeNodes(TriangleTreeNodes&& other) noexcept
    : nodeStart_(std::move(other.nodeStart_)),
      boxes_(std::move(other.boxes_)),
      entries_(std::move(other.entries_)),
      nodes_(std::move(other.nodes_)),
      leafEntryCount_(std::exchange(other.leafEntryCount_, -1)),
      root_(std::exchange(other.root_, -1)),
      leafLimit_(other.leafLimit_),
      filter_(std::move(other.filter_)) {}

TriangleTreeNodes& TriangleTreeNodes::operator=(TriangleTreeNodes&& other) noexcept {
  // Without this check a self-assignment would clear its own vectors below.
  if (this == &other) return *this;
  nodeStart_ = std::move(other.nodeStart_);
  boxes_ = std::move(other.boxes_);
  entries_ = std::move(other.entries_);
  nodes_ = std::move(other.nodes_);
  // Move assignment leaves a vector's contents unspecified, so clearing makes the source's arrays
  // agree with its root of -1.
  other.nodeStart_.clear();
  other.boxes_.clear();
  other.entries_.clear();
  other.nodes_.clear();
  leafEntryCount_ = std::exchange(other.leafEntryCount_, -1);
  root_ = std::exchange(other.root_, -1);
  leafLimit_ = other.leafLimit_;
  filter_ = std::move(other.filter_);
  return *this;
}

void TriangleTreeNodes::buildNodes(std::vector<BuildItem>& items, bool sorted, bool emptyLeaf, const char* treeName,
                                   const std::function<Box3d(int)>& itemBox) {
  nodeStart_.clear();
  boxes_.clear();
  entries_.clear();
  nodes_.clear();
  leafEntryCount_ = -1;
  root_ = -1;

  // The squared length also overflows for huge finite centroids, such as 1e200, which are dropped
  // too. NaN coordinates would break the ordering std::sort relies on.
  const auto kept = std::remove_if(items.begin(), items.end(),
                                   [](const BuildItem& b) { return !std::isfinite(b.centroid.lengthSq()); });
  if (const auto dropped = items.end() - kept; dropped > 0) {
    logWarn("{}: {} triangles with a non-finite centroid left out", treeName, dropped);
    items.erase(kept, items.end());
  }
  if (items.empty() && !emptyLeaf) return;

  Splitter s{items, itemBox, sorted, {}, {}};
  Box3d rootBox;
  // hardware_concurrency may return 0, which simply makes the build serial.
  const int rootCode = s.split(0, int(items.size()), 0, rootBox, 2 * int(std::thread::hardware_concurrency()));

  nodeStart_ = std::move(s.leaves.nodeStart);
  boxes_ = std::move(s.leaves.boxes);
  entries_ = std::move(s.leaves.entries);
  leafEntryCount_ = s.leaves.entryCounter;
  const int leafCount = s.leaves.nodeCounter;
  // Leaves keep their numbers and inner nodes follow: with 3 leaves, code -1 is node 0 and code 0
  // is node 3.
  auto nodeOf = [leafCount](int code) { return code < 0 ? -(code + 1) : code + leafCount; };
  nodeStart_.reserve(nodeStart_.size() + size_t(s.inner.nodeCounter));
  boxes_.reserve(boxes_.size() + size_t(s.inner.nodeCounter));
  for (int k = 0; k < s.inner.nodeCounter; ++k) {
    // Shifting inner starts past all leaf entries is what lets a start alone tell a leaf from an
    // inner node.
    nodeStart_.push_back(s.inner.nodeStart[size_t(k)] + leafEntryCount_);
    boxes_.push_back(s.inner.boxes[size_t(k)]);
  }
  entries_.reserve(entries_.size() + size_t(s.inner.entryCounter));
  for (int j = 0; j < s.inner.entryCounter; ++j) entries_.push_back(nodeOf(s.inner.entries[size_t(j)]) + 1);
  root_ = nodeOf(rootCode);

  nodes_.resize(nodeStart_.size());
  for (size_t k = 0; k < nodes_.size(); ++k) {
    TraversalNode& n = nodes_[k];
    const NodeBox& b = boxes_[k];
    for (int a = 0; a < 3; ++a) {
      // The margin is added in double precision before rounding outward, so the float box still
      // covers the widened one.
      const double h = b.half[a] + kWideningMargin;
      n.lo[a] = floatAtOrBelow(b.centre[a] - h);
      n.hi[a] = floatAtOrAbove(b.centre[a] + h);
    }
    const int start = nodeStart_[k];
    if (start < leafEntryCount_) {
      // The extra 1 keeps the value negative even for the leaf starting at entry 0, which is
      // stored as -1.
      n.first = -(start + 1);
      n.second = entries_[size_t(start)];
    } else {
      n.first = entries_[size_t(start)] - 1;
      n.second = entries_[size_t(start) + 1] - 1;
    }
  }
}

Box3d TriangleTreeNodes::getBox(int k, const PointTransform& transform) const {
  const Box3d w = widenedBox(k);
  if (!transform) return w;
  Box3d out;
  for (int i = 0; i < 8; ++i)
    out.include(transform(Vector3d(i & 1 ? w.max.x : w.min.x, i & 2 ? w.max.y : w.min.y, i & 4 ? w.max.z : w.min.z)));
  return out;
}

bool TriangleTreeNodes::boxBoxIntersect(int k, const Box3d& box) const noexcept {
  const Box3d w = widenedBox(k);
  for (int a = 0; a < 3; ++a)
    if (w.min[a] > box.max[a] || box.min[a] > w.max[a]) return false;
  return true;
}

// Expects both triangles in the same space, so any transform must already be applied. A polygon of
// n corners adds n segments, the last one closing back to corner 0.
void TriangleTreeNodes::addIntersection(IntersectionsQueryResult& result, FaceId face, FaceId otherFace,
                                        const Triangle3d& t, const Triangle3d& other) {
  IntrTriangle3Triangle3 query(t, other);
  if (!query.Find()) return;
  switch (query.Type) {
    case IntersectionType::Point:
      result.points.push_back({face, otherFace, query.Points[0]});
      break;
    case IntersectionType::Segment:
      result.segments.push_back({face, otherFace, query.Points[0], query.Points[1]});
      break;
    case IntersectionType::Polygon: {
      const size_t n = query.Polygon.size();
      for (size_t i = 0; i < n; ++i)
        result.segments.push_back({face, otherFace, query.Polygon[i], query.Polygon[(i + 1) % n]});
      break;
    }
    default:
      break;
  }
}

}  // namespace wold
