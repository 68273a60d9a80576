#pragma once

#include <vector>

#include "Tessel/geometry/AABBTreeMaker.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Id.h"

namespace wold {

class Tessel;

using FaceTreeTraits = AABBTreeTraits<FaceTag, Box3d>;

// The face box tree of a mesh: the flat node array of AABBTreeMaker over the
// valid faces, root at index 0, empty without faces. Each leaf box is the
// face's corner box widened by one unit in the last place on every side, so
// it holds the triangle strictly (a flat face too). No queries of its own:
// the searches walk nodes() directly. It keeps no reference to the mesh, and
// once built it is only read, so any number of threads may walk it.
class AABBTree {
 public:
  using Node = AABBTreeNode<FaceTreeTraits>;

  AABBTree() = default;
  // Leaf boxes are computed in parallel; the mesh must not change meanwhile.
  explicit AABBTree(const Tessel& mesh);

  const std::vector<Node>& nodes() const noexcept { return nodes_; }
  bool empty() const noexcept { return nodes_.empty(); }
  const Node& operator[](int k) const noexcept { return nodes_[size_t(k)]; }

 private:
  std::vector<Node> nodes_;
};

}  // namespace wold
