#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Id.h"

namespace wold {

// Welds the vertices of its mesh that have exactly equal positions (+0 and
// -0 alike) and rebuilds the mesh in place, keeping id maps between the mesh
// before the run (A) and after it (B). New vertex ids follow the lowest old id
// of each position; new face ids follow the old ids of the faces the rebuild
// keeps (a face whose corners were welded together, or one the rebuild
// refuses on a full edge, maps to -1). A mesh without faces or without
// vertices in use is left as it is and the run fails with code 6.
class TESSEL_API MeshMerging : public MeshOperator {
 public:
  explicit MeshMerging(std::shared_ptr<Tessel> mesh);
  MeshMerging(const MeshMerging&) = default;
  MeshMerging(MeshMerging&&) = default;
  MeshMerging& operator=(const MeshMerging&) = default;
  MeshMerging& operator=(MeshMerging&&) = default;
  ~MeshMerging() override;

  // Entries of the last run; -1 for a negative id or one beyond the map.
  VertId VertextMappingAtoB(VertId v) const { return at(vertexAtoB_, v.id); }
  FaceId FaceMappingAtoB(FaceId f) const { return at(faceAtoB_, f.id); }
  VertId VertextMappingBtoA(VertId v) const { return at(vertexBtoA_, v.id); }
  FaceId FaceMappingBtoA(FaceId f) const { return at(faceBtoA_, f.id); }

 protected:
  // Does not call progress.
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  template <class T>
  static T at(const std::vector<T>& map, int id) {
    return id >= 0 && size_t(id) < map.size() ? map[size_t(id)] : T();
  }

  std::vector<VertId> vertexAtoB_;
  std::vector<FaceId> faceAtoB_;
  std::vector<VertId> vertexBtoA_;
  std::vector<FaceId> faceBtoA_;
};

}  // namespace wold
