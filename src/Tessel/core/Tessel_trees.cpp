#include <tbb/task_arena.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/WoldAABBTree.h"

namespace wold {

namespace {

// The cached tree, built when missing, or when stale and a refresh is asked.
// Readers that find it in place take no lock; the first of several threads
// that find it missing builds it while the others wait, so a tree is never
// replaced under a thread that traverses it. The build runs isolated: a
// thread that holds the lock must not pick up an outer parallel task that
// asks for the same tree.
template <class Tree, class Build>
const Tree& cachedTree(std::unique_ptr<Tree>& tree, std::atomic<const Tree*>& view, detail::CacheStamp& stamp,
                       std::mutex& lock, int timeStamp, bool rebuild, const Build& build) {
  // The stamp is stored after the view, so a current stamp implies the view
  // of that build.
  if (!rebuild || stamp.is(timeStamp))
    if (const Tree* t = view.load(std::memory_order_acquire)) return *t;
  const std::lock_guard<std::mutex> hold(lock);
  if (tree && (!rebuild || stamp.is(timeStamp))) return *tree;
  std::unique_ptr<Tree> fresh = tbb::this_task_arena::isolate([&] { return build(); });
  tree.swap(fresh);
  view.store(tree.get(), std::memory_order_release);
  stamp.store(timeStamp);
  return *tree;
}

}  // namespace

const WoldAABBTree& Tessel::GetAABBTree(bool rebuild) const {
  return cachedTree(_triangleTree, _triangleTreeView, _triangleTreeStamp, _cacheLocks.triangleTree, _timeStamp,
                    rebuild, [this] { return std::make_unique<WoldAABBTree>(*this, false); });
}

const AABBTree& Tessel::GetAlgAABBTree(bool rebuild) const {
  return cachedTree(_faceTree, _faceTreeView, _faceTreeStamp, _cacheLocks.faceTree, _timeStamp, rebuild,
                    [this] { return std::make_unique<AABBTree>(*this); });
}

void Tessel::publishTrees() noexcept {
  _triangleTreeView.store(_triangleTree.get(), std::memory_order_release);
  _faceTreeView.store(_faceTree.get(), std::memory_order_release);
}

}  // namespace wold
