#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"

namespace wold {

class Tessel;
class TextMesh;

// The character meshes of one line of text and their combination into one
// mesh, rebuilt on demand after the list changed. In the combined mesh the
// vertices of character c follow those of the characters before it.
class TESSEL_API TextMeshGroup {
 public:
  TextMeshGroup() = default;
  TextMeshGroup(const TextMeshGroup&) = default;
  TextMeshGroup& operator=(const TextMeshGroup&) = default;
  ~TextMeshGroup();

  // Both mark the group dirty, also when the list ends up empty, so the
  // combined mesh never outlives the text it came from.
  void Clear();
  void Add(std::shared_ptr<TextMesh> mesh);

  // When dirty: a new combined mesh of every character's origin mesh, in
  // order (an empty mesh for an empty list).
  void Rebuild();

  bool IsDirty() const noexcept { return dirty_; }
  // Null until the first rebuild.
  std::shared_ptr<Tessel> GetCombinedMesh() const { return combined_; }
  const std::vector<std::shared_ptr<TextMesh>>& GetTextMeshes() const noexcept { return meshes_; }
  int Count() const noexcept { return int(meshes_.size()); }
  // The combined-mesh id of vertex v of character `index`'s origin mesh, as
  // of the last rebuild; -1 for an index or id out of range.
  VertId CombinedVertexId(int index, VertId v) const;

 private:
  bool dirty_ = false;
  std::shared_ptr<Tessel> combined_;
  std::vector<std::shared_ptr<TextMesh>> meshes_;
  // Per character of the last rebuild: origin vertex slot to combined id.
  std::vector<std::vector<VertId>> vertexMaps_;
};

}  // namespace wold
