#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Iterator.h"

namespace wold {

class MeshFaceSelection;
class Tessel;

// Splits its mesh into connected groups of faces, joined across shared edges
// (the default) or through shared vertices, and hands them out as face
// selections or as new meshes. A run sorts the groups largest first: by face
// count across edges, by surface area through vertices; equal keys keep the
// order of the groups' lowest element ids. The groups stay as the last run
// left them whatever happens to the mesh later; a run replaces the list but
// never changes selections handed out before. Never edits the mesh; a run
// never fails and does not call its progress callable.
class TESSEL_API MeshConnectivity : public MeshConstOperator {
 public:
  // Any value but FaceBase joins through vertices.
  enum ConnectionBase : int32_t { VertexBase = 0, FaceBase = 1 };

  explicit MeshConnectivity(std::shared_ptr<Tessel> mesh);
  // Holds the mesh without owning it: it must outlive the operator, its
  // groups and their use.
  explicit MeshConnectivity(const Tessel& mesh);
  MeshConnectivity(const MeshConnectivity&) = default;
  MeshConnectivity& operator=(const MeshConnectivity&) = default;
  // Copies the rest but takes the groups over, leaving the other without.
  MeshConnectivity(MeshConnectivity&& other) noexcept;
  MeshConnectivity& operator=(MeshConnectivity&& other) noexcept;
  ~MeshConnectivity() override;

  void SetConnection(ConnectionBase connection) { connection_ = connection; }
  ConnectionBase Connection() const noexcept { return connection_; }

  int GroupCount() const noexcept { return int(groups_.size()); }
  // 0 for an index outside the list.
  int GroupFaceCount(int index) const;
  // The group itself, shared; null for an index outside the list.
  std::shared_ptr<MeshFaceSelection> GetGroup(int index) const;
  // The groups from max(first, 0) on; refers to this operator, which must
  // outlive it.
  Iterator<std::shared_ptr<MeshFaceSelection>> GroupIter(int first) const;
  // The first group; null without groups.
  std::shared_ptr<MeshFaceSelection> GetLargestTriangles() const;
  std::vector<std::shared_ptr<MeshFaceSelection>> GetAreaTriangles() const { return groups_; }

  // New meshes of the groups' live faces; null where there is no such group.
  std::shared_ptr<Tessel> GetLargestAreaMesh() const;
  std::shared_ptr<Tessel> GetSmallestAreaMesh() const;
  std::shared_ptr<Tessel> GetDividedMesh(int index) const;
  std::vector<std::shared_ptr<Tessel>> GetAllDivideAreas() const;
  // The group of greatest (least) enclosed volume, the first one on ties;
  // null without groups or when no volume is a number.
  std::shared_ptr<Tessel> GetLargestVolumeMesh() const;
  std::shared_ptr<Tessel> GetSmallestVolumeMesh() const;

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  void FaceBaseCompute();
  void VertexBaseCompute();
  std::shared_ptr<Tessel> extract(int index) const;
  // Groups numbered as `numbers` says for each live face's first corner
  // (vertex base) or the face itself, in ascending face order.
  template <class NumberOf>
  void fillGroups(int count, NumberOf&& numberOf);
  template <class Better>
  std::shared_ptr<Tessel> volumeExtreme(double start, Better&& better) const;

  ConnectionBase connection_ = FaceBase;
  std::vector<std::shared_ptr<MeshFaceSelection>> groups_;
};

}  // namespace wold
