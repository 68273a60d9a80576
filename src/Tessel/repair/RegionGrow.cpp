/*
 * Grows and shrinks regions of faces or vertices held as bit sets. The hop versions turn the count
 * into a distance limit for the metric front. The single-layer face functions start from valid
 * faces and clear bits in parallel. The layered functions hand a neighbour step and an admission
 * test to one breadth-first walk, which edits the region in place and returns how many elements it
 * added.
 */
#include "Tessel/repair/RegionGrow.h"

#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/VertexMetricFront.h"

namespace wold::alg {

namespace {

// Whether some edge of the valid face f that is in use and not a stop edge has
// across it a face for which `across` holds.
template <class Across>
bool anyFaceAcross(const Tessel& mesh, FaceId f, const EdgeBitSet* stopEdges, const Across& across) {
  for (EdgeId e : mesh.GetFaceEdgesUnsafe(f)) {
    if (!e.isValid() || (stopEdges && stopEdges->test(e)) || !mesh.Valid(e)) continue;
    // An open edge has no second face, so g is invalid and a mesh border alone never counts as a
    // face across.
    if (const FaceId g = mesh.GetEdgeOtherTidUnsafe(e, f); g.isValid() && across(g)) return true;
  }
  return false;
}

// Breadth-first layers: neighbours(x, visit) hands each element next to x to
// visit, which adds it when it is outside the region and admitted.
template <class Tag, class Neighbours, class Admit>
int growByLayers(WoldBitSet<Tag>& region, int layers, size_t slots, const Neighbours& neighbours,
                 const Admit& admit) {
  if (layers == 0) return 0;
  // A negative count means no limit. A layer that adds nothing ends the walk and every other layer
  // adds at least one element, so slots layers are enough.
  if (layers < 0) layers = int(slots);
  if (region.size() < slots) region.resize(slots);
  std::vector<Id<Tag>> front, next;
  front.reserve(region.count());
  next.reserve(front.capacity());
  for (Id<Tag> x : region) front.push_back(x);
  int added = 0;
  for (int layer = 0; layer < layers; ++layer) {
    next.clear();
    for (Id<Tag> x : front)
      neighbours(x, [&](Id<Tag> y) {
        // Membership is tested before admit, so admit is not asked about elements already inside.
        // One it refuses may be asked about again from another neighbour.
        if (!y.isValid() || region.test(y) || !admit(y)) return;
        // Set at once, so an element reached from two members of the front is queued and counted
        // once.
        region.set(y);
        next.push_back(y);
      });
    added += int(next.size());
    if (next.empty()) break;
    front.swap(next);
  }
  return added;
}

template <class Accept>
int growFaces(const Tessel& mesh, FaceBitSet& region, int layers, const EdgeBitSet* stopEdges,
              const FaceBitSet* limit, const Accept& accept) {
  auto neighbours = [&](FaceId f, const auto& visit) {
    // A starting region may hold faces that are not valid; they stay in it but spread to nothing.
    if (!mesh.Valid(f)) return;
    for (EdgeId e : mesh.GetFaceEdgesUnsafe(f))
      if (e.isValid() && !(stopEdges && stopEdges->test(e)) && mesh.Valid(e)) visit(mesh.GetEdgeOtherTidUnsafe(e, f));
  };
  // The limit comes first, so accept is never called for a face outside it.
  auto admit = [&](FaceId g) { return (!limit || limit->test(g)) && accept(g); };
  return growByLayers(region, layers, mesh.RawFaceCount(), neighbours, admit);
}

}  // namespace

void expand(const Tessel& mesh, FaceBitSet& region, int hops) {
  // The extra half puts the limit between whole path lengths: with edges of length 1, 2 hops give
  // 2.5, which takes in length 2 and leaves out 3.
  if (hops >= 1) expandFacesByMetric(mesh, identityMetric(), region, double(float(hops) + 0.5f));
}

void shrink(const Tessel& mesh, FaceBitSet& region, int hops) {
  if (hops >= 1) shrinkFacesByMetric(mesh, identityMetric(), region, double(float(hops) + 0.5f));
}

void expand(const Tessel& mesh, VertBitSet& region, int hops) {
  if (hops >= 1) expandVertsByMetric(mesh, identityMetric(), region, hops + 0.5);
}

VertBitSet expand(const Tessel& mesh, VertId v, int hops) {
  VertBitSet region(mesh.RawVertexCount());
  if (v.id < 0 || size_t(v.id) >= region.size()) return region;
  region.set(v);
  expand(mesh, region, hops);
  return region;
}

FaceBitSet expand(const Tessel&, FaceId, int) { return {}; }

void shrink(const Tessel& mesh, VertBitSet& region, int hops) {
  if (hops < 1) return;
  const VertBitSet& valid = mesh.GetValidVerts();
  // Shrinking is growing the complement: the valid vertices outside the region expand by the same
  // hops, and what they do not reach remains. Starting from valid also drops vertices that are not
  // valid from the result.
  VertBitSet outside = valid;
  outside -= region;
  expandVertsByMetric(mesh, identityMetric(), outside, double(float(hops) + 0.5f));
  region = valid;
  region -= outside;
}

FaceBitSet expandFaces(const Tessel& mesh, const FaceBitSet& region, const EdgeBitSet* stopEdges) {
  FaceBitSet out = mesh.GetValidFaces();
  // Each step reads only region, never out, so the result does not depend on the order in which
  // faces are handled and the growth stops at one layer.
  BitSetParallelFor(out, [&](FaceId f) {
    if (region.test(f)) return;
    if (!anyFaceAcross(mesh, f, stopEdges, [&](FaceId g) { return region.test(g); })) out.reset(f);
  });
  return out;
}

FaceBitSet shrinkFaces(const Tessel& mesh, const FaceBitSet& region, const EdgeBitSet* stopEdges) {
  FaceBitSet out = mesh.GetValidFaces();
  out &= region;
  BitSetParallelFor(out, [&](FaceId f) {
    // A face goes when an edge that is not a stop edge leads to a face outside the region.
    if (anyFaceAcross(mesh, f, stopEdges, [&](FaceId g) { return !region.test(g); })) out.reset(f);
  });
  return out;
}

FaceBitSet getBoundaryFaces(const Tessel& mesh, const FaceBitSet& region) {
  FaceBitSet out = mesh.GetValidFaces();
  out &= region;
  BitSetParallelFor(out, [&](FaceId f) {
    // The reverse of the shrinkFaces test, without stop edges: this keeps the faces that a shrink
    // would remove.
    if (!anyFaceAcross(mesh, f, nullptr, [&](FaceId g) { return !region.test(g); })) out.reset(f);
  });
  return out;
}

int expandFacesIterative(const Tessel& mesh, FaceBitSet& region, int layers, const EdgeBitSet* stopEdges,
                         const FaceBitSet* limit) {
  return growFaces(mesh, region, layers, stopEdges, limit, [](FaceId) { return true; });
}

int expandFacesFunc(const Tessel& mesh, FaceBitSet& region, int layers, const FaceAcceptFn& accept,
                    const EdgeBitSet* stopEdges, const FaceBitSet* limit) {
  if (!accept) return expandFacesIterative(mesh, region, layers, stopEdges, limit);
  return growFaces(mesh, region, layers, stopEdges, limit, accept);
}

int expandVertsIterative(const Tessel& mesh, VertBitSet& region, int layers, const VertBitSet* limit) {
  auto neighbours = [&](VertId v, const auto& visit) {
    forEachOutgoing(mesh, v, [&](HEdgeId h) { visit(mesh.HEDest(h)); });
  };
  auto admit = [&](VertId w) { return !limit || limit->test(w); };
  return growByLayers(region, layers, mesh.RawVertexCount(), neighbours, admit);
}

}  // namespace wold::alg
