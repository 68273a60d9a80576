/*
 * Runs cleaning passes over one shared mesh: short edges and faces of extreme aspect ratio are
 * collapsed, faces around self-intersections, bad vertex fans and separate parts are cut away, and
 * boundary loops are refilled. The passes hand results to each other only through the mesh itself,
 * while reports and the result fields, reset at the start of UpdateMesh, collect what they met.
 * Order matters, because cutting opens holes that a later fill has to close; mode 0 therefore cuts
 * and fills twice. Compaction can renumber ids, so no ids may be carried across a FillHole call.
 */
#include "Tessel/repair/MeshClean.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <numbers>

#include <fmt/format.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshCompact.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "Tessel/repair/NonManifoldVertices.h"

namespace wold {

namespace {

// The texts say what a pass met, not what is left, so detection and repair write the same line.
constexpr const char* kDegenerateReport = "degenerated face : exist";
constexpr const char* kSmallAreaReport = "small isolated area : exist";

// The order follows half-edge 0, which need not agree with a walk along a rim, so borderLoop
// compares both ends before it moves on.
std::array<VertId, 2> ends(const Tessel& mesh, EdgeId e) {
  return {mesh.HEOrg(hedgeOf(e, 0)), mesh.HEDest(hedgeOf(e, 0))};
}

// The rim of one selected group as a vertex loop: border edges chained
// through shared ends, first found first (edges never reached are dropped).
std::vector<VertId> borderLoop(const Tessel& mesh, const MeshFaceSelection& group) {
  std::vector<EdgeId> border;
  for (EdgeId e : group.BorderEdgeIter()) border.push_back(e);
  std::vector<VertId> loop;
  if (border.empty()) return loop;
  std::vector<bool> taken(border.size(), false);
  std::vector<EdgeId> chain;
  std::deque<size_t> queue{0};
  taken[0] = true;
  // Each step queues at most one untaken edge, so chain is a single walk without branches. With
  // border edges (1,2), (3,1), (2,3) it starts at (1,2), goes to (3,1) through the shared vertex 1
  // and ends at (2,3).
  while (!queue.empty()) {
    const size_t k = queue.front();
    queue.pop_front();
    chain.push_back(border[k]);
    const auto [a, b] = ends(mesh, border[k]);
    for (size_t j = 0; j < border.size(); ++j) {
      if (taken[j]) continue;
      const auto [c, d] = ends(mesh, border[j]);
      if (c == a || c == b || d == a || d == b) {
        taken[j] = true;
        queue.push_back(j);
        break;
      }
    }
  }
  // The first edge has to point towards the second. For the walk (1,2), (3,1), (2,3) the shared
  // vertex is 1, so the start is turned to 2, 1; then 3 and 2 are appended, and the repeated 2 is
  // dropped to leave 2, 1, 3.
  auto [first, second] = ends(mesh, chain[0]);
  if (chain.size() > 1) {
    const auto [c, d] = ends(mesh, chain[1]);
    if (c != second && d != second) std::swap(first, second);
  }
  loop = {first, second};
  for (size_t k = 1; k < chain.size(); ++k) {
    const auto [c, d] = ends(mesh, chain[k]);
    if (c == loop.back())
      loop.push_back(d);
    else if (d == loop.back())
      loop.push_back(c);
  }
  if (loop.size() > 1 && loop.front() == loop.back()) loop.pop_back();
  return loop;
}

double loopPerimeter(const Tessel& mesh, const BoundaryLoop& loop) {
  double sum = 0;
  for (HEdgeId h : loop) sum += mesh.GetEdgeLength(edgeOf(h));
  return sum;
}

}  // namespace

MeshClean::MeshClean(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
MeshClean::~MeshClean() = default;

std::unique_ptr<MeshOperatorStatus> MeshClean::UpdateMesh(ProgressFn progress) {
  reports.clear();
  nonManifoldVertexCount = selfIntersectionFaceCount = holeCount = 0;
  degeneratedFaceFound = smallIsolatedAreaFound = false;
  // Both switched modes share this path, and the passes check mode themselves to stop at detection
  // for 1. Regions cut out for self-intersection are refilled on the spot, so they depend neither
  // on fillHole nor on maxHolePerimeter.
  if (mode == 1 || mode == 2) {
    if (fixDegeneratedFace) FixDegeneratedFace(degenerateReportValue, minEdgeLength, degenerateSpareThreshold);
    if (fixNonManifoldVertex) FixNonManifoldVertices();
    if (fixSelfIntersection) FixSelfIntersectionTriangles(true);
    if (removeSmallIsolateArea) RemoveSmallIsolateArea();
    if (fillHole) FillHole(maxHolePerimeter);
    return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
  }
  if (mode != 0) return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::NotImplemented);

  TimerStart("MeshClean");
  auto report = [&](float f) {
    if (progress) progress(f);
  };
  FixDegeneratedFace(degenerateReportValue, minEdgeLength, degenerateSpareThreshold);
  report(0.15f);
  // The cut regions stay open here and wait for FillHole below, which passes over a rim longer
  // than maxHolePerimeter.
  FixSelfIntersectionTriangles(false);
  report(0.2f);
  FixNonManifoldVertices();
  report(0.25f);
  RemoveSmallIsolateArea();
  report(0.3f);
  FillHole(maxHolePerimeter);
  report(0.45f);
  MergePyramidTriangle();
  report(0.5f);
  RemoveSmallArtifact(artifactAngle, maxHolePerimeter);
  report(0.55f);
  // Cutting out folded areas can split off parts, break vertex fans and open holes, so these
  // passes run a second time before the final merge.
  RemoveSmallIsolateArea();
  report(0.6f);
  FixNonManifoldVertices();
  report(0.65f);
  FillHole(maxHolePerimeter);
  report(0.85f);
  MergePyramidTriangle();
  report(0.95f);
  if (compactIfSparse()) TimerSnapShot("Compact meshing");
  report(1.0f);
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
}

bool MeshClean::compactIfSparse() {
  if (mesh_->ValidVertexCount() == mesh_->RawVertexCount() && mesh_->ValidFaceCount() == mesh_->RawFaceCount())
    return false;
  MeshCompact compact(mesh_);
  compact.Update({});
  return true;
}

void MeshClean::noteDegenerate() {
  if (!degeneratedFaceFound) reports.emplace_back(kDegenerateReport);
  degeneratedFaceFound = true;
}

// Keeps the first end unless only the second lies on the boundary.
void MeshClean::collapse(EdgeId e) {
  const auto [a, b] = ends(*mesh_, e);
  CollapseEdgeInfo info;
  // The argument order decides which end survives; swapping it lets the boundary keep its own
  // vertex when the other end is interior.
  if (!mesh_->IsBoundary(a) && mesh_->IsBoundary(b))
    mesh_->CollapseEdge(b, a, info);
  else
    mesh_->CollapseEdge(a, b, info);
}

// The edges by length: first the longest (the one split), last the shortest.
void MeshClean::treatDegenerateFace(FaceId f) {
  Tessel& mesh = *mesh_;
  std::array<EdgeId, 3> edges;
  for (int k = 0; k < 3; ++k) edges[size_t(k)] = edgeOf(mesh.HalfEdge(f, k));
  std::sort(edges.begin(), edges.end(),
            [&](EdgeId x, EdgeId y) { return mesh.GetEdgeLength(x) > mesh.GetEdgeLength(y); });
  const auto [first, middle, last] = edges;
  // With minEdgeLength 0.001 this is 0.01. A face with edges 5, 4.999 and 0.005 is case 2 and
  // loses its shortest edge, while an interior flat one with 10, 6 and 4.001 reaches case 5 and
  // has its longest edge split.
  const double tiny = 10 * minEdgeLength;
  // Case 1: the whole face is below the shortest acceptable edge.
  const int which = mesh.GetEdgeLength(first) < minEdgeLength ? 1
                    : mesh.GetEdgeLength(last) < tiny          ? 2
                    : mesh.GetEdgeLength(middle) < tiny        ? 3
                    : mesh.IsBoundary(first)                   ? 4
                                                               : 5;
  switch (which) {
    case 1: collapse(first); return;
    case 2: collapse(last); return;
    case 3: collapse(middle); return;
    case 4: collapse(last); return;
    default: break;
  }
  SplitEdgeInfo split;
  // Halving the longest edge puts a vertex s close to the opposite corner of a flat face, and
  // merging the two removes the sliver. If the split is refused, the face stays as it is.
  if (mesh.SplitEdge(first, split, 0.5) != MeshResult::Ok) return;
  const double toC = split.esc.isValid() ? mesh.GetEdgeLength(split.esc) : -1;
  const double toD = split.esd.isValid() ? mesh.GetEdgeLength(split.esd) : -1;
  auto farEnd = [&](EdgeId e) {
    if (!e.isValid()) return VertId();
    const auto [a, b] = ends(mesh, e);
    return a == split.s ? b : a;
  };
  const VertId c = farEnd(split.esc), d = farEnd(split.esd);
  CollapseEdgeInfo info;
  // When both far corners are within minEdgeLength, s absorbs c and then d, with d checked again
  // because the first collapse may have removed it. Otherwise only the nearer corner is merged,
  // and equal distances go to d. A missing side has length -1, which would win a plain comparison,
  // hence the validity tests.
  if (c.isValid() && d.isValid() && toC < minEdgeLength && toD < minEdgeLength) {
    mesh.CollapseEdge(split.s, c, info);
    if (mesh.Valid(d)) mesh.CollapseEdge(split.s, d, info);
  } else if (c.isValid() && (!d.isValid() || toC < toD)) {
    mesh.CollapseEdge(split.s, c, info);
  } else if (d.isValid()) {
    mesh.CollapseEdge(split.s, d, info);
  }
}

// Short edges go first, then faces by aspect ratio. The limits come from the members; the two
// unnamed arguments have no effect, and reportValue only appears in the timer line.
void MeshClean::FixDegeneratedFace(int reportValue, double, double) {
  Tessel& mesh = *mesh_;
  bool found = false;
  // The raw count is read again on every turn and validity is tested per slot, because collapses
  // free edges while the loop is running.
  for (int e = 0; e < int(mesh.RawEdgeCount()); ++e) {
    const EdgeId edge(e);
    if (!mesh.Valid(edge) || mesh.GetEdgeLength(edge) >= minEdgeLength) continue;
    found = true;
    if (mode == 1) return noteDegenerate();
    collapse(edge);
  }
  // Splits may append faces during this loop; as the bound is read afresh, those are examined in
  // the same pass.
  for (int f = 0; f < int(mesh.RawFaceCount()); ++f) {
    const FaceId face(f);
    if (!mesh.Valid(face) || mesh.GetTriangleAspectRatio(face) < criticalAspectRatio) continue;
    found = true;
    if (mode == 1) return noteDegenerate();
    treatDegenerateFace(face);
  }
  if (found) noteDegenerate();
  TimerSnapShot(fmt::format("Fix degenerated faces: {}", reportValue));
}

void MeshClean::FixSelfIntersectionTriangles(bool fillHoles) {
  const std::vector<FaceId> faces = MeshUtils::FindSelfIntersections(*mesh_);
  if (!faces.empty()) {
    reports.push_back("self intersection faces : " + std::to_string(faces.size()));
    selfIntersectionFaceCount = int32_t(faces.size());
    if (mode == 1) return;
    MeshFaceSelection selection(mesh_);
    selection.Selects(faces);
    // Growing the selection by two rings moves the cut away from the crossing faces, so the new
    // patch joins surrounding faces that were not reported.
    selection.ExpandToOneRingNeighbours(2);
    selection.LocalOptimize(true);
    std::vector<std::vector<VertId>> loops;
    // The rims must be collected before RemoveFaces, while the selected faces that define them
    // still exist. They are kept as vertices, and the first two are enough to find an edge of the
    // hole again afterwards.
    if (fillHoles)
      for (const auto& group : selection.DivideIsolateGroup()) loops.push_back(borderLoop(*mesh_, *group));
    mesh_->RemoveFaces(selection, false);
    if (fillHoles) {
      MeshFillHole fill(mesh_);
      fill.SetFillMode(MeshFillHole::PlannedRefined);
      for (const auto& loop : loops) {
        const bool usable = loop.size() >= 2 && mesh_->Valid(loop[0]) && mesh_->Valid(loop[1]);
        const EdgeId e = usable ? mesh_->FindEdgeUnsafe(loop[0], loop[1]) : EdgeId();
        // The removal can take a rim vertex or the edge itself away, for example where the region
        // met the open boundary. Such a loop is logged and skipped, and the others are still
        // filled.
        if (!e.isValid() || !mesh_->HalfEdge(e, loop[0]).isValid()) {
          std::printf("self-intersection(fill hole) - build loop failed!\n");
          continue;
        }
        std::printf("self-intersection(fill hole) - build loop Success!\n");
        fill.SetBoundaryEdge(e);
        fill.Update({});
      }
    }
  }
  TimerSnapShot(fmt::format("Fix {0} pairs of intersection faces", faces.size() / 2));
}

void MeshClean::FixNonManifoldVertices() {
  int count = 0;
  for (int v = 0; v < int(mesh_->RawVertexCount()); ++v) {
    const VertId vert(v);
    // Removing one fan can free vertices further on, so validity is checked at each turn. Vertices
    // without edges have no ring to judge and are passed over.
    if (!mesh_->Valid(vert) || mesh_->GetVertexEdgesCountUnsafe(vert) == 0) continue;
    if (!detail::isNonManifoldVertex(*mesh_, vert)) continue;
    ++count;
    if (mode != 1) detail::removeVertexFan(mesh_, vert);
  }
  // Mode 0 comes here twice: with 3 vertices in the first pass and 2 in the second, reports gets
  // two lines and the count ends at 2. A second pass that finds none leaves the first count
  // standing.
  if (count > 0) {
    reports.push_back("nonmanifold vertices : " + std::to_string(count));
    nonManifoldVertexCount = count;
  }
  TimerSnapShot(fmt::format("nonManifod vertex count: {0}", count));
}

void MeshClean::RemoveSmallIsolateArea() {
  MeshConnectivity parts(mesh_);
  parts.SetConnection(MeshConnectivity::FaceBase);
  parts.Update({});
  int removed = 0;
  // No area or face count is compared here: each group this iteration yields is removed, and
  // detection stops at the first one.
  for (const auto& group : parts.GroupIter(1)) {
    if (mode == 1) {
      reports.emplace_back(kSmallAreaReport);
      smallIsolatedAreaFound = true;
      return;
    }
    mesh_->RemoveFaces(*group, false);
    ++removed;
  }
  if (removed > 0) {
    reports.emplace_back(kSmallAreaReport);
    smallIsolatedAreaFound = true;
  }
  TimerSnapShot(fmt::format("reduce isolate area: ({0} => 1)", parts.GroupCount()));
}

void MeshClean::FillHole(double maxPerimeter) {
  // This has to come before the loops are searched, since they hold half-edge ids that a rebuild
  // would make stale.
  compactIfSparse();
  MeshFillHole fill(mesh_);
  fill.SetFillMode(MeshFillHole::PlannedRefined);
  fill.SetSmooth(true);
  int found = 0, filled = 0, failed = 0, skipped = 0;
  for (const BoundaryLoop& loop : findBounaryLoops(*mesh_, false)) {
    // A rim of exactly maxPerimeter is still filled. Skipped loops do not enter found: of 5 loops
    // with 2 too long and 1 failing, mode 2 reports 3 found and 2 fixed, and holeCount is 2,
    // whereas mode 1 would store 3.
    if (maxPerimeter > 0 && loopPerimeter(*mesh_, loop) > maxPerimeter) {
      ++skipped;
      continue;
    }
    ++found;
    if (mode == 1) continue;
    fill.SetBoundaryEdge(edgeOf(loop[0]));
    if (fill.Update({})->IsSuccess())
      ++filled;
    else
      ++failed;
  }
  if (mode == 1 && found > 0) {
    reports.push_back("hole found : " + std::to_string(found));
    holeCount = found;
  } else if (mode == 2 && found > 0) {
    reports.push_back(fmt::format("hole found : ({}), fixed : ({})", found, filled));
    holeCount = filled;
  }
  TimerSnapShot(fmt::format("Fill hole [success: {}, failed: {} , skip: {}]", filled, failed, skipped));
}

void MeshClean::MergePyramidTriangle() {
  int count = 0;
  for (VertId v : mesh_->VertexIndicesIter()) count += mesh_->MergeTripleTriangles(v);
  TimerSnapShot(fmt::format("removed pyramid triangles count: {0}", count));
}

void MeshClean::RemoveSmallArtifact(double angle, double) {
  Tessel& mesh = *mesh_;
  auto selection = std::make_shared<MeshVertexSelection>(mesh_);
  for (EdgeId e : mesh.EdgeIndicesIter()) {
    if (mesh.IsBoundary(e)) continue;
    const FaceId l = mesh.HELeft(hedgeOf(e, 0)), r = mesh.HERight(hedgeOf(e, 0));
    const Vector3d a = l.isValid() ? mesh.GetFaceNormalUnsafe(l, true) : Vector3d();
    const Vector3d b = r.isValid() ? mesh.GetFaceNormalUnsafe(r, true) : Vector3d();
    // This is the angle between the normals in radians, from 0 to pi; atan2 stays accurate near
    // both ends, where acos loses digits. A flat edge gives 0 and so an inner angle of 180
    // degrees, while normals 160 degrees apart leave 20, which is under the default 30.
    const double between = std::atan2(cross(a, b).length(), dot(a, b));
    // Written as a negation so that a NaN angle is skipped as well.
    if (!(angle > 180.0 - between * 180.0 / std::numbers::pi)) continue;
    for (FaceId f : {l, r})
      if (f.isValid())
        for (VertId v : mesh.TriangleVertexIter(f)) selection->Select(v, false);
  }
  const int count = selection->Count();
  if (count > 0) reports.push_back("small artifact vertices : " + std::to_string(count));
  if (mode == 1) return;
  // Faces are removed only after all edges have been judged, so the edge loop never runs over a
  // changing mesh.
  if (count > 0) mesh.RemoveFaces(*MeshFaceSelection::GenerateFromVertexSel(*selection, 1), false);
  TimerSnapShot(fmt::format("Remove aritfact vertices: {0}", count));
}

}  // namespace wold
