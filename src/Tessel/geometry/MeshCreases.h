#pragma once

#include <string>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/CanceledError.h"

namespace wold::math {

// Reduction body of the crease search: every body owns a bit set of all
// edge slots, and joining ORs them, so the result is the same whatever the
// split.
class TESSEL_API CreaseEdgesCalc {
 public:
  CreaseEdgesCalc(const Tessel& mesh, double threshold);
  CreaseEdgesCalc(CreaseEdgesCalc& other, tbb::split);

  void operator()(const tbb::blocked_range<int>& range);
  void join(const CreaseEdgesCalc& other) { edges_ |= other.edges_; }
  EdgeBitSet take() { return std::move(edges_); }

 private:
  const Tessel* mesh_;
  double threshold_;
  EdgeBitSet edges_;
};

// Valid edges (boundary ones included) whose dihedral cosine is at or below
// cos(angle) rounded to single precision: the angle between the two face
// normals is at least `angle`, folded either way. A boundary edge is marked
// only when that rounds to 1, an edge next to a zero-area face whenever the
// threshold is at least 0. Sized to the edge slots.
TESSEL_API EdgeBitSet findCreaseEdges(const Tessel& mesh, double angle);

// Vertices of the region (null: the valid vertices) off the boundary whose
// corner angles sum to less than minAngleSum; a vertex without edges counts
// as a sum of 0. Sized to the region. Fails with "Operation was canceled",
// dropping the partial set, when progress answers false.
TESSEL_API tl::expected<VertBitSet, std::string> findSpikeVertices(const Tessel& mesh, double minAngleSum,
                                                                   const VertBitSet* region,
                                                                   const ProgressFn& progress);

}  // namespace wold::math
