#pragma once

#include <vector>

#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/math/Id.h"

namespace wold {
class Tessel;
}

// Rim walks and the loop-splitting step shared by hole filling and stitching.
namespace wold::alg::detail {

// The rim through h by the map (when given) or by the mesh's boundary step,
// h first; empty when it does not close (see AlgFillHole.h).
std::vector<HEdgeId> walkRim(const Tessel& mesh, HEdgeId h, const HEdgeNextMap* next);
// A half-edge of an allocated edge slot.
bool isHalfEdgeSlot(const Tessel& mesh, HEdgeId h);
// Third corner of the face on the other side of h; -1 when there is none.
VertId cornerAcross(const Tessel& mesh, HEdgeId h);
// Sets each face in the set, growing it; no-op for a null set.
void recordFaces(FaceBitSet* out, const std::vector<FaceId>& faces);

// Private next and prev maps over one or more loops, split by new edges.
// Remembers the edges and faces it adds so a caller can drop the faceless
// edges, or everything, afterwards.
class LoopSplitter {
 public:
  LoopSplitter(Tessel& mesh, size_t reserve);

  void addLoop(const std::vector<HEdgeId>& loop);
  HEdgeId next(HEdgeId h) const;

  // A faceless edge from the origin of t to the origin of u, relinking the
  // maps so that it and u start one loop and its twin and t the other. -1,
  // nothing added, when t or u is not in the maps, the origins coincide or
  // an edge already joins them.
  HEdgeId connect(HEdgeId t, HEdgeId u);
  // Adds the face on the left of h when its loop is a triangle; false when it
  // is not one or the mesh refuses the face.
  bool closeTriangle(HEdgeId h);

  const std::vector<FaceId>& faces() const noexcept { return faces_; }
  // Frees the added edges that have no face.
  void removeFacelessEdges();
  // Removes every added face and edge.
  void rollBack();

 private:
  Tessel& mesh_;
  HEdgeNextMap next_;
  HEdgeNextMap prev_;
  std::vector<EdgeId> edges_;
  std::vector<FaceId> faces_;
};

}  // namespace wold::alg::detail
