/*
 * Joins the character meshes into one mesh and records where each origin vertex went. Add and
 * Clear only set the dirty flag; the work waits for Rebuild. Until then the combined mesh and the
 * vertex maps still describe the previous list.
 */
#include "Tessel/text/TextMeshGroup.h"

#include <utility>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/text/TextMesh.h"

namespace wold {

TextMeshGroup::~TextMeshGroup() = default;

void TextMeshGroup::Clear() {
  meshes_.clear();
  dirty_ = true;
}

void TextMeshGroup::Add(std::shared_ptr<TextMesh> mesh) {
  if (!mesh) return;
  meshes_.push_back(std::move(mesh));
  dirty_ = true;
}

void TextMeshGroup::Rebuild() {
  if (!dirty_) return;
  // A fresh mesh leaves the one handed out earlier untouched for its holders.
  combined_ = std::make_shared<Tessel>();
  MeshAppend append(combined_);
  // Position in the append list of each character, -1 for one without a mesh.
  std::vector<int> listed;
  int accepted = 0;
  for (const std::shared_ptr<TextMesh>& mesh : meshes_) {
    std::shared_ptr<Tessel> origin = mesh->GetOriginTessel(false);
    // Only accepted meshes advance the position: if the second of three is refused, listed becomes
    // 0, -1, 1.
    listed.push_back(origin && append.AddAppendMesh(origin) == 1 ? accepted++ : -1);
  }
  if (accepted > 0) append.Update({});
  vertexMaps_.assign(meshes_.size(), {});
  for (size_t c = 0; c < meshes_.size(); ++c) {
    if (listed[c] < 0) continue;
    std::vector<VertId>& map = vertexMaps_[c];
    map.resize(size_t(meshes_[c]->VertexCount()));
    for (size_t v = 0; v < map.size(); ++v) map[v] = append.GetAppendedVert(listed[c], VertId(int(v)));
  }
  dirty_ = false;
}

VertId TextMeshGroup::CombinedVertexId(int index, VertId v) const {
  if (index < 0 || size_t(index) >= vertexMaps_.size()) return VertId();
  const std::vector<VertId>& map = vertexMaps_[size_t(index)];
  return v.id >= 0 && size_t(v.id) < map.size() ? map[size_t(v.id)] : VertId();
}

}  // namespace wold
