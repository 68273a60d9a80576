#pragma once

#include "Tessel/core/Tessel.h"

namespace wold::alg {

// Calls body(h) for every half-edge leaving v, in the order of v's edge list
// (the order of Tessel::HEOneRingIter) but without a coroutine frame, for the
// inner loops of the searches. Any id is accepted: a slot without edges, a
// free slot and an id outside the slots have no half-edges.
template <class Body>
void forEachOutgoing(const Tessel& mesh, VertId v, Body&& body) {
  const EdgeRecordVector& edges = mesh.EdgeRecords();
  for (int e : mesh.VertexEdgeLists().values(v.id)) {
    const EdgeRecord& r = edges[EdgeId(e)];
    if (r.e1.v == v)
      body(HEdgeId(2 * e));
    else if (r.e2.v == v)
      body(HEdgeId(2 * e + 1));
  }
}

}  // namespace wold::alg
