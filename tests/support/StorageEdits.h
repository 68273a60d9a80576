#pragma once

#include "Tessel/core/Tessel.h"

// Consistent state changes made through the storage-level operations, for
// tests that need freed faces, faceless edges or freed vertices.
namespace testmesh {

// Frees face f and leaves its edges allocated (faceless when f was their only
// face); corners left without faces drop out of the valid-vertex set.
inline void detachFace(wold::Tessel& mesh, wold::FaceId f) {
  using namespace wold;
  const Index<EdgeId, 3> slots = mesh.FaceEdgeRecords()[f];
  const Index<VertId, 3> corners = mesh.FaceRecords()[f];
  for (EdgeId e : slots) {
    mesh.replaceEdgeTriangle(e, f, FaceId());
    mesh.edgeRefs()[e.id] -= 1;
  }
  mesh.deallocateFace(f);
  for (VertId v : corners) {
    bool hasFace = false;
    for (int e : mesh.VertexEdgeLists().values(v.id)) {
      const EdgeRecord& r = mesh.EdgeRecords()[EdgeId(e)];
      hasFace = hasFace || r.e1.f.isValid() || r.e2.f.isValid();
    }
    if (!hasFace) mesh.validVerts().reset(v);
  }
  mesh.updateTimeStamp();
}

// Frees an edge without faces; its ends lose a reference (and stay allocated).
inline void freeLoneEdge(wold::Tessel& mesh, wold::EdgeId e) {
  const wold::EdgeRecord r = mesh.EdgeRecords()[e];
  for (wold::VertId v : {r.e1.v, r.e2.v}) {
    mesh.vertexEdges().remove(v.id, e.id);
    mesh.vertexRefs()[v.id] -= 1;
  }
  mesh.edgeRefs().Decrease(e.id);
  mesh.updateTimeStamp();
}

// Frees a vertex that has no edges (count 0).
inline void freeLoneVertex(wold::Tessel& mesh, wold::VertId v) {
  mesh.vertexRefs().Decrease(v.id);
  mesh.updateTimeStamp();
}

}  // namespace testmesh
