/*
 * Turns edge or face selections into vertex selections and grows a vertex selection ring by ring.
 * The conversions insert through select directly, skipping the isLive check in Select, because
 * they take vertices only from edges or faces already found valid. ExpandSelection goes through
 * Select unforced, so isLive guards each neighbour.
 */
#include "Tessel/repair/MeshVertexSelection.h"

#include <utility>
#include <vector>

#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshFaceSelection.h"

namespace wold {

MeshVertexSelection::MeshVertexSelection(const MeshEdgeSelection& edges) : MeshBaseSelection(edges.GetMesh()) {
  for (EdgeId e : edges)
    if (mesh_ && mesh_->Valid(e))
      for (VertId v : mesh_->GetEdge(e)) select(v);
}

MeshVertexSelection::MeshVertexSelection(const MeshFaceSelection& faces) : MeshBaseSelection(faces.GetMesh()) {
  for (FaceId f : faces)
    if (mesh_ && mesh_->Valid(f))
      for (VertId v : mesh_->GetFaceVertsUnsafe(f)) select(v);
}

bool MeshVertexSelection::Select(VertId v, bool force) {
  if (!force && !isLive(v)) return false;
  return select(v);
}

void MeshVertexSelection::ExpandSelection(int rings, VertexFilter filter) {
  if (!filter) filter = [](VertId, const Tessel&) { return true; };
  std::vector<VertId> frontier = ConvertToVector(), added;
  added.reserve(frontier.size());
  for (int layer = 0; layer < rings; ++layer) {
    added.clear();
    for (VertId v : frontier)
      for (VertId u : mesh_->VertexVertexIter(v))
        if (filter(u, *mesh_) && Select(u, false)) added.push_back(u);
    if (added.empty()) return;
    // Only vertices added in this layer spread further; the neighbours of older ones have already
    // been visited.
    std::swap(frontier, added);
  }
}

}  // namespace wold
