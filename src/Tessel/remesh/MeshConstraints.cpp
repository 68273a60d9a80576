/*
 * Keeps the edge and vertex constraints of a refinement in two independent hash maps, and defines
 * the shared default and fixed values that lookups and callers hand around. Lookups return copies,
 * so a caller's changes reach the table only through a setter. Where several ids are listed they
 * are sorted first, which frees the result from the hash order.
 */
#include "Tessel/remesh/MeshConstraints.h"

#include <algorithm>

#include "Tessel/geometry/ProjectionTarget.h"

namespace wold {

const EdgeConstraint DefaultEdgeConstraint{};
const EdgeConstraint FixedEdgeConstraint{EdgeConstraint::Untouchable, nullptr, -1};
const VertexConstraint DefaultVertexConstraint{};
const VertexConstraint FixedVertexConstraint{true, -1, nullptr};

// The moved-from table keeps two empty maps, as its callers expect.
MeshConstraints::MeshConstraints(MeshConstraints&& other) noexcept
    : edges_(std::move(other.edges_)), verts_(std::move(other.verts_)) {
  other.edges_.clear();
  other.verts_.clear();
}

MeshConstraints& MeshConstraints::operator=(MeshConstraints&& other) noexcept {
  // Without this test a move onto itself would end in the clears below and empty the table.
  if (this != &other) {
    edges_ = std::move(other.edges_);
    verts_ = std::move(other.verts_);
    other.edges_.clear();
    other.verts_.clear();
  }
  return *this;
}

MeshConstraints::~MeshConstraints() = default;

EdgeConstraint MeshConstraints::GetEdgeConstraint(EdgeId e) const {
  const auto it = edges_.find(e.id);
  return it == edges_.end() ? DefaultEdgeConstraint : it->second;
}

std::vector<int> MeshConstraints::FindConstrainedEdgesBySetID(int setID) const {
  std::vector<int> ids;
  ids.reserve(50);
  for (const auto& [id, c] : edges_)
    if (c.setID == setID) ids.push_back(id);
  // The hash table's own order changes from run to run; ids do not.
  std::sort(ids.begin(), ids.end());
  return ids;
}

VertexConstraint MeshConstraints::GetVertexConstraint(VertId v) const {
  const auto it = verts_.find(v.id);
  return it == verts_.end() ? DefaultVertexConstraint : it->second;
}

Iterator<std::pair<VertId, VertexConstraint>> MeshConstraints::VertexConstraintIter() const {
  std::vector<int> ids;
  ids.reserve(verts_.size());
  for (const auto& entry : verts_) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  // The ids are a sorted snapshot, but the entries are read one by one as the caller advances, so
  // the table must outlive the sequence.
  for (int id : ids) {
    const auto it = verts_.find(id);
    if (it != verts_.end()) co_yield std::pair<VertId, VertexConstraint>(VertId(id), it->second);
  }
}

}  // namespace wold
