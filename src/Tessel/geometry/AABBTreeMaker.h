#pragma once

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/task_group.h>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Id.h"

namespace wold {

// One kind of balanced box tree: the element ids at its leaves and the box
// type of its nodes.
template <class ElementTag, class BoxT = Box3d>
struct AABBTreeTraits {
  using Tag = ElementTag;
  using IdType = Id<ElementTag>;
  using BoxType = BoxT;
};

// An input element of the maker.
template <class Traits>
struct AABBTreeLeaf {
  typename Traits::IdType id;
  typename Traits::BoxType box;
};

// A node of the flat pre-order array. Inner node: l and r are child indices.
// Leaf: l is the element id and r is -1.
template <class Traits>
struct AABBTreeNode {
  typename Traits::BoxType box;
  int l = -1;
  int r = -1;

  bool leaf() const noexcept { return r < 0; }
  typename Traits::IdType leafId() const noexcept { return typename Traits::IdType(l); }
};

// One work item: the node to fill and the leaves it covers.
template <class Traits>
struct Subtree {
  int node = 0;
  int firstLeaf = 0;
  int leafCount = 0;
};

// Builds 2n - 1 nodes over n leaves: a node of m leaves keeps the lower
// floor(m/2) by box centre on its longest axis in its left child (at the next
// index) and the rest in its right child (2 floor(m/2) further on). The split
// positions follow from the counts alone, so the layout does not depend on
// how many threads take part; subtrees of 32 leaves or more run as tasks while
// the budget lasts. The leaf array is reordered in place.
template <class Traits>
class AABBTreeMaker {
 public:
  using Leaf = AABBTreeLeaf<Traits>;
  using Node = AABBTreeNode<Traits>;
  using BoxType = typename Traits::BoxType;

  explicit AABBTreeMaker(std::vector<Leaf>& leaves) : leaves_(leaves) {}

  // Needs at least one leaf.
  std::vector<Node> makeTree() {
    // Mapped from all threads first, as the leaves are.
    detail::reserveFresh(nodes_, 2 * leaves_.size() - 1, 0);
    nodes_.assign(2 * leaves_.size() - 1, Node{});
    makeSubtree_(Subtree<Traits>{0, 0, int(leaves_.size())}, taskBudget(std::thread::hardware_concurrency()));
    return std::move(nodes_);
  }

  // Twice the smallest power of two not below the thread count; 1 for one.
  static int taskBudget(unsigned threads) {
    if (threads <= 1) return 1;
    int budget = 2;
    for (unsigned h = threads; h > 1; h = (h + 1) / 2) budget *= 2;
    return budget;
  }

 private:
  static constexpr int kParallelLeaves = 32;

  void makeSubtree_(const Subtree<Traits>& s, int budget) {
    if (budget >= 2 && s.leafCount >= kParallelLeaves) {
      const auto [left, right] = makeInner(s);
      tbb::task_group group;
      group.run([this, right = right, budget] { makeSubtree_(right, budget / 2); });
      makeSubtree_(left, budget - budget / 2);
      group.wait();
      return;
    }
    std::vector<Subtree<Traits>> stack{s};
    while (!stack.empty()) {
      const Subtree<Traits> t = stack.back();
      stack.pop_back();
      if (t.leafCount == 1) {
        Node& n = nodes_[size_t(t.node)];
        n.box = leaves_[size_t(t.firstLeaf)].box;
        n.l = leaves_[size_t(t.firstLeaf)].id.id;
        n.r = -1;
        continue;
      }
      const auto [left, right] = makeInner(t);
      stack.push_back(right);
      stack.push_back(left);
    }
  }

  // Fills the inner node of s and returns its left and right subtrees.
  std::pair<Subtree<Traits>, Subtree<Traits>> makeInner(const Subtree<Traits>& s) {
    Node& n = nodes_[size_t(s.node)];
    n.box = BoxType();
    const auto first = leaves_.begin() + s.firstLeaf, last = first + s.leafCount;
    for (auto it = first; it != last; ++it) n.box.include(it->box);
    int axis = 0;
    const auto extent = n.box.max - n.box.min;
    if (extent[1] > extent[axis]) axis = 1;
    if (extent[2] > extent[axis]) axis = 2;
    const int half = s.leafCount / 2;
    // NaN keys (from non-finite coordinates) order after every number, so
    // the comparison stays a strict weak order.
    auto key = [axis](const Leaf& leaf) {
      const auto k = leaf.box.min[axis] + leaf.box.max[axis];
      return std::isnan(k) ? HUGE_VAL : double(k);
    };
    std::nth_element(first, first + half, last, [&](const Leaf& a, const Leaf& b) { return key(a) < key(b); });
    n.l = s.node + 1;
    n.r = s.node + 2 * half;
    return {Subtree<Traits>{n.l, s.firstLeaf, half}, Subtree<Traits>{n.r, s.firstLeaf + half, s.leafCount - half}};
  }

  std::vector<Leaf>& leaves_;
  std::vector<Node> nodes_;
};

}  // namespace wold
