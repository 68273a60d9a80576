#pragma once

#include <vector>

#include "Tessel/math/Id.h"
#include "Tessel/repair/UnionFind.h"

namespace wold::alg {

// The unknowns of one sparse solve, joined where an equation couples two of
// them. A group none of whose unknowns is tied to fixed data (a fixed
// neighbour, an anchor) can be moved as a whole: the system is singular even
// when the factorisation rounds its way to a finite answer.
class AnchoredRows {
 public:
  explicit AnchoredRows(size_t n) : groups_(n), anchored_(n, false) {}

  void join(int i, int j) { groups_.join(VertId(i), VertId(j)); }
  void anchor(int i) { anchored_[size_t(i)] = true; }

  bool allAnchored() {
    std::vector<bool> rootAnchored(anchored_.size(), false);
    for (size_t i = 0; i < anchored_.size(); ++i)
      if (anchored_[i]) rootAnchored[size_t(groups_.findRoot(VertId(int(i))).id)] = true;
    for (size_t i = 0; i < anchored_.size(); ++i)
      if (!rootAnchored[size_t(groups_.findRoot(VertId(int(i))).id)]) return false;
    return true;
  }

 private:
  UnionFind<VertId> groups_;
  std::vector<bool> anchored_;
};

}  // namespace wold::alg
