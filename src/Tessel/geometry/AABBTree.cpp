/*
 * Collects the valid faces as leaves, boxes them in parallel and has AABBTreeMaker arrange them
 * into the node array.
 */
#include "Tessel/geometry/AABBTree.h"

#include <cfloat>
#include <cmath>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"

namespace wold {

AABBTree::AABBTree(const Tessel& mesh) {
  using Leaf = AABBTreeLeaf<FaceTreeTraits>;
  const bool compact = mesh.IsCompact();
  std::vector<Leaf> leaves;
  if (compact) {
    // Mapped from all threads first: faulting the pages on this thread alone
    // took longer than the rest of the leaves.
    detail::resizeFresh(leaves, mesh.RawFaceCount());
  } else {
    const ArrayReference& refs = mesh.FaceRefCounts();
    leaves.reserve(mesh.ValidFaceCount());
    // Gaps in the numbering make leaf index and face id differ, so ids are gathered serially here;
    // in a compact mesh leaf i is face i.
    for (int f = 0; f < int(refs.size()); ++f)
      if (refs[f] >= 1) leaves.push_back(Leaf{FaceId(f), Box3d()});
  }
  // makeTree sizes its array as 2n - 1, which would wrap around for n = 0.
  if (leaves.empty()) return;
  Parallel::For(size_t(0), leaves.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    Leaf& leaf = leaves[i];
    if (compact) leaf.id = FaceId(i);
    const Triangle3d t = mesh.GetTriangle3DUnsafe(leaf.id);
    Box3d box;
    for (int k = 0; k < 3; ++k) box.include(t[k]);
    for (int k = 0; k < 3; ++k) {
      // A flat face at z = 0 gets a z range of about -4.9e-324 to 4.9e-324.
      box.min[k] = std::nextafter(box.min[k], -DBL_MAX);
      box.max[k] = std::nextafter(box.max[k], DBL_MAX);
    }
    leaf.box = box;
  });
  nodes_ = AABBTreeMaker<FaceTreeTraits>(leaves).makeTree();
}

}  // namespace wold
