#pragma once

#include <functional>
#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshBaseSelection.h"

namespace wold {

class MeshEdgeSelection;
class MeshFaceSelection;

// A vertex selection; a live vertex is one with at least one edge.
class TESSEL_API MeshVertexSelection : public MeshBaseSelection<VertTag> {
 public:
  using VertexFilter = std::function<bool(VertId, const Tessel&)>;

  explicit MeshVertexSelection(std::shared_ptr<Tessel> mesh) : MeshBaseSelection(std::move(mesh)) {}
  explicit MeshVertexSelection(std::shared_ptr<const Tessel> mesh) : MeshBaseSelection(std::move(mesh)) {}
  MeshVertexSelection(const MeshVertexSelection&) = default;
  MeshVertexSelection& operator=(const MeshVertexSelection&) = default;
  ~MeshVertexSelection() override = default;
  // The ends of the live edges, on the same mesh.
  explicit MeshVertexSelection(const MeshEdgeSelection& edges);
  // The corners of the live faces, on the same mesh.
  explicit MeshVertexSelection(const MeshFaceSelection& faces);

  bool Select(VertId v, bool force) override;

  // Up to `rings` layers of edge neighbours, stopping at the first layer that
  // adds nothing. The filter (true accepts; empty accepts all) is asked for
  // every neighbour, selected or not.
  void ExpandSelection(int rings, VertexFilter filter = {});
};

}  // namespace wold
