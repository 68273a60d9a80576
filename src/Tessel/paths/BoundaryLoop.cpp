/*
 * Traces the rims of a mesh or of a face region by turning about each rim vertex until the next
 * boundary edge appears. The single-loop functions start from a given half-edge and return an
 * empty loop on failure. The collecting functions share one driver, which tries the edges in id
 * order, skips those already covered by a loop and sorts the closed loops by length.
 */
#include "Tessel/paths/BoundaryLoop.h"

#include <algorithm>

#include "Tessel/core/Tessel.h"

namespace wold {

namespace {

// Only a starting capacity; longer loops still grow.
constexpr size_t kLoopReserve = 150;

// No walk can be longer than the mesh has half-edges.
size_t walkLimit(const Tessel& mesh) { return mesh.RawHEdgeCount(); }

template <class IsBoundary, class FindLoop>
BoundaryLoops allLoops(const Tessel& mesh, const IsBoundary& isBoundary, const FindLoop& findLoop) {
  BoundaryLoops loops;
  EdgeBitSet visited(mesh.RawEdgeCount());
  for (EdgeId e(0); e.id < int(mesh.RawEdgeCount()); ++e) {
    if (visited.test(e) || !mesh.Valid(e) || !isBoundary(e)) continue;
    BoundaryLoop loop = findLoop(hedgeOf(e, 0));
    // A failed walk marks nothing, so later edges of the same rim are tried as starts again.
    for (HEdgeId h : loop) visited.set(edgeOf(h));
    if (loop.size() >= 3 && mesh.HEDest(loop.back()) == mesh.HEOrg(loop.front())) loops.push_back(std::move(loop));
  }
  // The sort must be stable, or loops of equal length would lose their order by starting edge.
  std::stable_sort(loops.begin(), loops.end(), [](const BoundaryLoop& a, const BoundaryLoop& b) {
    return a.size() > b.size();
  });
  return loops;
}

}  // namespace

BoundaryLoop findBounaryLoop(const Tessel& mesh, HEdgeId h, bool inner) {
  if (!mesh.Valid(h)) return {};
  if (mesh.HELeft(h).isValid()) {
    if (mesh.HERight(h).isValid()) return {};
    // From here on h has no face on its left, which lets the choice of s depend on `inner` alone.
    h = twin(h);
  }
  BoundaryLoop loop;
  loop.reserve(kLoopReserve);
  const HEdgeId s = inner ? twin(h) : h;
  const size_t limit = walkLimit(mesh);
  loop.push_back(s);
  for (;;) {
    // The twin leaves the vertex where the last half-edge ends, so turning from it finds the
    // half-edge that continues the rim.
    const HEdgeId b = twin(loop.back());
    const HEdgeId step = inner ? mesh.HENextOneRing(b) : mesh.HEPrevOneRing(b);
    if (!step.isValid()) return {};
    // Checked before the push, so the start is not repeated at the end.
    if (step == s) return loop;
    loop.push_back(step);
    if (loop.size() > limit) return {};
  }
}

BoundaryLoop findBounaryLoop(const Tessel& mesh, HEdgeId h, const FaceBitSet& region, bool) {
  if (!mesh.Valid(h) || !mesh.IsBoundary(edgeOf(h), region)) return {};
  // Puts the region on the left before walking; the direction is thus fixed and the last parameter
  // is not used.
  if (region.test(mesh.HERight(h))) h = twin(h);
  BoundaryLoop loop;
  loop.reserve(kLoopReserve);
  const size_t limit = walkLimit(mesh);
  // The turn about each rim vertex crosses region faces only, so its steps
  // are plain face steps; the counter bounds turns and pushes together.
  HEdgeId c = h;
  for (size_t steps = 1;; ++steps) {
    // A boundary half-edge is recorded and flipped to move on to its end vertex; any other one is
    // just a stage of the turn about the current vertex.
    if (mesh.Valid(c) && mesh.IsBoundary(edgeOf(c), region)) {
      loop.push_back(c);
      c = twin(c);
    }
    c = mesh.HEPrevOneRing(c);
    if (!c.isValid() || steps > limit) return {};
    if (c == h) return loop;
  }
}

BoundaryLoops findBounaryLoops(const Tessel& mesh, bool inner) {
  return allLoops(
      mesh, [&](EdgeId e) { return mesh.IsBoundary(e); },
      [&](HEdgeId h) { return findBounaryLoop(mesh, h, inner); });
}

BoundaryLoops findBounaryLoops(const Tessel& mesh, const FaceBitSet& region, bool inner) {
  return allLoops(
      mesh, [&](EdgeId e) { return mesh.IsBoundary(e, region); },
      [&](HEdgeId h) { return findBounaryLoop(mesh, h, region, inner); });
}

}  // namespace wold
