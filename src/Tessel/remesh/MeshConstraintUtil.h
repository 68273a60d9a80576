#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Iterator.h"
#include "Tessel/remesh/MeshConstraints.h"

namespace wold {

class DSubMesh;
class MeshRemesher;
class ProjectionTarget;
class Tessel;

// Fills constraint tables for the common ways of holding part of a mesh
// during refinement. Existing entries are overwritten whole. Inputs that do
// not fit the mesh (a loop edge that does not exist, a sub-mesh without
// border information) are logged as errors and skipped.
class TESSEL_API MeshConstraintUtil {
 public:
  MeshConstraintUtil() = delete;

  // Valid edges with at least one face become untouchable, their ends fixed.
  static void FixEdges(MeshConstraints& table, const Tessel& mesh, Iterator<EdgeId> edges);
  static void FixEdges(MeshConstraints& table, const Tessel& mesh, const std::vector<EdgeId>& edges);
  static void FixAllBoundaryEdges(MeshConstraints& table, const Tessel& mesh);
  // The remesher forms create the remesher's table when it has none and fill
  // it for the remesher's mesh.
  static void FixAllBoundaryEdges(MeshRemesher& remesher);
  // Boundary edges that may still collapse (flags 3) or split (flags 5),
  // their ends fixed in group setID.
  static void FixAllBoundaryEdges_AllowCollapse(MeshConstraints& table, const Tessel& mesh, int setID);
  static void FixAllBoundaryEdges_AllowSplit(MeshConstraints& table, const Tessel& mesh, int setID);
  // The sub-mesh edges on the base mesh's border region boundary, keyed by
  // sub-mesh ids: the table is for a refiner on the sub mesh.
  static void FixSubmeshBoundaryEdges(MeshConstraints& table, const DSubMesh& sub);
  // A closed loop of vertices and its edges bound to the target (edges may
  // not flip).
  static void ConstrainVtxLoopTo(MeshConstraints& table, const Tessel& mesh, const std::vector<VertId>& loop,
                                 std::shared_ptr<ProjectionTarget> target, int setID);
  static void ConstrainVtxLoopTo(MeshRemesher& remesher, const std::vector<VertId>& loop,
                                 std::shared_ptr<ProjectionTarget> target, int setID);
  // An open span bound to the target, its two ends fixed; an empty span
  // writes nothing.
  static void ConstrainVtxSpanTo(MeshConstraints& table, const Tessel& mesh, const std::vector<VertId>& span,
                                 std::shared_ptr<ProjectionTarget> target, int setID);
  static void ConstrainVtxSpanTo(MeshRemesher& remesher, const std::vector<VertId>& span,
                                 std::shared_ptr<ProjectionTarget> target, int setID);
  // Every boundary loop bound to the closed polyline through its own vertices.
  static void PreserveBoundaryLoops(MeshConstraints& table, const Tessel& mesh);
  static void PreserveBoundaryLoops(MeshRemesher& remesher);
  // Unconstrained entries of group setID, so the edges and their split
  // pieces can be found again after a refinement.
  static void AddTrackedEdges(MeshConstraints& table, const std::vector<EdgeId>& edges, int setID);
};

}  // namespace wold
