/*
 * Finds triangles of one mesh that pass through each other by walking its box tree against itself.
 * The search expands the root's self pair level by level until enough node pairs are pending, then
 * finishes each pending pair depth-first in a parallel loop. Pairs with separated boxes are
 * pruned, and the leaf pairs that remain get the triangle test. Hits are stored per pending pair
 * and joined in that order after the loop. The public functions wrap this walk or search, turning
 * exceptions into error text and pairs into face sets.
 */
#include "Tessel/boolean/SelfCollidingTriangles.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <utility>

#include "Tessel/boolean/BoxPairDescent.h"
#include "Tessel/geometry/TriangleCollision.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/CanceledError.h"

namespace wold::alg {

namespace {

using Node = AABBTree::Node;

template <class LeafFn, class BoxFn>
void traverseSelf(const std::vector<Node>& nodes, std::vector<NodePair>& work, std::vector<NodePair>& next,
                  LeafFn&& onLeafPair, BoxFn&& onBoxPair) {
  while (!work.empty()) {
    // Copied, not referenced: when work and next are the same vector, the pushes below may
    // reallocate it or overwrite the popped slot.
    const NodePair p = work.back();
    work.pop_back();
    const Node& g = nodes[size_t(p[0].id)];
    if (p[0] == p[1]) {
      if (g.leaf()) continue;
      // A root with leaf children A and B yields (A,A), (B,B) and (A,B); the self pairs are
      // dropped on their turn, so only (A,B) reaches the callbacks.
      next.push_back({NodeId(g.l), NodeId(g.l)});
      next.push_back({NodeId(g.r), NodeId(g.r)});
      next.push_back({NodeId(g.l), NodeId(g.r)});
      continue;
    }
    const Node& h = nodes[size_t(p[1].id)];
    if (onBoxPair(g.box, h.box) == Processing::Stop) continue;
    if (g.leaf() && h.leaf()) {
      if (onLeafPair(p) == Processing::Stop) return;
      continue;
    }
    pushDescent(next, p, g, h);
  }
}

// Descent ends at disjoint boxes, because no triangles below them can meet.
Processing separatedBoxes(const Box3d& a, const Box3d& b) {
  return a.intersects(b) ? Processing::Continue : Processing::Stop;
}

bool facesCollide(const Tessel& mesh, const FaceBitSet* region, FaceId f1, FaceId f2) {
  if (region && (!region->test(f1) || !region->test(f2))) return false;
  // Neighbours meet along their whole shared edge, so they are ruled out before any coordinates
  // are read.
  for (const HEdgeId h : mesh.HETriangleEdges(f1))
    if (mesh.HERight(h) == f2) return false;
  const Index<VertId, 3> c = mesh.GetFaceVerts(f1), d = mesh.GetFaceVerts(f2);
  const Vector3d pc[3] = {mesh.GetVertex(c[0]), mesh.GetVertex(c[1]), mesh.GetVertex(c[2])};
  const Vector3d pd[3] = {mesh.GetVertex(d[0]), mesh.GetVertex(d[1]), mesh.GetVertex(d[2])};
  return detail::cornersCollide({c[0], c[1], c[2]}, pc, {d[0], d[1], d[2]}, pd);
}

}  // namespace

void traverseSelfBoxPairs(const AABBTree& tree, std::vector<NodePair>& work, std::vector<NodePair>& next,
                          std::function<Processing(const NodePair&)> onLeafPair,
                          std::function<Processing(const Box3d&, const Box3d&)> onBoxPair) {
  traverseSelf(tree.nodes(), work, next, onLeafPair, onBoxPair);
}

namespace {

tl::expected<bool, std::string> searchSelfCollisions(const RegionMesh<FaceTag>& mp, std::vector<FacePair>* outPairs,
                                                     const ProgressFn& progress) {
  const Tessel& mesh = *mp.mesh;
  const AABBTree& tree = mesh.GetAlgAABBTree(true);
  if (tree.empty()) return false;
  const std::vector<Node>& nodes = tree.nodes();

  const ProgressFn sp1 = subprogress(progress, 0.0f, 0.08f);
  std::vector<NodePair> current{{NodeId(0), NodeId(0)}}, next, leaves;
  // Leaf pairs cannot be expanded further, so they are set aside here and rejoin the pending list
  // after the last level.
  auto keepLeafPair = [&](const NodePair& p) {
    leaves.push_back(p);
    return Processing::Continue;
  };
  for (int level = 0; level < kSequentialLevels && !current.empty() && current.size() < kEnoughPendingPairs; ++level) {
    traverseSelf(nodes, current, next, keepLeafPair, separatedBoxes);
    // The traversal has emptied current, so after the swap next is an empty list ready for the
    // following level.
    std::swap(current, next);
    if (sp1 && !sp1(float(level) * 0.0625f)) return canceledError();
  }
  current.insert(current.end(), leaves.begin(), leaves.end());
  const std::vector<NodePair>& pending = current;

  const ProgressFn sp2 = subprogress(progress, 0.08f, 0.92f);
  // Each task writes only its own slot, so no lock is needed, and joining the slots by index makes
  // the order independent of thread timing.
  std::vector<std::vector<FacePair>> slots(pending.size());
  std::atomic<bool> found{false};
  const FaceBitSet* region = mp.region;
  auto body = [&](size_t k) {
    // Relaxed order is enough: the flag only saves work, while the answer comes from the slot
    // sizes counted after the loop.
    if (!outPairs && found.load(std::memory_order_relaxed)) return;
    std::vector<NodePair> stack{pending[k]};
    std::vector<FacePair>& slot = slots[k];
    auto testFaces = [&](const NodePair& p) {
      const FaceId f1 = nodes[size_t(p[0].id)].leafId(), f2 = nodes[size_t(p[1].id)].leafId();
      if (!facesCollide(mesh, region, f1, f2)) return Processing::Continue;
      slot.push_back({f1, f2});
      if (outPairs) return Processing::Continue;
      found.store(true, std::memory_order_relaxed);
      return Processing::Stop;
    };
    traverseSelf(nodes, stack, stack, testFaces, separatedBoxes);
  };
  const bool finished = Parallel::For(size_t(0), pending.size(), Parallel::CallSimplyMaker{}, body, sp2, 1);

  size_t total = 0;
  for (const auto& s : slots) total += s.size();
  // A hit found before a cancellation still settles the yes-or-no question, so it is answered
  // ahead of the cancel checks.
  if (!outPairs && total > 0) return true;
  if (!finished) return canceledError();
  if (sp2 && !sp2(1.0f)) return canceledError();
  // The last check comes before the append, so a stop leaves the list as it was.
  if (progress && !progress(1.0f)) return canceledError();
  if (outPairs) {
    // Reserving first means the inserts need no reallocation, so running out of memory throws
    // while the list still has its old contents.
    outPairs->reserve(outPairs->size() + total);
    for (const auto& s : slots) outPairs->insert(outPairs->end(), s.begin(), s.end());
  }
  return total > 0;
}

}  // namespace

tl::expected<bool, std::string> findSelfCollidingTriangles(const RegionMesh<FaceTag>& mp,
                                                          std::vector<FacePair>* outPairs, ProgressFn progress) {
  try {
    return searchSelfCollisions(mp, outPairs, progress);
  } catch (const std::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

tl::expected<std::vector<FacePair>, std::string> findSelfCollidingTrianglePairs(const RegionMesh<FaceTag>& mp,
                                                                                 ProgressFn progress) {
  std::vector<FacePair> pairs;
  const auto r = findSelfCollidingTriangles(mp, &pairs, std::move(progress));
  if (!r) return tl::unexpected(r.error());
  return pairs;
}

tl::expected<FaceBitSet, std::string> findSelfCollidingFaces(const RegionMesh<FaceTag>& mp, ProgressFn progress) {
  const auto pairs = findSelfCollidingTrianglePairs(mp, std::move(progress));
  if (!pairs) return tl::unexpected(pairs.error());
  FaceBitSet faces;
  // A face in several pairs sets the same bit again: pairs {2,7} and {7,9} give faces 2, 7 and 9.
  for (const FacePair& p : *pairs) {
    faces.setGrowing(p[0], true);
    faces.setGrowing(p[1], true);
  }
  return faces;
}

}  // namespace wold::alg
