/*
 * Turns the chosen mode and restriction into one vertex set, then runs a fixed number of passes
 * over it. The setters only store ids; the set is worked out when UpdateMesh starts. Each pass
 * computes into a copy of the positions while the rule reads the unchanged mesh, writes the copy
 * back, and then lets the fold guard correct the result.
 */
#include "Tessel/smooth/MeshSmoother.h"

#include <fmt/format.h>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/FoldGuard.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "Tessel/repair/RegionGrow.h"

namespace wold {

SmoothOperatorStatus::~SmoothOperatorStatus() = default;

std::string SmoothOperatorStatus::ToString() const {
  switch (code) {
    case InvalidFunc: return "InvalidFunc";
    case InvalidMode: return "InvalidMode";
    default: return MeshOperatorStatus::ToString();
  }
}

MeshSmoother::~MeshSmoother() = default;

void MeshSmoother::restrict(Restriction kind, VertBitSet ids) {
  restriction_ = kind;
  given_ = std::move(ids);
}

VertBitSet MeshSmoother::idsToBits(const std::vector<VertId>& ids) const {
  // Bounded by the slots, so a wild id allocates nothing.
  VertBitSet bits(mesh_ ? mesh_->RawVertexCount() : 0);
  // Without a mesh the set has no slots, so every id is dropped; a target restriction made that
  // way lets nothing move.
  for (VertId v : ids)
    if (v.id >= 0 && size_t(v.id) < bits.size()) bits.set(v);
  return bits;
}

void MeshSmoother::SetFixedVertex(const VertBitSet& fixed) { restrict(Restriction::Fixed, fixed); }
void MeshSmoother::SetFixedVertex(const std::vector<VertId>& fixed) { restrict(Restriction::Fixed, idsToBits(fixed)); }
void MeshSmoother::SetFixedVertex(const MeshVertexSelection& fixed) {
  restrict(Restriction::Fixed, idsToBits(fixed.ConvertToVector()));
}
void MeshSmoother::SetFixedVertex(const Iterator<VertId>& fixed) {
  std::vector<VertId> ids;
  for (VertId v : fixed) ids.push_back(v);
  restrict(Restriction::Fixed, idsToBits(ids));
}
void MeshSmoother::SetTargetVertex(const VertBitSet& targets) { restrict(Restriction::Target, targets); }
void MeshSmoother::SetTargetVertex(const std::vector<VertId>& targets) {
  restrict(Restriction::Target, idsToBits(targets));
}
void MeshSmoother::SetTargetVertex(const MeshVertexSelection& targets) {
  restrict(Restriction::Target, idsToBits(targets.ConvertToVector()));
}
void MeshSmoother::SetTargetVertex(const Iterator<VertId>& targets) {
  std::vector<VertId> ids;
  for (VertId v : targets) ids.push_back(v);
  restrict(Restriction::Target, idsToBits(ids));
}

VertBitSet MeshSmoother::smoothingSet() const {
  const Tessel& mesh = *mesh_;
  const VertBitSet& valid = mesh.GetValidVerts();
  VertBitSet set;
  if (mode_ == Inner || mode_ == Boundary || mode_ == BoundaryNearby) {
    const bool wantBoundary = mode_ != Inner;
    set = VertBitSet(mesh.RawVertexCount());
    BitSetParallelFor(valid, [&](VertId v) {
      if (mesh.IsBoundary(v) == wantBoundary) set.set(v);
    });
    // With 0 rings the set stays the boundary itself.
    if (mode_ == BoundaryNearby && nearby_ != 0) alg::expandVertsIterative(mesh, set, nearby_);
  } else {
    // All, Custom and unknown modes start from every valid vertex.
    set = valid;
  }
  if (restriction_ == Restriction::None) return set;
  VertBitSet allowed;
  if (restriction_ == Restriction::Fixed) {
    allowed = valid;
    allowed -= given_;
  } else {
    allowed = given_;
    // The caller's bits may have another length than the mesh has slots now, so they are brought
    // to the same length before the intersection.
    allowed.resize(set.size());
  }
  set &= allowed;
  return set;
}

std::unique_ptr<MeshOperatorStatus> MeshSmoother::UpdateMesh(ProgressFn progress) {
  if (auto refused = refuseParameter("MeshSmoother", rangeFault("factor", factor_, -10, 10))) return refused;
  if (auto refused = refuseNonFinite(*mesh_, "MeshSmoother")) return refused;
  // Only Custom insists on a rule; the other modes fall back to the default below, so the function
  // called in the passes is never empty.
  if (mode_ == Custom && !rule_) return std::make_unique<SmoothOperatorStatus>(SmoothOperatorStatus::InvalidFunc);
  TimerStart("MeshSmoother");
  Tessel& mesh = *mesh_;
  // Built once for all passes: they move positions and leave the connectivity alone, so a vertex
  // does not change between inner and boundary.
  const VertBitSet set = smoothingSet();
  const SmoothFunction rule = rule_ ? rule_ : SmoothFunction(&MeshUtils::UniformSmoothWithBoundary);
  for (int i = 1; i <= iterations_; ++i) {
    // Starting from a full copy keeps vertices outside the set in place. Reading from the mesh and
    // writing to the copy makes the result independent of the order in which threads visit
    // vertices.
    VertPositions next = mesh.VertRecords();
    BitSetParallelFor(set, [&](VertId v) {
      const Vector3d q = rule(mesh, v, factor_);
      next[v] = projection_ ? projection_(q) : q;
    });
    // Applied with its previous positions kept, so steps that would carry a
    // vertex across the plane of its ring can be shortened.
    FoldGuard guard;
    // Has to run before SetVertexVec, while the mesh still holds the old positions. Vertices that
    // did not move are left out.
    for (VertId v : set)
      if (mesh.Valid(v) && next[v] != mesh.GetVertexUnsafe(v)) guard.add(v, mesh.GetVertexUnsafe(v));
    mesh.SetVertexVec(next);
    guard.undo(mesh);
    TimerSnapShot(fmt::format("smooth({}/{})", i, iterations_));
    if (progress) progress(float(i) / float(iterations_));
  }
  // Zero or negative iterations skip the loop and also end here, with the mesh unchanged.
  return std::make_unique<MeshOperatorStatus>(0);
}

}  // namespace wold
