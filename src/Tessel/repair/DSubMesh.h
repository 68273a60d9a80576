#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"

namespace wold {

class MeshEdgeSelection;
class MeshFaceSelection;
class MeshVertexSelection;

// A region of a shared base mesh copied into a mesh of its own, with id maps
// both ways, and written back after editing. The merge splices the edited
// region in along the border with the rest of the base mesh, so that border
// (its edges and their end positions, in both meshes) and the region's faces
// in the base must be left alone between build and merge; a changed one makes
// the merge refuse with both meshes untouched.
//
// Copies share the two meshes and the selections; moves leave the source
// empty. One thread at a time.
class TESSEL_API DSubMesh {
 public:
  using VertMap = WoldVector<VertId, VertId>;
  using FaceMap = WoldVector<FaceId, FaceId>;

  explicit DSubMesh(std::shared_ptr<Tessel> base);
  DSubMesh(const DSubMesh&) = default;
  DSubMesh& operator=(const DSubMesh&) = default;
  DSubMesh(DSubMesh&& other) noexcept;
  DSubMesh& operator=(DSubMesh&& other) noexcept;
  ~DSubMesh();

  // Discards any earlier build and copies the listed faces (in the argument's
  // order, each once; ids that are not faces of the base are skipped) into a
  // fresh sub mesh: vertices 0, 1, ... in first-use order, faces in list
  // order. With boundary information the result can be merged. Always true.
  bool BuildSubMesh(const MeshFaceSelection& faces, bool withBoundaryInfo);
  bool BuildSubMesh(const std::vector<FaceId>& faces, bool withBoundaryInfo);
  bool BuildSubMesh(const FaceBitSet& faces, bool withBoundaryInfo);

  // Replaces the region in the base by the sub mesh's faces. True when done,
  // or at once when the sub mesh was not edited since the build. False,
  // touching nothing, without boundary information (or after a merge) and
  // when the border or a region face changed in either mesh. False with an
  // error logged when the base refused some sub faces: the region is then
  // replaced by the accepted ones. The flag has no effect; it is kept for
  // callers that pass one.
  bool MergingSubMesh(bool unused = false);

  // -1 for a negative id, one past the map, or an unmapped entry.
  VertId BaseToSubVid(VertId v) const { return lookup(baseToSubV_, v); }
  FaceId BaseToSubFid(FaceId f) const { return lookup(baseToSubF_, f); }
  VertId SubToBaseVid(VertId v) const { return lookup(subToBaseV_, v); }
  FaceId SubToBaseFid(FaceId f) const { return lookup(subToBaseF_, f); }
  // The edge joining the mapped ends in the other mesh, or -1.
  EdgeId BaseToSubEid(EdgeId e) const;
  EdgeId SubToBaseEid(EdgeId e) const;

  std::shared_ptr<Tessel> GetBaseMesh() const { return base_; }
  std::shared_ptr<Tessel> GetSubMesh() const { return sub_; }
  // Made by a build with boundary information; dropped by a merge.
  std::shared_ptr<MeshEdgeSelection> BaseBoundaryEdge() const { return baseBoundaryEdges_; }
  std::shared_ptr<MeshEdgeSelection> BaseBorderEdge() const { return baseBorderEdges_; }
  std::shared_ptr<MeshVertexSelection> BaseBorderVertex() const { return baseBorderVerts_; }
  // Made by a merge: the new base faces, and their corners less the border.
  std::shared_ptr<MeshFaceSelection> MergedFace() const { return mergedFaces_; }
  std::shared_ptr<MeshVertexSelection> MergedVertex() const { return mergedVerts_; }

  VertMap GetVertexMapBaseToSub() const { return baseToSubV_; }
  VertMap GetVertexMapSubToBase() const { return subToBaseV_; }
  FaceMap GetFaceMapBaseToSub() const { return baseToSubF_; }
  FaceMap GetFaceMapSubToBase() const { return subToBaseF_; }

 private:
  template <class T, class IdType>
  static T lookup(const WoldVector<T, IdType>& map, IdType id) {
    return id.id >= 0 && size_t(id.id) < map.size() ? map[id] : T();
  }

  void Initialize(bool alsoMerged);
  void moveFrom(DSubMesh& other) noexcept;
  template <class Faces>
  bool build(const Faces& faces, bool withBoundaryInfo);
  void BuildSubMesh();
  VertId BuildSubmeshMappingIndex(VertId v);
  void ComputeBoundaryInfo();
  VertId MergeSubmeshMappingIndex(VertId v, VertMap& subToMerged);
  // The border as recorded, read only through checked lookups; fills the
  // sub-to-base map of the border vertices. False (logged) when it changed.
  bool checkBorder(VertMap& subToMerged) const;
  // Every listed face still has the corners it had at the build.
  bool regionUnchanged() const;

  std::shared_ptr<Tessel> base_;
  std::shared_ptr<Tessel> sub_;
  VertMap baseToSubV_;
  FaceMap baseToSubF_;
  VertMap subToBaseV_;
  FaceMap subToBaseF_;
  std::vector<FaceId> faces_;
  // The corners of each listed face at the build, in list order.
  std::vector<Index<VertId, 3>> faceCorners_;
  std::shared_ptr<MeshEdgeSelection> baseBoundaryEdges_;
  std::shared_ptr<MeshEdgeSelection> baseBorderEdges_;
  std::shared_ptr<MeshVertexSelection> baseBorderVerts_;
  std::shared_ptr<MeshFaceSelection> mergedFaces_;
  std::shared_ptr<MeshVertexSelection> mergedVerts_;
  int baseStamp_ = -1;
  int subStamp_ = -1;
};

}  // namespace wold
