/*
 * Collects edges into a selection, singly or as the sides of a face selection's live faces.
 */
#include "Tessel/repair/MeshEdgeSelection.h"

#include "Tessel/repair/MeshFaceSelection.h"

namespace wold {

bool MeshEdgeSelection::Select(EdgeId e, bool force) {
  if (!force && !isLive(e)) return false;
  return select(e);
}

std::shared_ptr<MeshEdgeSelection> MeshEdgeSelection::GenerateFromFaceSel(const MeshFaceSelection& faces) {
  auto out = std::make_shared<MeshEdgeSelection>(faces.GetMesh());
  out->ConvertFaceToEdge(faces);
  return out;
}

void MeshEdgeSelection::ConvertFaceToEdge(const MeshFaceSelection& faces) {
  // Liveness is checked on the face, so its sides skip the edge test and go straight to select.
  for (FaceId f : faces)
    if (mesh_ && mesh_->Valid(f))
      for (EdgeId e : mesh_->GetFaceEdgesUnsafe(f)) select(e);
}

}  // namespace wold
