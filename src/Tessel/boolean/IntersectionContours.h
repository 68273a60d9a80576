#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/boolean/CollidingEdgeTris.h"
#include "Tessel/boolean/PrecisePredicates.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold::alg {

// One crossing of a contour: half-edge `edge` of one mesh through face `tri`
// of the other; isEdgeATriB tells which is which.
struct VariableEdgeTri {
  HEdgeId edge;
  FaceId tri;
  bool isEdgeATriB = false;

  friend bool operator==(const VariableEdgeTri&, const VariableEdgeTri&) = default;
};

// The crossings along one curve where the surfaces meet. The next element
// lies in the face on the left of an element's edge (for a crossing of b's
// edges that edge is the twin of the one found). A closed contour repeats its
// first element last; an open one ends at a mesh boundary.
using IntersectionContour = std::vector<VariableEdgeTri>;
using ContinuousContours = std::vector<IntersectionContour>;

// The index of both crossing lists while they are linked. Crossing index i
// below the size of the first list is its entry i; the rest follow on from
// the second list.
struct AccumulativeSet {
  struct Key {
    int edge = -1;  // undirected edge index
    int tri = -1;
    bool isEdgeATriB = false;

    friend bool operator==(const Key&, const Key&) = default;
    template <class H>
    friend H AbslHashValue(H h, const Key& k) {
      return H::combine(std::move(h), int(unsigned(34u * unsigned(k.edge) + 46u * unsigned(k.tri) + (k.isEdgeATriB ? 1u : 0u))));
    }
  };
  struct Entry {
    bool isEdgeATriB = false;
    int index = -1;  // within its own list
  };
  struct Links {
    int previous = -1;
    int next = -1;
  };

  const Tessel* meshA = nullptr;
  const Tessel* meshB = nullptr;
  HashMap<Key, Entry> crossings;
  std::vector<Links> linksA;
  std::vector<Links> linksB;
};

// Indexes both lists; a repeated key keeps its first entry.
AccumulativeSet buildAccumulativeSet(const Tessel& a, const Tessel& b, const std::vector<EdgeTri>& listA,
                                     const std::vector<EdgeTri>& listB);
// Links every crossing to its successor along the curve.
TESSEL_API void parallelPrepareLinkedLists(const std::vector<EdgeTri>& listA, const std::vector<EdgeTri>& listB,
                                           AccumulativeSet& set);
// Chains the linked crossings into contours, in the order of their lowest
// crossing index. A chain that loops without coming back to its start (which
// complete crossing lists never give) ends where it would repeat itself.
TESSEL_API ContinuousContours orderIntersectionContours(const AccumulativeSet& set, const std::vector<EdgeTri>& listA,
                                                        const std::vector<EdgeTri>& listB);
// One point per element, exact on the grid of conv, in a's space.
TESSEL_API std::vector<std::vector<Vector3d>> extractIntersectionContours(const Tessel& a, const Tessel& b,
                                                                          const ContinuousContours& contours,
                                                                          const CoordinateConverters& conv,
                                                                          const Affine3d* transformB = nullptr);
// The whole chain: converters, exact crossings, linking and points. Every
// contour is kept, also one lying inside a single face. Meshes whose common
// box has no extent give no contour.
TESSEL_API std::vector<std::vector<Vector3d>> findIntersectionContours(const Tessel& a, const Tessel& b,
                                                                       const Affine3d* transformB = nullptr);

}  // namespace wold::alg
