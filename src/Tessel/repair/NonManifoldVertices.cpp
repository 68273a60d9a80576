/*
 * Tests whether a vertex's edges form one closed ring, and removes the faces around a vertex, one
 * isolated group at a time.
 */
#include "Tessel/repair/NonManifoldVertices.h"

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshFaceSelection.h"

namespace wold::detail {

bool isNonManifoldVertex(const Tessel& mesh, VertId v) {
  const int count = mesh.GetVertexEdgesCountUnsafe(v);
  const HEdgeId h0 = mesh.HalfEdge(v);
  if (!h0.isValid()) return true;
  HEdgeId h = mesh.HENextOneRing(h0);
  int steps = 1;
  while (h != h0) {
    // Bounds a walk that never returns to h0: with count 6, a seventh step gives true.
    if (++steps > count || !h.isValid()) return true;
    h = mesh.HENextOneRing(h);
  }
  // Two fans of 3 edges each give count 6 but close after 3 steps.
  return steps != count;
}

void removeVertexFan(const std::shared_ptr<Tessel>& mesh, VertId v) {
  if (!mesh->Valid(v)) return;
  MeshFaceSelection around(mesh);
  for (FaceId f : mesh->VertexFaceIter(v)) around.Select(f, false);
  for (const auto& group : around.DivideIsolateGroup()) mesh->RemoveFaces(*group, false);
}

}  // namespace wold::detail
