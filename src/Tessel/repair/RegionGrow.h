#pragma once

#include <functional>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/math/Id.h"

namespace wold {
class Tessel;
}

// Growing and shrinking vertex and face regions by whole layers. None of these
// changes the mesh; the in-place forms change only the set they are given (the
// layered forms first grow a set smaller than the slot count of its kind).
namespace wold::alg {

// Hop-count forms through the metric fronts with every edge counting 1; hops
// of 0 or less change nothing. The face forms add (remove) the faces whose
// corners all lie within hops edges of the region's boundary vertices.
TESSEL_API void expand(const Tessel& mesh, FaceBitSet& region, int hops);
TESSEL_API void shrink(const Tessel& mesh, FaceBitSet& region, int hops);
TESSEL_API void expand(const Tessel& mesh, VertBitSet& region, int hops);
// v and every vertex within hops edges of it, sized to the vertex slots; an
// empty set for an id outside the slots.
TESSEL_API VertBitSet expand(const Tessel& mesh, VertId v, int hops);
// Always a set of size 0.
TESSEL_API FaceBitSet expand(const Tessel& mesh, FaceId f, int hops);
// Keeps a vertex only when no valid vertex outside the region lies within hops
// edges of it; the result holds valid vertices only.
TESSEL_API void shrink(const Tessel& mesh, VertBitSet& region, int hops);

// One layer across edges, in parallel. Stop edges (may be null) are never
// crossed. The valid part of the region plus every valid face sharing a
// crossable edge with it.
TESSEL_API FaceBitSet expandFaces(const Tessel& mesh, const FaceBitSet& region, const EdgeBitSet* stopEdges = nullptr);
// The valid part of the region less the faces that share a crossable edge with
// an existing face outside it (an open mesh edge removes nothing).
TESSEL_API FaceBitSet shrinkFaces(const Tessel& mesh, const FaceBitSet& region, const EdgeBitSet* stopEdges = nullptr);
// The region's faces that share an edge with an existing face outside it.
TESSEL_API FaceBitSet getBoundaryFaces(const Tessel& mesh, const FaceBitSet& region);

using FaceAcceptFn = std::function<bool(FaceId)>;

// Breadth-first growth by layers (a negative count: until nothing is left to
// reach); the number of elements added. An element joins in the first layer
// that reaches it, never across a stop edge, never outside the limit (null:
// no limit). The acceptance test (empty accepts all) is asked each time an
// edge of the front reaches a face still outside the region, so a rejected
// face can be asked again.
TESSEL_API int expandFacesIterative(const Tessel& mesh, FaceBitSet& region, int layers,
                                    const EdgeBitSet* stopEdges = nullptr, const FaceBitSet* limit = nullptr);
TESSEL_API int expandFacesFunc(const Tessel& mesh, FaceBitSet& region, int layers, const FaceAcceptFn& accept,
                               const EdgeBitSet* stopEdges = nullptr, const FaceBitSet* limit = nullptr);
TESSEL_API int expandVertsIterative(const Tessel& mesh, VertBitSet& region, int layers,
                                    const VertBitSet* limit = nullptr);

}  // namespace wold::alg
