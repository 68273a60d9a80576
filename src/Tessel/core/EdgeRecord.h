#pragma once

#include "Tessel/math/Id.h"

namespace wold {

// One side of an edge: its vertex and the face that runs from this vertex to
// the other side's vertex (-1 on an open side).
struct EdgeSide {
  VertId v;
  FaceId f;
  friend constexpr bool operator==(const EdgeSide&, const EdgeSide&) = default;
};

// The face on e1 is the left face of half-edge 2e, the face on e2 that of
// 2e + 1. Hot loops read the four ints by half-edge arithmetic.
struct EdgeRecord {
  EdgeSide e1;
  EdgeSide e2;

  constexpr EdgeSide& side(int k) noexcept { return k ? e2 : e1; }
  constexpr const EdgeSide& side(int k) const noexcept { return k ? e2 : e1; }
  friend constexpr bool operator==(const EdgeRecord&, const EdgeRecord&) = default;
};
static_assert(sizeof(EdgeRecord) == 16, "edge records are four 32-bit values");

}  // namespace wold
