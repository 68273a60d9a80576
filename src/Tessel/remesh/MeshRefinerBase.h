#pragma once

#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/core/WoldOperator.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/remesh/MeshConstraints.h"

namespace wold {

// Base of the edge refiners: an optional constraint table and the legality
// tests every refiner runs before a collapse or a flip. Without a table
// nothing is constrained. Copies share the mesh and the table.
class TESSEL_API MeshRefinerBase : public MeshOperator {
 public:
  MeshRefinerBase() = default;
  explicit MeshRefinerBase(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
  MeshRefinerBase(const MeshRefinerBase&) = default;
  MeshRefinerBase& operator=(const MeshRefinerBase&) = default;
  ~MeshRefinerBase() override;

  std::shared_ptr<MeshConstraints> Constraint() const { return constraints_; }
  void SetConstraint(std::shared_ptr<MeshConstraints> constraints) { constraints_ = std::move(constraints); }
  // Creates an empty table when there is none; an existing one stays.
  void CreateConstraint();
  void RemoveConstraint() { constraints_.reset(); }

 protected:
  // p . q, or the dot product of the unit vectors when flipTolerance is not
  // 0; a pair is "turned" when this is at most flipTolerance.
  double edge_flip_metric(const Vector3d& p, const Vector3d& q) const;
  // Whether moving v to newPos turns a face around v (other than tc and td)
  // over, or joins v and other through a further shared face. Throws
  // std::logic_error "should never be here!" on a face that lists v but does
  // not have it as a corner (an inconsistent mesh).
  bool collapse_creates_flip_or_invalid(VertId v, VertId other, const Vector3d& newPos, FaceId tc, FaceId td) const;
  // Whether flipping a-b (faces tc with apex c, td with apex d) to c-d turns
  // a normal over.
  bool flip_inverts_normals(VertId a, VertId b, VertId c, VertId d, FaceId tc) const;
  // Aspect ratios of (a, b, c), (a, b, d) before the flip, (c, d, a), (c, d, b) after.
  void flip_aspect_ratio(VertId a, VertId b, VertId c, VertId d, double& r0, double& r1, double& r2,
                         double& r3) const;
  // Whether the constraints let e = a-b collapse, with the end to keep in
  // collapseTo (-1: either, at the midpoint); also refuses when an edge
  // that vanishes with the collapse is constrained.
  bool can_collapse_constraints(EdgeId e, VertId a, VertId b, VertId c, VertId d, FaceId tc, FaceId td,
                                VertId& collapseTo) const;
  bool can_collapse_vtx(EdgeId e, VertId a, VertId b, VertId& collapseTo) const;
  bool vertex_is_fixed(VertId v) const;
  bool vertex_is_constrained(VertId v) const;
  VertexConstraint get_vertex_constraint(VertId v) const;

  std::shared_ptr<MeshConstraints> constraints_;
  double flipTolerance_ = 0.0;
  bool allowSameSetCollapse_ = true;
};

class IProjectionTarget;

// A placeholder refiner: built without a mesh whatever it is given, so Update
// always answers code 1; every operation is empty.
class TESSEL_API EasyRemesher : public MeshRefinerBase {
 public:
  enum class TargetProjectionMode { None = 0 };
  enum class ProcessEdgeResult { Ignored = 0 };
  enum class ProcessCollapseEdgeResult { Ignored = 0 };
  enum class ProcessFlipEdgeResult { Ignored = 0 };
  enum class ProcessSplitEdgeResult { Ignored = 0 };

  explicit EasyRemesher(std::shared_ptr<Tessel> mesh);
  EasyRemesher(const EasyRemesher&) = default;
  EasyRemesher(EasyRemesher&&) = default;
  ~EasyRemesher() override;

  void SetProjectionTarget(std::shared_ptr<IProjectionTarget>, TargetProjectionMode) {}
  void SetProjectionTarget(std::shared_ptr<Tessel>, TargetProjectionMode) {}
  Vector3d GetProjectedCollapsePosition(VertId, const Vector3d&) const { return {}; }
  ProcessEdgeResult ProcessEdge(EdgeId) { return ProcessEdgeResult::Ignored; }
  ProcessSplitEdgeResult SplitEdge(EdgeId) { return ProcessSplitEdgeResult::Ignored; }
  ProcessFlipEdgeResult FlipEdge(EdgeId) { return ProcessFlipEdgeResult::Ignored; }
  ProcessCollapseEdgeResult CollapseEdge(EdgeId) { return ProcessCollapseEdgeResult::Ignored; }
  void RemeshOneIteration() {}
  bool UpdateEdgeInfo(EdgeId) { return false; }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;
};

}  // namespace wold
