/*
 * Writes edge and vertex entries into a MeshConstraints table so that a refiner holds chosen parts
 * of a mesh. The table forms do the work through fixEdge, fixBoundary and bindEdge; the remesher
 * forms only fetch the remesher's mesh and table and pass both on, and do nothing without a mesh.
 * Where two calls touch the same edge or vertex the later one decides, so the order of calls
 * matters.
 */
#include "Tessel/remesh/MeshConstraintUtil.h"

#include <fmt/format.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/ProjectionTarget.h"
#include "Tessel/math/Curve3.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/remesh/MeshRemesher.h"
#include "Tessel/repair/DSubMesh.h"
#include "Tessel/repair/MeshEdgeSelection.h"

namespace wold {

namespace {

// The ends are fixed along with the edge, because the edge flags say nothing about moving its
// vertices. The edge must be valid, as its ends are looked up unguarded.
void fixEdge(MeshConstraints& table, const Tessel& mesh, EdgeId e) {
  table.SetOrUpdateEdgeConstraint(e, FixedEdgeConstraint);
  table.SetOrUpdateVertexConstraint(mesh.GetEdgeVidUnsafe(e, 0), FixedVertexConstraint);
  table.SetOrUpdateVertexConstraint(mesh.GetEdgeVidUnsafe(e, 1), FixedVertexConstraint);
}

// The flags name what stays forbidden, so the operation left out is the one allowed: NoFlip |
// NoSplit is 1 | 2 = 3 and leaves collapse open, NoFlip | NoCollapse is 1 | 4 = 5 and leaves
// splitting open.
void fixBoundary(MeshConstraints& table, const Tessel& mesh, int flags, const VertexConstraint& ends) {
  for (EdgeId e : mesh.BoundaryEdgeIndicesIter()) {
    table.SetOrUpdateEdgeConstraint(e, {flags, nullptr, -1});
    table.SetOrUpdateVertexConstraint(mesh.GetEdgeVidUnsafe(e, 0), ends);
    table.SetOrUpdateVertexConstraint(mesh.GetEdgeVidUnsafe(e, 1), ends);
  }
}

// The edge a-b bound to the target, or an error line when there is none.
void bindEdge(MeshConstraints& table, const Tessel& mesh, VertId a, VertId b,
              const std::shared_ptr<ProjectionTarget>& target, int setID) {
  // Both ids are tested before the unsafe lookup; an invalid one yields an empty edge id, so the
  // one test below catches it as well as a missing edge.
  const EdgeId e = mesh.Valid(a) && mesh.Valid(b) ? mesh.FindEdgeUnsafe(a, b) : EdgeId();
  if (!e.isValid()) {
    WoldLogger::Error(fmt::format("MeshConstraintUtil: no edge joins vertices {} and {}, skipped", a.id, b.id));
    return;
  }
  table.SetOrUpdateEdgeConstraint(e, {EdgeConstraint::NoFlip, target, setID});
}

// The remesher's table, created when missing.
MeshConstraints& tableOf(MeshRemesher& remesher) {
  remesher.CreateConstraint();
  return *remesher.Constraint();
}

}  // namespace

void MeshConstraintUtil::FixEdges(MeshConstraints& table, const Tessel& mesh, Iterator<EdgeId> edges) {
  for (EdgeId e : edges)
    if (mesh.Valid(e)) fixEdge(table, mesh, e);
}

void MeshConstraintUtil::FixEdges(MeshConstraints& table, const Tessel& mesh, const std::vector<EdgeId>& edges) {
  for (EdgeId e : edges)
    if (mesh.Valid(e)) fixEdge(table, mesh, e);
}

void MeshConstraintUtil::FixAllBoundaryEdges(MeshConstraints& table, const Tessel& mesh) {
  for (EdgeId e : mesh.BoundaryEdgeIndicesIter()) fixEdge(table, mesh, e);
}

void MeshConstraintUtil::FixAllBoundaryEdges(MeshRemesher& remesher) {
  if (const auto mesh = remesher.GetMesh()) FixAllBoundaryEdges(tableOf(remesher), *mesh);
}

void MeshConstraintUtil::ConstrainVtxLoopTo(MeshRemesher& remesher, const std::vector<VertId>& loop,
                                            std::shared_ptr<ProjectionTarget> target, int setID) {
  if (const auto mesh = remesher.GetMesh()) ConstrainVtxLoopTo(tableOf(remesher), *mesh, loop, std::move(target), setID);
}

void MeshConstraintUtil::ConstrainVtxSpanTo(MeshRemesher& remesher, const std::vector<VertId>& span,
                                            std::shared_ptr<ProjectionTarget> target, int setID) {
  if (const auto mesh = remesher.GetMesh()) ConstrainVtxSpanTo(tableOf(remesher), *mesh, span, std::move(target), setID);
}

void MeshConstraintUtil::PreserveBoundaryLoops(MeshRemesher& remesher) {
  if (const auto mesh = remesher.GetMesh()) PreserveBoundaryLoops(tableOf(remesher), *mesh);
}

void MeshConstraintUtil::FixAllBoundaryEdges_AllowCollapse(MeshConstraints& table, const Tessel& mesh, int setID) {
  fixBoundary(table, mesh, EdgeConstraint::NoFlip | EdgeConstraint::NoSplit, {true, setID, nullptr});
}

void MeshConstraintUtil::FixAllBoundaryEdges_AllowSplit(MeshConstraints& table, const Tessel& mesh, int setID) {
  fixBoundary(table, mesh, EdgeConstraint::NoFlip | EdgeConstraint::NoCollapse, {true, setID, nullptr});
}

void MeshConstraintUtil::FixSubmeshBoundaryEdges(MeshConstraints& table, const DSubMesh& sub) {
  const std::shared_ptr<MeshEdgeSelection> border = sub.BaseBorderEdge();
  const std::shared_ptr<Tessel> subMesh = sub.GetSubMesh();
  if (!border || !subMesh) {
    WoldLogger::Error("MeshConstraintUtil: the sub-mesh has no border edges to fix");
    return;
  }
  for (EdgeId e : *border) {
    // The selection holds base-mesh ids while the table is keyed by sub-mesh ids, so each edge is
    // mapped first. One that cannot be used is skipped and the rest go on.
    const EdgeId s = sub.BaseToSubEid(e);
    if (!s.isValid() || !subMesh->IsBoundary(s)) {
      WoldLogger::Error(fmt::format("MeshConstraintUtil: border edge {} is no boundary edge of the sub-mesh, skipped", e.id));
      continue;
    }
    fixEdge(table, *subMesh, s);
  }
}

void MeshConstraintUtil::ConstrainVtxLoopTo(MeshConstraints& table, const Tessel& mesh,
                                            const std::vector<VertId>& loop, std::shared_ptr<ProjectionTarget> target,
                                            int setID) {
  // Vertex entries are written without looking at the mesh, even where bindEdge then finds no
  // edge. A vertex that was fixed before becomes movable again.
  for (VertId v : loop) table.SetOrUpdateVertexConstraint(v, {false, -1, target});
  const size_t n = loop.size();
  for (size_t i = 0; i < n; ++i) bindEdge(table, mesh, loop[i], loop[(i + 1) % n], target, setID);
}

void MeshConstraintUtil::ConstrainVtxSpanTo(MeshConstraints& table, const Tessel& mesh,
                                            const std::vector<VertId>& span, std::shared_ptr<ProjectionTarget> target,
                                            int setID) {
  if (span.empty()) return;
  const size_t n = span.size();
  for (size_t i = 1; i + 1 < n; ++i) table.SetOrUpdateVertexConstraint(span[i], {false, -1, target});
  // The ends come after the inner vertices, so a vertex that is an end and also occurs inside the
  // span stays fixed. A span of one vertex fixes it and binds no edge.
  table.SetOrUpdateVertexConstraint(span.front(), FixedVertexConstraint);
  table.SetOrUpdateVertexConstraint(span.back(), FixedVertexConstraint);
  for (size_t i = 0; i + 1 < n; ++i) bindEdge(table, mesh, span[i], span[i + 1], target, setID);
}

void MeshConstraintUtil::PreserveBoundaryLoops(MeshConstraints& table, const Tessel& mesh) {
  for (const BoundaryLoop& loop : findBounaryLoops(mesh, false)) {
    std::vector<VertId> verts;
    std::vector<Vector3d> points;
    verts.reserve(loop.size());
    points.reserve(loop.size());
    for (HEdgeId h : loop) {
      verts.push_back(mesh.HEOrg(h));
      points.push_back(mesh.GetVertex(verts.back()));
    }
    // The curve takes the vertex positions at the time of the call, and each loop gets a target of
    // its own. A vertex on two loops ends up with the later one.
    auto curve = std::make_shared<const Curve3>(points, true);
    auto target = std::make_shared<ProjectionTarget>(getCurveProjectionTarget(std::move(curve)));
    ConstrainVtxLoopTo(table, mesh, verts, std::move(target), -1);
  }
}

void MeshConstraintUtil::AddTrackedEdges(MeshConstraints& table, const std::vector<EdgeId>& edges, int setID) {
  // With flags 0 and no target the entry restricts nothing; it is there for
  // FindConstrainedEdgesBySetID to find. A stricter entry the edge had before is replaced.
  for (EdgeId e : edges) table.SetOrUpdateEdgeConstraint(e, {0, nullptr, setID});
}

}  // namespace wold
