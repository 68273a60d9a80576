#pragma once

#include <cstddef>
#include <vector>

#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/geometry/AABBTree.h"

// The descent rule the pair searches share.
namespace wold::alg {

// Levels expanded on the calling thread before the pending pairs are split
// among the workers; the expansion also ends once this many pairs wait, so
// the deep levels run in parallel. Both are fixed numbers: the pending list,
// and with it the output order, does not depend on the thread count.
inline constexpr int kSequentialLevels = 16;
inline constexpr size_t kEnoughPendingPairs = 2048;

inline double nodeVolume(const AABBTree::Node& n) {
  const Vector3d d = n.box.max - n.box.min;
  return (d.y * d.x) * d.z;
}

// Descends the larger node (by its own box's volume; g on a tie), or the one
// that is not a leaf, pushing its children's pairs left first.
inline void pushDescent(std::vector<NodePair>& out, const NodePair& p, const AABBTree::Node& g,
                        const AABBTree::Node& h) {
  if (!g.leaf() && (h.leaf() || nodeVolume(g) >= nodeVolume(h))) {
    out.push_back({NodeId(g.l), p[1]});
    out.push_back({NodeId(g.r), p[1]});
  } else {
    out.push_back({p[0], NodeId(h.l)});
    out.push_back({p[0], NodeId(h.r)});
  }
}

}  // namespace wold::alg
