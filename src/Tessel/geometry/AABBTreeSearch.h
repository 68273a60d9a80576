#pragma once

#include <vector>

#include "Tessel/geometry/AABBTreeMaker.h"

namespace wold {

// The nearest-first walk of a node array made by AABBTreeMaker, shared by
// every search for the element nearest to a point.
//   boxDistSq(box) -> double: squared distance from the query to a node box;
//   bound() -> double: the best squared distance so far; a node whose box is
//     not nearer is passed over, so bound() may only ever decrease;
//   visitLeaf(node) -> bool: measures a leaf's element; true ends the walk.
// The nearer child is examined first, the right one on a tie. A balanced tree
// over fewer than 2^31 elements is at most 31 levels deep and the stack never
// holds more than its height plus one entries, so the walk allocates nothing
// and any number of walks may share one tree.
template <class Traits, class BoxDistSq, class Bound, class VisitLeaf>
void walkNearestFirst(const std::vector<AABBTreeNode<Traits>>& nodes, BoxDistSq&& boxDistSq, Bound&& bound,
                      VisitLeaf&& visitLeaf) {
  if (nodes.empty()) return;
  struct Pending {
    int node;
    double distSq;
  };
  Pending stack[32];
  int size = 0;
  const double rootDistSq = boxDistSq(nodes[0].box);
  if (!(rootDistSq < bound())) return;
  stack[size++] = {0, rootDistSq};
  while (size > 0) {
    const Pending top = stack[--size];
    if (!(top.distSq < bound())) continue;
    const AABBTreeNode<Traits>& n = nodes[size_t(top.node)];
    if (n.leaf()) {
      if (visitLeaf(n)) return;
      continue;
    }
    const double dl = boxDistSq(nodes[size_t(n.l)].box), dr = boxDistSq(nodes[size_t(n.r)].box);
    const double best = bound();
    // The child written last is popped next.
    const Pending first = dl < dr ? Pending{n.r, dr} : Pending{n.l, dl};
    const Pending second = dl < dr ? Pending{n.l, dl} : Pending{n.r, dr};
    if (first.distSq < best) stack[size++] = first;
    if (second.distSq < best) stack[size++] = second;
  }
}

}  // namespace wold
