#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Iterator.h"

namespace wold {

class ProjectionTarget;

// What the edge refiners may not do to one edge, and the curve or surface it
// belongs to. An edge with a target counts as constrained even when its
// flags are 0.
struct TESSEL_API EdgeConstraint {
  enum Flags : int32_t { NoFlip = 1, NoSplit = 2, NoCollapse = 4, Untouchable = 7 };
  int32_t flags = 0;
  std::shared_ptr<ProjectionTarget> target;
  int32_t setID = -1;  // the caller's group; -1: none

  bool isUnconstrained() const { return flags == 0 && !target; }
};

// A fixed vertex neither moves nor disappears in a collapse; a target is
// where the refiners project the vertex after moving it.
struct TESSEL_API VertexConstraint {
  bool fixed = false;
  int32_t setID = -1;
  std::shared_ptr<ProjectionTarget> target;

  bool isConstrained() const { return fixed || target != nullptr; }
};

TESSEL_API extern const EdgeConstraint DefaultEdgeConstraint;
TESSEL_API extern const EdgeConstraint FixedEdgeConstraint;
TESSEL_API extern const VertexConstraint DefaultVertexConstraint;
TESSEL_API extern const VertexConstraint FixedVertexConstraint;

// Per-edge and per-vertex constraints of a refinement, keyed by raw id. It
// never looks at a mesh: ids are stored as given and stale entries stay
// until a refiner clears them. A lookup without an entry answers the
// default and inserts nothing. Copies share the targets.
class TESSEL_API MeshConstraints {
 public:
  MeshConstraints() = default;
  MeshConstraints(const MeshConstraints&) = default;
  MeshConstraints& operator=(const MeshConstraints&) = default;
  MeshConstraints(MeshConstraints&& other) noexcept;
  MeshConstraints& operator=(MeshConstraints&& other) noexcept;
  ~MeshConstraints();

  bool HasEdgeConstraint(EdgeId e) const { return edges_.contains(e.id); }
  EdgeConstraint GetEdgeConstraint(EdgeId e) const;
  void SetOrUpdateEdgeConstraint(EdgeId e, const EdgeConstraint& c) { edges_.insert_or_assign(e.id, c); }
  void ClearEdgeConstraint(EdgeId e) { edges_.erase(e.id); }
  // Ids of the edge entries of that group, ascending.
  std::vector<int> FindConstrainedEdgesBySetID(int setID) const;

  bool HasVertexConstraint(VertId v) const { return verts_.contains(v.id); }
  VertexConstraint GetVertexConstraint(VertId v) const;
  void SetOrUpdateVertexConstraint(VertId v, const VertexConstraint& c) { verts_.insert_or_assign(v.id, c); }
  void ClearVertexConstraint(VertId v) { verts_.erase(v.id); }
  // Copies of every vertex entry with its id, by ascending id; the table
  // must stay unchanged while the sequence runs.
  Iterator<std::pair<VertId, VertexConstraint>> VertexConstraintIter() const;

 private:
  struct IdHash {
    size_t operator()(int id) const noexcept { return size_t(uint64_t(uint32_t(id)) * 0x9E3779B97F4A7C15ull); }
  };
  absl::flat_hash_map<int, EdgeConstraint, IdHash> edges_;
  absl::flat_hash_map<int, VertexConstraint, IdHash> verts_;
};

}  // namespace wold
