/*
 * Finds defects in a shared mesh and repairs them in place. UpdateMesh runs the enabled steps in a
 * fixed order, with hole filling last so that it also sees openings left by the steps before it.
 * The self-intersection repair cuts out face groups and closes each cut, with a separate path for
 * groups that touch the open boundary. That repair and the hole step both fill through
 * fillWithStrategy, so one strategy setting governs them.
 */
#include "Tessel/repair/MeshAutoFixer.h"

#include <algorithm>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/NonManifoldVertices.h"

namespace wold {

// The group's outline, the open rim through it included, is traced with the
// group on its left; the faces go without kept counts (interior edges and
// their vertices with them), and what the removal took of the outline comes
// back as faceless vertices and edges, so the fill closes exactly the cut
// and leaves the rest of the open rim open.
bool MeshAutoFixer::fillAlongMeshBoundary(const MeshFaceSelection& group, EdgeId e) {
  // False means the mesh is unchanged and the caller still has to cut the group. True means the
  // faces are gone, even when the refill failed.
  Tessel& mesh = *mesh_;
  const FaceBitSet faces = group.ConvertToBitSet();
  // e is a border edge of the group, so the half with a group face on its left is the one to trace
  // from.
  const HEdgeId start = faces.test(mesh.HELeft(hedgeOf(e, 0))) ? hedgeOf(e, 0) : hedgeOf(e, 1);
  const BoundaryLoop outline = findBounaryLoop(mesh, start, faces, false);
  // An outline with no face on its right side anywhere is a whole open rim: no old face would
  // adjoin a refill there. This must be known before any face is removed.
  const bool meetsOldFaces =
      std::any_of(outline.begin(), outline.end(), [&](HEdgeId h) { return mesh.HERight(h).isValid(); });
  if (!meetsOldFaces) return false;
  // Copied now, because the removal can take outline vertices with it and their positions could
  // not be read afterwards.
  std::vector<std::pair<VertId, Vector3d>> corners;
  corners.reserve(outline.size());
  for (HEdgeId h : outline) corners.emplace_back(mesh.HEOrg(h), mesh.HEOrgPos(h));
  mesh.RemoveFaces(faces, false);

  HashMap<int, VertId> restored;
  auto vertexOf = [&](size_t k) {
    // The modulo closes the loop: with 4 corners, k = 3 joins corner 3 to corner 0. Each corner is
    // asked for as the end of one edge and the start of the next, and the map makes both get the
    // same replacement vertex.
    const auto& [v, p] = corners[k % corners.size()];
    if (mesh.Valid(v)) return v;
    auto [it, added] = restored.try_emplace(v.id);
    if (added) it->second = mesh.AppendVertex(p);
    return it->second;
  };
  std::vector<HEdgeId> rim;
  std::vector<EdgeId> added;
  for (size_t k = 0; k < corners.size(); ++k) {
    const VertId a = vertexOf(k), b = vertexOf(k + 1);
    EdgeId edge = mesh.FindEdgeUnsafe(a, b);
    if (!edge.isValid() && (edge = mesh.AppendEdge(a, b)).isValid()) added.push_back(edge);
    // Taken from a, so the rim runs in the traced direction with the opening on its left. An edge
    // that could not be made leaves an invalid entry, which the next loop catches.
    rim.push_back(edge.isValid() ? mesh.HalfEdge(edge, a) : HEdgeId());
  }
  HEdgeNextMap next;
  EdgeId seed;
  bool closed = true;
  for (size_t k = 0; k < rim.size(); ++k) {
    // Each rim half-edge must exist and have no face on its left, otherwise the outline does not
    // bound an opening and no fill is tried. A partly built next map is then never used.
    closed &= rim[k].isValid() && !mesh.HELeft(rim[k]).isValid();
    if (!closed) break;
    // Tells the fill to follow the outline from one half-edge to the next, where the mesh's own
    // boundary could lead off along the rest of the open rim.
    next[rim[k]] = rim[(k + 1) % rim.size()];
    if (!seed.isValid() && mesh.IsBoundary(edgeOf(rim[k]))) seed = edgeOf(rim[k]);
  }
  bool filled = false;
  if (closed && seed.isValid()) filled = fillWithStrategy(seed, &next)->IsSuccess();
  if (filled) return true;
  logWarn("MeshAutoFixer: the cut of a self-intersecting region at the mesh boundary was not refilled");
  // Undoes the additions after a failed fill. Edges go first, since a restored vertex is removed
  // only once it has no edges left; edges that gained a face are kept.
  for (EdgeId edge : added)
    if (mesh.Valid(edge) && !mesh.HELeft(hedgeOf(edge, 0)).isValid() && !mesh.HELeft(hedgeOf(edge, 1)).isValid())
      mesh.RemoveLoneEdge(edge, false);
  // In id order: the freed slots are reused first in, first out.
  std::vector<VertId> back;
  // The map's iteration order is not one to rely on, hence the copy and the sort.
  for (const auto& [old, v] : restored) back.push_back(v);
  std::sort(back.begin(), back.end());
  for (VertId v : back)
    if (mesh.GetVertexEdgesCount(v) == 0) mesh.RemoveVertex(v);
  return true;
}

MeshAutoFixer::MeshAutoFixer(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
MeshAutoFixer::~MeshAutoFixer() = default;

std::vector<FaceId> MeshAutoFixer::FindSelfIntersectionFaces() const {
  return MeshUtils::FindSelfIntersections(*mesh_);
}

std::vector<FaceId> MeshAutoFixer::FindDegeneratedFaces() const {
  std::vector<FaceId> out;
  out.reserve(50);
  const Tessel& mesh = *mesh_;
  for (FaceId f : mesh.FaceIndexIter()) {
    // A face is reported when any one of the three limits is broken. The comparisons are strict,
    // so a face exactly at a limit passes.
    double shortest = mesh.GetEdgeLength(edgeOf(mesh.HalfEdge(f, 0)));
    for (int k = 1; k < 3; ++k) shortest = std::min(shortest, mesh.GetEdgeLength(edgeOf(mesh.HalfEdge(f, k))));
    if (mesh.GetTriangleAspectRatio(f) > maxAspectRatio_ || mesh.GetTriangleAreaUnsafe(f) < minFaceArea_ ||
        shortest < minEdgeLength_)
      out.push_back(f);
  }
  return out;
}

std::vector<HoleInfo> MeshAutoFixer::FindHoles() const {
  std::vector<HoleInfo> out;
  for (const BoundaryLoop& loop : findBounaryLoops(*mesh_, false)) {
    HoleInfo info;
    info.startHalfEdge = loop.empty() ? -1 : loop[0].id;
    for (HEdgeId h : loop) info.perimeter += mesh_->GetEdgeLength(edgeOf(h));
    // A closed loop has as many vertices as edges, so one size serves for both.
    info.edgeCount = info.vertexCount = int32_t(loop.size());
    out.push_back(info);
  }
  return out;
}

std::vector<VertId> MeshAutoFixer::FindNonManifoldVertices() const {
  std::vector<VertId> out;
  out.reserve(50);
  for (VertId v : mesh_->VertexIndicesIter())
    if (detail::isNonManifoldVertex(*mesh_, v)) out.push_back(v);
  return out;
}

int MeshAutoFixer::FindMeshParts() const {
  MeshConnectivity parts(mesh_);
  parts.SetConnection(MeshConnectivity::FaceBase);
  parts.Update({});
  return parts.GroupCount();
}

std::unique_ptr<MeshOperatorStatus> MeshAutoFixer::UpdateMesh(ProgressFn progress) {
  // Comes before every step, so a refused mesh is returned unmodified.
  if (auto refused = refuseNonFinite(*mesh_, "MeshAutoFixer")) return refused;
  // The order here must match the index given to each step call below.
  const bool switches[] = {option_.removeSmallIsolateParts, option_.removeSmallArtifact, option_.fixNonManifoldVertex,
                           option_.fixSelfIntersection,     option_.fixDegeneratedFace,  option_.fillHole};
  // With no switch on n is 0, but the division is reached only by a step that ran. With three on,
  // progress receives 1/3, 2/3 and 1; its answer is ignored, so it cannot stop the run.
  const float n = float(std::count(std::begin(switches), std::end(switches), true));
  int done = 0;
  auto step = [&](int k, auto&& run) {
    if (!switches[k]) return;
    run();
    ++done;
    if (progress) progress(float(done) / n);
  };
  step(0, [&] { RemoveSmallIsolateParts(); });
  step(1, [&] { RemoveSmallArtifact(0); });
  step(2, [&] { FixNonManifoldVertices(); });
  step(3, [&] { FixSelfIntersectionTriangles(); });
  step(4, [&] { FixDegeneratedFace(); });
  step(5, [&] { FillHole(maxHoleLength_); });
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
}

void MeshAutoFixer::RemoveSmallIsolateParts() {
  MeshConnectivity parts(mesh_);
  parts.SetConnection(MeshConnectivity::FaceBase);
  parts.Update({});
  for (const auto& group : parts.GroupIter(1)) mesh_->RemoveFaces(*group, false);
}

void MeshAutoFixer::RemoveSmallArtifact(double) { logDebug("Remove small artiface does not implemented yet."); }

int MeshAutoFixer::FixNonManifoldVertices() {
  // The list is complete before the first fan is removed, so the search does not walk a mesh that
  // is changing. The count returned is of vertices found.
  const std::vector<VertId> vs = FindNonManifoldVertices();
  for (VertId v : vs) detail::removeVertexFan(mesh_, v);
  return int(vs.size());
}

std::unique_ptr<MeshOperatorStatus> MeshAutoFixer::fillWithStrategy(EdgeId e, const HEdgeNextMap* next) const {
  MeshFillHole fill(mesh_);
  fill.SetBoundaryEdge(e);
  fill.SetNextMap(next);
  // Strategy 1 refines the patch, 2 also smooths it, and 3 smooths its surroundings as well. Any
  // other value gives a plain triangulation.
  const int s = holeFillStrategy_;
  fill.SetFillMode(s >= 1 && s <= 3 ? MeshFillHole::PlannedRefined : MeshFillHole::PlannedTriangulation);
  fill.SetSmooth(s == 2 || s == 3);
  fill.SetSmoothNearby(s == 3);
  return fill.Update({});
}

int MeshAutoFixer::FixSelfIntersectionTriangles() {
  const std::vector<FaceId> faces = MeshUtils::FindSelfIntersections(*mesh_);
  if (faces.empty()) return 0;
  MeshFaceSelection selection(mesh_);
  selection.Selects(faces);
  selection.ExpandToOneRingNeighbours(2);
  selection.LocalOptimize(true);
  const FaceBitSet region = selection.ConvertToBitSet();
  for (const auto& group : selection.DivideIsolateGroup()) {
    // The first border edge on the mesh boundary, else the last one walked.
    EdgeId taken, lastInner;
    bool reachesBoundary = false;
    for (EdgeId e : group->BorderEdgeIter()) {
      // Follows the walk until the first boundary edge and then stays on it. If no boundary is
      // met, it ends on the last edge walked.
      if (!reachesBoundary) taken = e;
      if (mesh_->IsBoundary(e))
        reachesBoundary = true;
      else
        lastInner = e;
    }
    if (reachesBoundary) {
      // On true the group is already cut, so the removal and fill below must be skipped.
      if (fillAlongMeshBoundary(*group, taken)) continue;
      // The group meets the boundary only along whole rims (it rings a
      // hole): cut it out and fill the one opening that leaves.
      taken = lastInner;
    }
    mesh_->RemoveFaces(*group, false);
    // A group without an inner border edge, such as a whole separate piece, leaves taken invalid:
    // it is removed and there is nothing to close.
    if (taken.isValid()) fillWithStrategy(taken);
  }
  // Counts the intersecting faces found at the start, not the groups cut or the fills that worked.
  return int(faces.size());
}

int MeshAutoFixer::FixDegeneratedFace() {
  TesselDecimation decimation(mesh_);
  decimation.SetStrategy(ShortestEdgeFirst);
  decimation.SetMaxError(0.0);
  decimation.SetCriticalTriAspectRatio(maxAspectRatio_);
  decimation.SetTinyEdgeLength(minEdgeLength_);
  decimation.SetStabilizer(1e-6);
  decimation.SetOptimizeVertexPos(false);
  decimation.SetMaxAngleChange(minDihedralAngle_);
  const auto status = decimation.Update({});
  if (!status->IsSuccess()) logError("MeshAutoFixer: FixDegeneratedFace failed: {}", status->ToString());
  // Returns the status code of the decimation, unlike the other repair methods here, which return
  // counts.
  return status->code;
}

int MeshAutoFixer::FillHole(double maxLength) {
  int filled = 0;
  // FindHoles answers with a finished list, so filling does not disturb the walk. A perimeter
  // equal to maxLength is still filled.
  for (const HoleInfo& hole : FindHoles()) {
    if (hole.perimeter > maxLength) continue;
    // Edge e owns half-edges 2e and 2e + 1, so halving gives the edge: 7 becomes 3.
    const auto status = fillWithStrategy(EdgeId(hole.startHalfEdge / 2));
    if (status->IsSuccess())
      ++filled;
    else
      logError("Hole filling failed: {}", status->ToString());
  }
  return filled;
}

}  // namespace wold
