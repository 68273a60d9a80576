#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/WoldAABBTree.h"

namespace wold {

namespace {

// The cached tree, replaced when missing, or when stale and a refresh is asked.
template <class Tree, class Build>
const Tree& cachedTree(std::unique_ptr<Tree>& tree, int& stamp, int timeStamp, bool rebuild, const Build& build) {
  if (!tree || (rebuild && stamp != timeStamp)) {
    tree.reset();
    tree = build();
    stamp = timeStamp;
  }
  return *tree;
}

}  // namespace

const WoldAABBTree& Tessel::GetAABBTree(bool rebuild) const {
  return cachedTree(_triangleTree, _triangleTreeStamp, _timeStamp, rebuild,
                    [this] { return std::make_unique<WoldAABBTree>(*this, false); });
}

const AABBTree& Tessel::GetAlgAABBTree(bool rebuild) const {
  return cachedTree(_faceTree, _faceTreeStamp, _timeStamp, rebuild, [this] { return std::make_unique<AABBTree>(*this); });
}

}  // namespace wold
