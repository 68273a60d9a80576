/*
 * Decides whether a planned collapse or flip is legal, reading the mesh as it stands and editing
 * nothing. The geometric tests rebuild the normals as they would be after the edit and pass each
 * old and new pair through edge_flip_metric, whose result is held against flipTolerance_. The
 * constraint tests read the optional table and also choose the surviving end, handed back in
 * collapseTo, where an invalid id leaves the choice open. EasyRemesher's update answers a fixed
 * status and touches no mesh.
 */
#include "Tessel/remesh/MeshRefinerBase.h"

#include <stdexcept>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/MathFunctions.h"

namespace wold {

MeshRefinerBase::~MeshRefinerBase() = default;

void MeshRefinerBase::CreateConstraint() {
  if (!constraints_) constraints_ = std::make_shared<MeshConstraints>();
}

double MeshRefinerBase::edge_flip_metric(const Vector3d& p, const Vector3d& q) const {
  // At tolerance 0 only the sign counts, and scaling to unit length would not change it.
  if (flipTolerance_ == 0) return dot(p, q);
  Vector3d a = p, b = q;
  a.normalize();
  b.normalize();
  return dot(a, b);
}

bool MeshRefinerBase::collapse_creates_flip_or_invalid(VertId v, VertId other, const Vector3d& newPos, FaceId tc,
                                                       FaceId td) const {
  const Tessel& mesh = *mesh_;
  // Only the faces around v are tested, so a full check of an edge calls this twice with the ends
  // swapped, as MeshRemesher::ProcessEdge does.
  for (FaceId t : mesh.VertexFaceIter(v)) {
    if (t == tc || t == td) continue;
    const Index<VertId, 3> k = mesh.GetFaceVerts(t);
    // A further face with both ends would be left with two equal corners after the collapse.
    if (k[0] == other || k[1] == other || k[2] == other) return true;
    const Vector3d p0 = mesh.GetVertex(k[0]), p1 = mesh.GetVertex(k[1]), p2 = mesh.GetVertex(k[2]);
    const Vector3d current = cross(p1 - p0, p2 - p0);
    Vector3d moved;
    if (k[0] == v)
      moved = cross(p1 - newPos, p2 - newPos);
    else if (k[1] == v)
      moved = cross(newPos - p0, p2 - p0);
    else if (k[2] == v)
      moved = cross(p1 - p0, newPos - p0);
    else
      throw std::logic_error("should never be here!");
    // Equality refuses too: at tolerance 0 a face with no area before or after the move gives 0
    // and blocks the collapse.
    if (edge_flip_metric(current, moved) <= flipTolerance_) return true;
  }
  return false;
}

bool MeshRefinerBase::flip_inverts_normals(VertId a, VertId, VertId c, VertId d, FaceId tc) const {
  const Tessel& mesh = *mesh_;
  const Vector3d C = mesh.GetVertex(c), D = mesh.GetVertex(d);
  const HEdgeId h = mesh.HalfEdge(tc, a);
  const Vector3d OA = mesh.GetVertex(mesh.HEOrg(h)), OB = mesh.GetVertex(mesh.HEDest(h));
  const Vector3d n0 = cross(OB - OA, C - OA), n1 = cross(OA - OB, D - OB);
  const Vector3d f0 = cross(D - C, OB - C), f1 = cross(C - D, OA - D);
  // Both new faces must agree with both old ones. With OA (0,0), OB (1,0), C (0.5,1) and D (2,-1),
  // the line C-D passes outside a-b: n0 is 1 but f0 is -0.5, so the flip is refused.
  for (const auto& [n, f] : {std::pair{n0, f0}, std::pair{n1, f0}, std::pair{n0, f1}, std::pair{n1, f1}})
    if (edge_flip_metric(n, f) <= flipTolerance_) return true;
  return false;
}

void MeshRefinerBase::flip_aspect_ratio(VertId a, VertId b, VertId c, VertId d, double& r0, double& r1, double& r2,
                                        double& r3) const {
  const Tessel& mesh = *mesh_;
  const Vector3d A = mesh.GetVertex(a), B = mesh.GetVertex(b), C = mesh.GetVertex(c), D = mesh.GetVertex(d);
  r0 = triangleAspectRatio(A, B, C);
  r1 = triangleAspectRatio(A, B, D);
  r2 = triangleAspectRatio(C, D, A);
  r3 = triangleAspectRatio(C, D, B);
}

bool MeshRefinerBase::can_collapse_vtx(EdgeId e, VertId a, VertId b, VertId& collapseTo) const {
  collapseTo = VertId();
  if (!constraints_) return true;
  const VertexConstraint ca = constraints_->GetVertexConstraint(a), cb = constraints_->GetVertexConstraint(b);
  const bool ta = ca.target != nullptr, tb = cb.target != nullptr;
  if (!ca.fixed && !cb.fixed && !ta && !tb) return true;
  // The fixed end stays where it is. The other end may vanish only if it has no target or the very
  // same one, compared by pointer.
  if (ca.fixed && !cb.fixed) {
    if (tb && cb.target != ca.target) return false;
    collapseTo = a;
    return true;
  }
  if (cb.fixed && !ca.fixed) {
    if (ta && ca.target != cb.target) return false;
    collapseTo = b;
    return true;
  }
  if (allowSameSetCollapse_ && ca.setID >= 0 && ca.setID == cb.setID) return true;
  if (ta && !tb) {
    collapseTo = a;
    return true;
  }
  if (tb && !ta) {
    collapseTo = b;
    return true;
  }
  // Without any target here both ends are fixed, and neither may vanish.
  if (!ta) return false;
  if (ca.target != cb.target) return false;
  // Sharing a target is not enough: an edge that merely bridges two points of one curve would
  // pinch it, so the edge must carry that target itself.
  return constraints_->GetEdgeConstraint(e).target == ca.target;
}

bool MeshRefinerBase::can_collapse_constraints(EdgeId e, VertId a, VertId b, VertId c, VertId d, FaceId tc,
                                               FaceId td, VertId& collapseTo) const {
  collapseTo = VertId();
  if (!constraints_) return true;
  if (!can_collapse_vtx(e, a, b, collapseTo)) return false;
  // With collapseTo open, a counts as the removed end, which matches ProcessEdge, where b is kept
  // by default.
  const VertId removed = collapseTo == a ? b : a;
  const Tessel& mesh = *mesh_;
  // The edges from the removed vertex to the apexes vanish with the collapse.
  auto vanishingIsConstrained = [&](VertId apex, FaceId t) {
    if (!apex.isValid()) return false;
    const EdgeId side = mesh.Valid(t) ? mesh.FindEdgeFromTriangleWithTwoVertexUnsafe(removed, apex, t) : EdgeId();
    return !constraints_->GetEdgeConstraint(side).isUnconstrained();
  };
  return !vanishingIsConstrained(c, tc) && !vanishingIsConstrained(d, td);
}

bool MeshRefinerBase::vertex_is_fixed(VertId v) const {
  return constraints_ && constraints_->GetVertexConstraint(v).fixed;
}

bool MeshRefinerBase::vertex_is_constrained(VertId v) const {
  return constraints_ && constraints_->GetVertexConstraint(v).isConstrained();
}

VertexConstraint MeshRefinerBase::get_vertex_constraint(VertId v) const {
  return constraints_ ? constraints_->GetVertexConstraint(v) : DefaultVertexConstraint;
}

// The base is built without the mesh on purpose: this operator never runs.
EasyRemesher::EasyRemesher(std::shared_ptr<Tessel>) {}

EasyRemesher::~EasyRemesher() = default;

std::unique_ptr<MeshOperatorStatus> EasyRemesher::UpdateMesh(ProgressFn) {
  return std::make_unique<MeshOperatorStatus>(6);
}

}  // namespace wold
