#pragma once

#include <emmintrin.h>

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/FreshMemory.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// A four-way copy of a face box tree for walks that run millions of times
// over one mesh: two levels of the binary tree make one node, its four boxes
// in single precision rounded outward, side by side by axis. A walk then
// reads about half the bytes per box and tests four boxes in one pass; the
// boxes only grow, so no face the binary walk would reach is missed.
class TESSEL_API WideFaceTree {
 public:
  static constexpr int kNone = -0x7fffffff - 1;  // an unused slot
  struct Node {
    float lo[3][4], hi[3][4];  // by axis, by slot
    int child[4];              // a node's index, ~face for a face, kNone
  };

  WideFaceTree() = default;
  explicit WideFaceTree(const AABBTree& tree);

  const detail::ScratchVector<Node>& nodes() const noexcept { return nodes_; }
  bool empty() const noexcept { return nodes_.empty(); }

 private:
  detail::ScratchVector<Node> nodes_;
};

// As walkNearestFirst on the binary tree: slots nearer to p first, the
// earlier slot on a tie; a slot whose squared box distance is not below
// bound() is left; visitLeaf(face) answers true to stop.
template <class Bound, class VisitLeaf>
void walkNearestFirst(const WideFaceTree& tree, const Vector3d& p, Bound&& bound, VisitLeaf&& visitLeaf) {
  const auto& nodes = tree.nodes();
  if (nodes.empty()) return;
  struct Pending {
    int node;
    double distSq;
  };
  // Sixteen levels at most (the binary tree has at most 31), each leaving
  // three slots behind.
  Pending stack[64];
  int size = 0;
  stack[size++] = {0, 0.0};
  while (size > 0) {
    const Pending top = stack[--size];
    if (!(top.distSq < bound())) continue;
    if (top.node < 0) {
      if (visitLeaf(FaceId(~top.node))) return;
      continue;
    }
    const WideFaceTree::Node& n = nodes[size_t(top.node)];
    alignas(16) double d[4];
    {
      const __m128d zero = _mm_setzero_pd();
      __m128d low = zero, high = zero;  // slots 0-1 and 2-3
      for (int a = 0; a < 3; ++a) {
        const __m128d c = _mm_set1_pd(p[a]);
        const __m128 lo = _mm_loadu_ps(n.lo[a]), hi = _mm_loadu_ps(n.hi[a]);
        const __m128d out0 = _mm_max_pd(_mm_max_pd(_mm_sub_pd(_mm_cvtps_pd(lo), c), _mm_sub_pd(c, _mm_cvtps_pd(hi))), zero);
        const __m128d out1 = _mm_max_pd(_mm_max_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(lo, lo)), c),
                                                   _mm_sub_pd(c, _mm_cvtps_pd(_mm_movehl_ps(hi, hi)))),
                                        zero);
        low = _mm_add_pd(low, _mm_mul_pd(out0, out0));
        high = _mm_add_pd(high, _mm_mul_pd(out1, out1));
      }
      _mm_store_pd(d, low);
      _mm_store_pd(d + 2, high);
    }
    const double best = bound();
    // Pushed farthest first, so that the nearest is popped next; a later
    // slot goes below an earlier one at the same distance.
    const int base = size;
    for (int k = 0; k < 4; ++k) {
      if (n.child[k] == WideFaceTree::kNone || !(d[k] < best)) continue;
      int at = size++;
      while (at > base && !(stack[at - 1].distSq > d[k])) {
        stack[at] = stack[at - 1];
        --at;
      }
      stack[at] = {n.child[k], d[k]};
    }
  }
}

}  // namespace wold
