#pragma once

#include <vector>

#include "Tessel/core/BitSet.h"
#include "Tessel/math/Id.h"

namespace wold {

class Tessel;

namespace alg {

// The faces reached from the left side of a set of seed half-edges without
// crossing a seed: seeds are walls in the first pass only, so a flood that
// later reaches a seed's right face got there around the seeds.
class LeftFaceFlood {
 public:
  explicit LeftFaceFlood(const Tessel& mesh);

  void addSeed(HEdgeId h) { front_.push_back(h); }
  template <class Range>
  void addSeeds(const Range& hs) {
    front_.insert(front_.end(), hs.begin(), hs.end());
  }
  // Sized to the mesh's face slots.
  FaceBitSet run();

 private:
  const Tessel* mesh_;
  FaceBitSet visited_;
  std::vector<HEdgeId> front_;
  std::vector<HEdgeId> nextFront_;
};

}  // namespace alg
}  // namespace wold
