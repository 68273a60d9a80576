#include "Tessel/repair/MeshMerging.h"

#include <algorithm>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/WoldAssert.h"
#include "Tessel/repair/DuplicateVertexMerge.h"

namespace wold {

namespace {

constexpr int kRebuildFailed = 6;

Index<VertId, 3> sorted(Index<VertId, 3> t) {
  std::sort(t.begin(), t.end());
  return t;
}

}  // namespace

MeshMerging::MeshMerging(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
MeshMerging::~MeshMerging() = default;

std::unique_ptr<MeshOperatorStatus> MeshMerging::UpdateMesh(ProgressFn) {
  Tessel& mesh = *mesh_;
  TimerStart("MeshMerging");
  vertexAtoB_.assign(mesh.RawVertexCount(), VertId());
  faceAtoB_.assign(mesh.RawFaceCount(), FaceId());
  vertexBtoA_.clear();
  faceBtoA_.clear();
  vertexBtoA_.reserve(mesh.ValidVertexCount());
  faceBtoA_.reserve(mesh.ValidFaceCount());

  std::vector<VertId> oldVertices;
  std::vector<Vector3d> positions;
  for (size_t v = 0; v < mesh.RawVertexCount(); ++v)
    if (mesh.Valid(VertId(v))) {
      oldVertices.push_back(VertId(v));
      positions.push_back(mesh.GetVertexUnsafe(VertId(v)));
    }
  std::vector<FaceId> oldFaces;
  for (size_t f = 0; f < mesh.RawFaceCount(); ++f)
    if (mesh.Valid(FaceId(f))) oldFaces.push_back(FaceId(f));
  // Checked before the rebuild, which would clear the mesh first.
  if (oldVertices.empty() || oldFaces.empty()) return std::make_unique<MeshOperatorStatus>(kRebuildFailed);

  std::vector<Vector3d> welded;
  const std::vector<int> ids = duplicateVertexMap(positions, 0.0, welded);
  for (size_t i = 0; i < ids.size(); ++i) {
    vertexAtoB_[size_t(oldVertices[i].id)] = VertId(ids[i]);
    if (size_t(ids[i]) == vertexBtoA_.size()) vertexBtoA_.push_back(oldVertices[i]);
  }
  TimerSnapShot("VertexMapping");

  std::vector<Index<VertId, 3>> faces;
  faces.reserve(oldFaces.size());
  for (FaceId f : oldFaces) {
    Index<VertId, 3> t = mesh.GetFaceVertsUnsafe(f);
    for (VertId& c : t) c = at(vertexAtoB_, c.id);
    faces.push_back(t);
  }
  TimerSnapShot("FaceMapping");

  if (!mesh.BuildMesh(welded, faces)) {
    TimerSnapShot("BuildMesh");
    return std::make_unique<MeshOperatorStatus>(kRebuildFailed);
  }
  // The build adds the faces it keeps in list order, only reorienting them,
  // and once it refuses a face it refuses every later face on the same three
  // vertices (its edges only gain faces); so matching corner sets in order
  // finds exactly the kept faces.
  size_t next = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (next == mesh.RawFaceCount() || sorted(mesh.GetFaceVertsUnsafe(FaceId(next))) != sorted(faces[i])) continue;
    faceAtoB_[size_t(oldFaces[i].id)] = FaceId(next++);
    faceBtoA_.push_back(oldFaces[i]);
  }
  WOLD_ASSERT(next == mesh.RawFaceCount());
  TimerSnapShot("BuildMesh");
  return std::make_unique<MeshOperatorStatus>();
}

}  // namespace wold
