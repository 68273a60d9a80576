#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/core/WoldOperator.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"

namespace wold {

class Tessel;

// The maps a part append fills; a null member is not produced. Entries are
// inserted or overwritten. The target-to-source vectors are first resized to
// the target's slot counts of their kind (new entries -1), then grow with the
// elements the call creates.
struct PartMapping {
  // Source face to the target face made from it; -1 for a refused face.
  HashMap<FaceId, FaceId>* sourceToTargetFaces = nullptr;
  // Contour vertices included.
  HashMap<VertId, VertId>* sourceToTargetVerts = nullptr;
  // Source edge to the half-edge of the last new face built on it.
  HashMap<EdgeId, HEdgeId>* sourceToTargetEdges = nullptr;
  WoldVector<FaceId, FaceId>* targetToSourceFaces = nullptr;
  // Set for the vertices the call creates only.
  WoldVector<VertId, VertId>* targetToSourceVerts = nullptr;
  // Target edge to the first half-edge of its source edge.
  WoldVector<HEdgeId, EdgeId>* targetToSourceEdges = nullptr;
};

namespace alg {

// Half-edge chains, one vector per contour.
using HEdgeContours = std::vector<std::vector<HEdgeId>>;

// Appends the live faces of the source region (ascending ids) to the target;
// a target vertex is created for each source vertex when a region face first
// uses it. The maps, when given, are indexed by source id and sized to the
// source's slots (-1 where nothing was made): the target face (-1 when the
// target refused it), the target vertex, and the target half-edge of the
// last face built on the edge. Source and target may be the same mesh.
TESSEL_API void addMesh(Tessel& target, const RegionMesh<FaceTag>& source,
                        WoldVector<FaceId, FaceId>* faceMap = nullptr, WoldVector<VertId, VertId>* vertMap = nullptr,
                        WoldVector<HEdgeId, EdgeId>* edgeMap = nullptr);

// Appends the live faces of the range (ascending ids), reversed when `flip`
// is set, so that edge k of every new face still joins its corners k, k + 1.
// Contour i of the source is laid onto contour i of the target position by
// position over the target contour's length: the ends of each source
// half-edge map to the ends of the target half-edge, so the part is joined
// to the target along them. False, changing nothing, when the source
// contours are fewer or shorter than the target ones or name a half-edge
// whose edge is not allocated in its mesh. Refused faces map to -1. The face
// list pointer is part of the interface the booleans call and is not read.
TESSEL_API bool addMeshPartRange(Tessel& target, const Tessel& source, FaceBitSet::const_iterator begin,
                                 FaceBitSet::const_iterator end, const std::vector<FaceId>* faceList, bool flip,
                                 const HEdgeContours& targetContours, const HEdgeContours& sourceContours,
                                 const PartMapping& map);
// The range of the source region (null: every allocated source face).
TESSEL_API void addMeshPart(Tessel& target, const RegionMesh<FaceTag>& source, const PartMapping& map);
TESSEL_API bool addMeshPart(Tessel& target, const RegionMesh<FaceTag>& source, bool flip,
                            const HEdgeContours& targetContours, const HEdgeContours& sourceContours,
                            const PartMapping& map);

// Maps every listed face to the origin's entry, or to the origin itself when
// it has none; nothing for a null map.
TESSEL_API void inheritFaceMapping(HashMap<FaceId, FaceId>* map, const std::vector<FaceId>& faces, FaceId origin);

}  // namespace alg

class TESSEL_API AppendOperatorStatus : public MeshOperatorStatus {
 public:
  enum : int { NoCandidates = 1000 };
  using MeshOperatorStatus::MeshOperatorStatus;
  ~AppendOperatorStatus() override;
  // "NoCandidates" for 1000, else the base texts.
  std::string ToString() const override;
};

// Appends a list of meshes into its own mesh, as they are or sharing vertices
// at equal positions, and keeps per-mesh vertex and face maps of the last run
// (source id to id in the operator's mesh, -1 where nothing was appended).
// The appended meshes are only read. The progress callable is not invoked.
class TESSEL_API MeshAppend : public MeshOperator {
 public:
  enum AppendMode : int32_t { Simple = 0, SharedVertices = 1 };

  explicit MeshAppend(std::shared_ptr<Tessel> mesh);
  MeshAppend(const MeshAppend&) = default;
  MeshAppend(MeshAppend&&) = default;
  MeshAppend& operator=(const MeshAppend&) = default;
  MeshAppend& operator=(MeshAppend&&) = default;
  ~MeshAppend() override;

  // Empties the list, offers each mesh to AddAppendMesh; answers how many
  // were accepted.
  int SetAppendMesh(const std::vector<std::shared_ptr<Tessel>>& meshes);
  // 1 when added; 0, with an error line, for a null mesh or the operator's
  // own mesh.
  int AddAppendMesh(std::shared_ptr<Tessel> mesh);
  // Held without ownership: the caller keeps it alive until the run. The
  // operator's own mesh is refused as above.
  int AddAppendMesh(const Tessel& mesh);
  // Not checked: a run with another value fails with code 1.
  void SetAppendMode(AppendMode mode) { mode_ = mode; }

  // -1 for an index or id that is negative or beyond the map.
  VertId GetAppendedVert(int meshIndex, VertId v) const { return at(vertMaps_, meshIndex, v.id); }
  FaceId GetAppendedFace(int meshIndex, FaceId f) const { return at(faceMaps_, meshIndex, f.id); }

 protected:
  // 1000 without candidates, 1 for an unknown mode, else 0.
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  void appendSimple();
  void appendShared();

  template <class T>
  static T at(const std::vector<std::vector<T>>& maps, int index, int id) {
    if (index < 0 || size_t(index) >= maps.size()) return T();
    const std::vector<T>& map = maps[size_t(index)];
    return id >= 0 && size_t(id) < map.size() ? map[size_t(id)] : T();
  }

  std::vector<std::shared_ptr<const Tessel>> meshes_;
  std::vector<std::vector<VertId>> vertMaps_;
  std::vector<std::vector<FaceId>> faceMaps_;
  AppendMode mode_ = Simple;
};

}  // namespace wold
