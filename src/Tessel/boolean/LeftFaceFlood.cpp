/*
 * Marks faces breadth first, starting from the left faces of the seed half-edges. The front holds
 * half-edges whose left faces come next, and a newly marked face adds the twins of its other two
 * sides. run moves the result out, so an object serves one run, after its seeds are added.
 */
#include "Tessel/boolean/LeftFaceFlood.h"

#include <utility>

#include "Tessel/core/HashMap.h"
#include "Tessel/core/Tessel.h"

namespace wold::alg {

LeftFaceFlood::LeftFaceFlood(const Tessel& mesh) : mesh_(&mesh), visited_(mesh.RawFaceCount()) {}

FaceBitSet LeftFaceFlood::run() {
  const Tessel& m = *mesh_;
  HashSet<HEdgeId> seeds(front_.begin(), front_.end());
  auto visit = [&](HEdgeId h) {
    if (h.id < 0 || !m.Valid(h)) return false;
    const FaceId f = m.HELeft(h);
    if (f.id < 0 || size_t(f.id) >= visited_.size() || visited_.test(f)) return false;
    visited_.set(f);
    return true;
  };
  nextFront_.clear();
  for (const HEdgeId h : front_) {
    // An edge seeded in both directions is skipped, so neither half starts a flood.
    if (seeds.contains(twin(h)) || !visit(h)) continue;
    const HEdgeId prev = m.HEPrev(h), next = m.HENext(h);
    if (!seeds.contains(prev)) nextFront_.push_back(twin(prev));
    if (!seeds.contains(next)) nextFront_.push_back(twin(next));
  }
  std::swap(front_, nextFront_);
  while (!front_.empty()) {
    nextFront_.clear();
    for (const HEdgeId h : front_) {
      if (!visit(h)) continue;
      nextFront_.push_back(twin(m.HEPrev(h)));
      nextFront_.push_back(twin(m.HENext(h)));
    }
    std::swap(front_, nextFront_);
  }
  return std::move(visited_);
}

}  // namespace wold::alg
