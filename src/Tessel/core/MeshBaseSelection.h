#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "Tessel/core/BitSet.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Iterator.h"

namespace wold {

// A set of vertex, edge or face ids of one mesh, with shared ownership of the
// mesh. The concrete selections decide in Select which ids they accept;
// everything else is common. A selection does not follow later edits: an id
// whose element is removed stays selected until deselected. Walks follow the
// id set's own order. Not synchronised; changing the selection invalidates
// running walks.
template <class Tag>
class MeshBaseSelection {
 public:
  using IdType = Id<Tag>;

  // The hash of an id is its own value.
  struct IdentityHash {
    size_t operator()(IdType id) const noexcept { return static_cast<size_t>(id.id); }
  };
  using IdSet = std::unordered_set<IdType, IdentityHash>;

  MeshBaseSelection(const MeshBaseSelection&) = default;
  MeshBaseSelection& operator=(const MeshBaseSelection&) = default;
  virtual ~MeshBaseSelection() = default;

  // With force false only a live id (in range, count at least 1) is taken;
  // true when the id was added now.
  virtual bool Select(IdType id, bool force) = 0;
  // Each goes through Select with force false.
  virtual void Selects(const WoldBitSet<Tag>& ids) {
    for (IdType id : ids) Select(id, false);
  }
  virtual void Selects(const MeshBaseSelection& other) {
    for (IdType id : other.ids_) Select(id, false);
  }
  // Uses the sequence up.
  virtual void Selects(const Iterator<IdType>& ids) {
    for (IdType id : ids) Select(id, false);
  }
  virtual void Selects(const std::vector<IdType>& ids) {
    for (IdType id : ids) Select(id, false);
  }

  bool Deselect(IdType id) { return deselect(id); }
  void Deselects(const Iterator<IdType>& ids) {
    for (IdType id : ids) ids_.erase(id);
  }
  void Deselects(const std::vector<IdType>& ids) {
    for (IdType id : ids) ids_.erase(id);
  }
  void DeselectAll() { ids_.clear(); }
  void Clear() { ids_.clear(); }

  bool IsSelected(IdType id) const { return ids_.count(id) != 0; }
  int Count() const noexcept { return int(ids_.size()); }
  std::shared_ptr<Tessel> GetMesh() const { return mesh_; }

  // Refers to this selection, which must outlive it and stay unchanged.
  Iterator<IdType> Iter() const {
    for (IdType id : ids_) co_yield id;
  }
  // Sized to the mesh's slot count of the kind; ids outside it are left out.
  WoldBitSet<Tag> ConvertToBitSet() const {
    const size_t n = slotCount();
    WoldBitSet<Tag> bits(n);
    for (IdType id : ids_)
      if (id.id >= 0 && size_t(id.id) < n) bits.set(id);
    return bits;
  }
  std::vector<IdType> ConvertToVector() const {
    std::vector<IdType> out;
    out.reserve(ids_.size());
    out.assign(ids_.begin(), ids_.end());
    return out;
  }

  typename IdSet::iterator begin() noexcept { return ids_.begin(); }
  typename IdSet::iterator end() noexcept { return ids_.end(); }
  typename IdSet::const_iterator begin() const noexcept { return ids_.begin(); }
  typename IdSet::const_iterator end() const noexcept { return ids_.end(); }

 protected:
  static constexpr size_t kReservedIds = 500;

  explicit MeshBaseSelection(std::shared_ptr<Tessel> mesh) : mesh_(std::move(mesh)) { ids_.reserve(kReservedIds); }
  explicit MeshBaseSelection(std::shared_ptr<const Tessel> mesh)
      : MeshBaseSelection(std::const_pointer_cast<Tessel>(std::move(mesh))) {}

  // Untested insertion; true when the id was not yet selected.
  bool select(IdType id) { return ids_.insert(id).second; }
  bool deselect(IdType id) { return ids_.erase(id) != 0; }
  // The element is in use in the selection's mesh.
  bool isLive(IdType id) const { return mesh_ && mesh_->Valid(id); }

  size_t slotCount() const {
    if (!mesh_) return 0;
    if constexpr (std::is_same_v<Tag, VertTag>)
      return mesh_->RawVertexCount();
    else if constexpr (std::is_same_v<Tag, EdgeTag>)
      return mesh_->RawEdgeCount();
    else
      return mesh_->RawFaceCount();
  }

  std::shared_ptr<Tessel> mesh_;
  IdSet ids_;
};

}  // namespace wold
