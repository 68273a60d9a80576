#pragma once

#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshBaseSelection.h"

namespace wold {

class MeshFaceSelection;

// An edge selection; a live edge is one with at least one face.
class TESSEL_API MeshEdgeSelection : public MeshBaseSelection<EdgeTag> {
 public:
  explicit MeshEdgeSelection(std::shared_ptr<Tessel> mesh) : MeshBaseSelection(std::move(mesh)) {}
  explicit MeshEdgeSelection(std::shared_ptr<const Tessel> mesh) : MeshBaseSelection(std::move(mesh)) {}
  MeshEdgeSelection(const MeshEdgeSelection&) = default;
  MeshEdgeSelection& operator=(const MeshEdgeSelection&) = default;
  ~MeshEdgeSelection() override = default;

  bool Select(EdgeId e, bool force) override;

  // The side edges of the live faces, on the face selection's mesh.
  static std::shared_ptr<MeshEdgeSelection> GenerateFromFaceSel(const MeshFaceSelection& faces);

 private:
  void ConvertFaceToEdge(const MeshFaceSelection& faces);
};

}  // namespace wold
