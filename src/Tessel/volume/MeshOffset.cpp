/*
 * Displaces the mesh in place: normals are built, each position is rewritten from them or from the
 * constraint map, and normals are rebuilt to match the moved surface.
 */
#include "Tessel/volume/MeshOffset.h"

#include <cfloat>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"

namespace wold {

MeshOffset::~MeshOffset() = default;

std::unique_ptr<MeshOperatorStatus> MeshOffset::UpdateMesh(ProgressFn) {
  // The constrained directions are applied in single precision.
  const double bound = constraint_ ? double(FLT_MAX) : DBL_MAX;
  // Both checks come before the first edit, so a refused run leaves the positions untouched.
  if (auto refused = refuseParameter("MeshOffset", rangeFault("offset", offset_, -bound, bound))) return refused;
  if (auto refused = refuseNonFinite(*mesh_, "MeshOffset")) return refused;
  Tessel& mesh = *mesh_;
  mesh.BuildNormal();
  const float offset = float(offset_);
  for (const VertId v : mesh.VertexIndicesIter(false)) {
    Vector3d p = mesh.GetVertexUnsafe(v);
    const auto entry = constraint_ ? constraint_->find(v.id) : Constraint::const_iterator();
    if (constraint_ && entry != constraint_->end()) {
      const Vector3f& d = entry->second;
      // The entry's length scales the move: offset 0.5 with entry (0, 0, 2) shifts z by 1.
      p += Vector3d(double(offset * d.x), double(offset * d.y), double(offset * d.z));
    } else {
      p += offset_ * mesh.GetCachedVertexNormalUnsafe(v);
    }
    mesh.SetVertexUnsafe(v, p);
  }
  mesh.BuildNormal();
  return std::make_unique<MeshOperatorStatus>(0);
}

}  // namespace wold
