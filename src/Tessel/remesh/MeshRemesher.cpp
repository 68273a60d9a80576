#include "Tessel/remesh/MeshRemesher.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numeric>

#include <fmt/format.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/FoldGuard.h"
#include "Tessel/geometry/MoveGuard.h"
#include "Tessel/geometry/ProjectionTarget.h"
#include "Tessel/math/MathFunctions.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

namespace {

constexpr double kSliverAspect = 5.0;

// Whether the faces left after collapsing `removed` into `kept` (moved to p)
// have a worse one than both the sliver bound and the worst face before:
// such collapses made needles that later passes split and collapsed again
// without end, growing the mesh.
bool collapseMakesSliver(const Tessel& mesh, VertId kept, VertId removed, const Vector3d& p) {
  double worstBefore = 0, worstAfter = 0;
  for (const VertId v : {kept, removed})
    for (const FaceId f : mesh.VertexFaceIter(v)) {
      const Index<VertId, 3> k = mesh.GetFaceVerts(f);
      Vector3d q[3], moved[3];
      int ends = 0;
      for (int i = 0; i < 3; ++i) {
        q[i] = mesh.GetVertex(k[i]);
        const bool end = k[i] == kept || k[i] == removed;
        ends += end;
        moved[i] = end ? p : q[i];
      }
      worstBefore = std::max(worstBefore, triangleAspectRatio(q[0], q[1], q[2]));
      // A face of both ends vanishes with the edge.
      if (ends < 2) worstAfter = std::max(worstAfter, triangleAspectRatio(moved[0], moved[1], moved[2]));
    }
  return worstAfter > std::max(kSliverAspect, worstBefore);
}

}  // namespace

ProgressFn refinerPollFromProgress(ProgressFn progress) {
  if (!progress) return {};
  return [progress = std::move(progress)](float x) { return !progress(std::clamp(x, 0.0f, 1.0f)); };
}

MeshRemesher::MeshRemesher(std::shared_ptr<Tessel> mesh) : MeshRefinerBase(std::move(mesh)) {}

MeshRemesher::~MeshRemesher() = default;

void MeshRemesher::SetTargetEdgeLength(double length) {
  const double l = length < 1e-4 ? 1e-4 : length;
  targetEdgeLength = l;
  collapseLength = 0.66 * l;
  splitLength = 1.33 * l;
}

void MeshRemesher::EnableEdgeProcess(bool collapse, bool split, bool flip) {
  collapseEnabled = collapse;
  splitEnabled = split;
  flipEnabled = flip;
}

bool MeshRemesher::pollStop(const ProgressFn& progress) {
  if (!progress || !progress(-1.0f)) return false;
  stopped = true;
  return true;
}

std::unique_ptr<MeshOperatorStatus> MeshRemesher::UpdateMesh(ProgressFn progress) {
  stopped = false;
  warnedNonFinite = false;
  try {
    Precompute();
    const int n = iterations;
    bool anyStop = false;
    for (int k = 0; k < n; ++k) {
      // One pass alone takes the whole range.
      const float from = n > 1 ? float(k) / float(n - 1) : 0.0f;
      const float to = n > 1 ? float(k + 1) / float(n - 1) : 1.0f;
      stopped = false;
      BasicRemeshPass(subprogress(progress, from, to));
      anyStop = anyStop || stopped;
    }
    return std::make_unique<MeshOperatorStatus>(anyStop ? MeshOperatorStatus::Cancelled : MeshOperatorStatus::Success);
  } catch (const std::exception& e) {
    WoldLogger::Error(fmt::format("MeshRemesher: {}", e.what()));
    return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
  }
}

void MeshRemesher::Precompute() {
  meshClosed = true;
  for (EdgeId e : mesh_->EdgeIndicesIter())
    if (mesh_->IsBoundary(e)) {
      meshClosed = false;
      break;
    }
}

EdgeId MeshRemesher::start_edges() {
  walkSlots = mesh_->RawEdgeCount();
  return EdgeId(0);
}

// The stride walks the slots there were at start_edges, each once; slots
// added meanwhile wait for the next pass. A walk modulo the count of each
// moment, which splits raise, came back to 0 after a few thousand of 370k
// edges, and visiting the added slots in the same pass let splits cascade.
EdgeId MeshRemesher::next_edge(EdgeId e, bool& done) {
  const uint64_t n = mesh_->RawEdgeCount();
  const uint64_t n0 = walkSlots > 0 && walkSlots <= n ? walkSlots : n;
  done = n == 0 || uint64_t(uint32_t(e.id)) >= n0;
  if (done) return EdgeId(0);
  uint64_t stride = uint32_t(edgeStride);
  // A stride sharing a factor with the slot count would skip most edges.
  while (std::gcd(stride, n0) != 1) ++stride;
  const EdgeId next(int((uint64_t(uint32_t(e.id)) + stride) % n0));
  done = next.id == 0;
  return next;
}

// Midpoint splits in the walk's scrambled order cut the long thin faces of a
// coarse region (a base's, 47 mm edges) into ever thinner ones, one halving a
// pass; splitting the longest edge first, the halves and the edges to the
// new vertex queued again, refines such a region in one pass into faces of
// bounded shape, before the walk collapses and flips.
bool MeshRemesher::splitLongEdges(const ProgressFn& progress) {
  Tessel& mesh = *mesh_;
  if (!splitEnabled) return true;
  const double limitSq = splitLength * splitLength;
  std::vector<std::pair<double, int>> heap;
  auto lengthSq = [&](EdgeId e) {
    const EdgeRecord& r = mesh.EdgeRecords()[e];
    return distanceSq(mesh.GetVertex(r.e1.v), mesh.GetVertex(r.e2.v));
  };
  auto push = [&](EdgeId e) {
    if (!mesh.Valid(e)) return;
    const double l = lengthSq(e);
    if (!(l > limitSq)) return;
    heap.emplace_back(l, e.id);
    std::push_heap(heap.begin(), heap.end());
  };
  for (const EdgeId e : mesh.EdgeIndicesIter()) push(e);
  // Far more than any sound refinement of the edges there are needs.
  const size_t bound = 16 * mesh.RawEdgeCount() + 1024;
  const bool flips = flipEnabled, collapses = collapseEnabled;
  flipEnabled = collapseEnabled = false;
  bool go = true;
  for (size_t splits = 0; !heap.empty() && splits < bound;) {
    std::pop_heap(heap.begin(), heap.end());
    const auto [l, id] = heap.back();
    heap.pop_back();
    const EdgeId e{id};
    if (!mesh.Valid(e) || lengthSq(e) != l) continue;
    VertId a, b, c, d;
    FaceId tc, td;
    mesh.GetEdge(e, a, b, c, d, tc, td);
    if (!tc.isValid() && !td.isValid()) continue;
    // An edge beside a longer one that stays (locked, or not to be split)
    // would be split again and again towards the end of the long one: such
    // edges are left to the walk, one split a pass.
    bool longest = true;
    for (const VertId x : {c, d})
      if (x.isValid())
        longest = longest && distanceSq(mesh.GetVertex(a), mesh.GetVertex(x)) <= l &&
                  distanceSq(mesh.GetVertex(b), mesh.GetVertex(x)) <= l;
    if (!longest) continue;
    if (ProcessEdge(e) == Split) {
      ++opsCount;
      ++splits;
      const EdgeRecord& r = mesh.EdgeRecords()[e];
      const VertId s = r.e1.v == a || r.e1.v == b ? r.e2.v : r.e1.v;
      for (const int ei : mesh.VertexEdgeLists().values(s.id)) push(EdgeId(ei));
      if (pollStop(progress)) {
        go = false;
        break;
      }
    }
  }
  flipEnabled = flips;
  collapseEnabled = collapses;
  return go;
}

void MeshRemesher::BasicRemeshPass(ProgressFn progress) {
  Tessel& mesh = *mesh_;
  if (mesh.GetValidFaces().none()) return;
  begin_pass();
  begin_ops();
  opsCount = 0;
  if (!splitLongEdges(progress)) return;
  EdgeId e = start_edges();
  bool done = false;
  while (!done) {
    if (mesh.Valid(e)) {
      const ProcessResult r = ProcessEdge(e);
      if (r == Collapsed || r == Flipped || r == Split) ++opsCount;
    }
    if (pollStop(progress)) return;
    e = next_edge(e, done);
  }
  end_ops();
  if (pollStop(progress)) return;
  begin_smooth();
  if (smoothing && smoothFactor > 0) {
    FullSmoothPass(parallelSmooth);
    DoDebugChecks();
  }
  end_smooth();
  if (pollStop(progress)) return;
  begin_project();
  if (projectionFunc && projectionTiming == 1) {
    FullProjectionPass();
    DoDebugChecks();
  }
  end_project();
  end_pass();
}

MeshRemesher::ProcessResult MeshRemesher::ProcessEdge(EdgeId e) {
  Tessel& mesh = *mesh_;
  const EdgeConstraint constraint = constraints_ ? constraints_->GetEdgeConstraint(e) : DefaultEdgeConstraint;
  if ((constraint.flags & EdgeConstraint::Untouchable) == EdgeConstraint::Untouchable) return Locked;
  if (!mesh.Valid(e)) return NoFaces;
  VertId a, b, c, d;
  FaceId tc, td;
  mesh.GetEdge(e, a, b, c, d, tc, td);
  if (!tc.isValid() && !td.isValid()) return NoFaces;
  const bool boundary = !tc.isValid() || !td.isValid();
  const double lengthSq = distanceSq(mesh.GetVertex(a), mesh.GetVertex(b));
  bool editFailed = false;

  begin_collapse();
  VertId collapseTo;
  if (collapseEnabled && !(constraint.flags & EdgeConstraint::NoCollapse) &&
      lengthSq < collapseLength * collapseLength && can_collapse_constraints(e, a, b, c, d, tc, td, collapseTo)) {
    VertId kept = b, removed = a;
    Vector3d p;
    if (collapseTo == b) {
      p = mesh.GetVertex(b);
    } else if (collapseTo == a) {
      kept = a;
      removed = b;
      p = mesh.GetVertex(a);
    } else {
      p = get_projected_collapse_position(b, 0.5 * (mesh.GetVertex(a) + mesh.GetVertex(b)));
    }
    // A collapse that turns a face over is refused whatever the settings;
    // preventNormalFlips adds the tolerance test on top.
    // A collapse that leaves an edge above the split length would be split
    // again in the same pass: collapse and split would take turns without end.
    bool makesLong = false;
    for (const VertId v : {a, b})
      for (const int ei : mesh.VertexEdgeLists().values(v.id)) {
        const VertId w = mesh.GetEdgeOtherVidUnsafe(EdgeId(ei), v);
        if (w != a && w != b && distanceSq(mesh.GetVertex(w), p) > splitLength * splitLength) makesLong = true;
      }
    const bool flips = makesLong || collapseMakesSliver(mesh, kept, removed, p) || collapseWouldFold(mesh, kept, removed, p) ||
                       collapseWouldCross(mesh, kept, removed, p) ||
                       (preventNormalFlips && (collapse_creates_flip_or_invalid(a, b, p, tc, td) ||
                                               collapse_creates_flip_or_invalid(b, a, p, tc, td)));
    if (!flips) {
      ++collapseCount;
      CollapseEdgeInfo info;
      if (mesh.CollapseEdge(kept, removed, info) == MeshResult::Ok) {
        mesh.SetVertex(kept, p);
        if (constraints_) {
          constraints_->ClearEdgeConstraint(e);
          constraints_->ClearEdgeConstraint(info.eac);
          if (info.ead.isValid()) constraints_->ClearEdgeConstraint(info.ead);
          constraints_->ClearVertexConstraint(removed);
        }
        if (collapseCallback) collapseCallback(mesh, e, kept, removed, info);
        DoDebugChecks();
        return Collapsed;
      }
      editFailed = true;
    }
  }
  end_collapse();

  begin_flip();
  if (flipEnabled && !(constraint.flags & EdgeConstraint::NoFlip) && !boundary) {
    auto target = [&](VertId v) { return !meshClosed && mesh.IsBoundary(v) ? 4 : 6; };
    const int va = mesh.GetVertexEdgesCount(a), vb = mesh.GetVertexEdgesCount(b);
    const int vc = mesh.GetVertexEdgesCount(c), vd = mesh.GetVertexEdgesCount(d);
    const int ta = target(a), tb = target(b), tC = target(c), tD = target(d);
    const int now = std::abs(va - ta) + std::abs(vb - tb) + std::abs(vc - tC) + std::abs(vd - tD);
    const int after = std::abs(va - 1 - ta) + std::abs(vb - 1 - tb) + std::abs(vc + 1 - tC) + std::abs(vd + 1 - tD);
    // Where the valences ask for nothing, a flip that halves the worse aspect
    // ratio of a sliver pair is still made: refusing the folding flips would
    // otherwise leave slivers whose long edges split without end.
    // A flip the valences ask for may not make the worse face of the pair a
    // sliver either: it would undo a reshaping flip of an earlier pass, and
    // the two would take turns.
    const Vector3d A = mesh.GetVertex(a), B = mesh.GetVertex(b), C = mesh.GetVertex(c), D = mesh.GetVertex(d);
    const double before = std::max(triangleAspectRatio(A, B, C), triangleAspectRatio(A, B, D));
    const double later = std::max(triangleAspectRatio(C, D, A), triangleAspectRatio(C, D, B));
    const bool reshapes = !(after < now) && before > kSliverAspect && later < 0.5 * before;
    const bool spoils = after < now && later > std::max(kSliverAspect, before);
    // The valences alone would flip non-convex quadrangles over.
    if (((after < now && !spoils) || reshapes) && !flipWouldFold(mesh, e) &&
        !(preventNormalFlips && flip_inverts_normals(a, b, c, d, tc)) && !flipWouldCross(mesh, e)) {
      ++flipCount;
      FlipEdgeInfo info;
      if (mesh.FlipEdge(e, info) == MeshResult::Ok) {
        DoDebugChecks();
        if (flipCallback) flipCallback(mesh, e, a, b, info);
        return Flipped;
      }
      editFailed = true;
    }
  }
  end_flip();

  begin_split();
  if (splitEnabled && !(constraint.flags & EdgeConstraint::NoSplit) && lengthSq > splitLength * splitLength) {
    ++splitCount;
    SplitEdgeInfo info;
    if (mesh.SplitEdge(e, info, 0.5) == MeshResult::Ok) {
      update_after_split(e, a, b, info);
      if (splitCallback) splitCallback(mesh, e, a, b, info);
      DoDebugChecks();
      return Split;
    }
    editFailed = true;
  }
  end_split();
  return editFailed ? EditRefused : Unchanged;
}

void MeshRemesher::update_after_split(EdgeId e, VertId a, VertId b, const SplitEdgeInfo& info) {
  bool placed = false;
  if (constraints_ && constraints_->HasEdgeConstraint(e)) {
    const EdgeConstraint edge = constraints_->GetEdgeConstraint(e);
    constraints_->SetOrUpdateEdgeConstraint(info.esb, edge);
    const VertexConstraint ca = constraints_->GetVertexConstraint(a), cb = constraints_->GetVertexConstraint(b);
    if (ca.fixed && cb.fixed) {
      const int set = ca.setID > 0 && ca.setID == cb.setID ? ca.setID : -1;
      constraints_->SetOrUpdateVertexConstraint(info.s, {true, set, nullptr});
      placed = true;
    } else if (edge.target) {
      // The new vertex lies on the edge's curve or surface, so it follows it:
      // otherwise smoothing would pull refined boundaries off their targets.
      constraints_->SetOrUpdateVertexConstraint(info.s, {false, -1, edge.target});
      project_vertex(info.s, [&](const Vector3d& p) { return edge.target->Project(p); });
      placed = true;
    }
  }
  if (projectionTiming == 2 && !placed && projectionFunc) {
    // The step of the projection passes, and no move that passes a face
    // through a neighbour: a thin part's other side is near.
    const Vector3d p = limitProjectionStep(info.s, projectionFunc(mesh_->GetVertex(info.s)));
    if (!moveWouldFold(*mesh_, info.s, p) && !moveWouldCross(*mesh_, info.s, p)) mesh_->SetVertex(info.s, p);
  }
}

void MeshRemesher::project_vertex(VertId v, const ProjectionFunction& f) { mesh_->SetVertex(v, f(mesh_->GetVertex(v))); }

Vector3d MeshRemesher::get_projected_collapse_position(VertId v, const Vector3d& p) {
  if (constraints_) {
    const VertexConstraint c = constraints_->GetVertexConstraint(v);
    if (c.target) return c.target->Project(p);
    if (c.fixed) return p;
  }
  if (projectionTiming == 2 && projectionFunc && !(vertexPolicy && (vertexPolicy(v) & 2))) return projectionFunc(p);
  return p;
}

MeshRemesher::SmoothFunction MeshRemesher::chosenSmoothFunction() const {
  if (smoothFunc) return smoothFunc;
  switch (smoothKind) {
    case 1: return MeshUtils::CotanSmooth;
    case 2: return MeshUtils::MeanValueSmooth;
    case 3: return MeshUtils::UniformSmoothWithBoundary;
    default: return MeshUtils::UniformSmooth;
  }
}

Vector3d MeshRemesher::ComputeSmoothedVertexPos(VertId v, const SmoothFunction& smooth, bool& modified) {
  modified = false;
  const Vector3d current = mesh_->GetVertex(v);
  const VertexConstraint c = get_vertex_constraint(v);
  if (c.fixed) return current;
  const int policy = vertexPolicy ? vertexPolicy(v) : 0;
  if (policy & 1) return current;
  Vector3d p = smooth(*mesh_, v, smoothFactor);
  if (!p.isFinite()) {
    // Only non-finite input or a custom rule gets here: leave the vertex.
    if (!warnedNonFinite) WoldLogger::Warn(fmt::format("MeshRemesher: non-finite smoothed position of vertex {} left unmoved", v.id));
    warnedNonFinite = true;
    return current;
  }
  if (c.target)
    p = c.target->Project(p);
  else if (projectionTiming == 2 && projectionFunc && !(policy & 2))
    p = projectionFunc(p);
  modified = true;
  return p;
}

void MeshRemesher::FullSmoothPass(bool parallel) { smoothPass(parallel, {}); }

void MeshRemesher::smoothPass(bool parallel, const std::function<void(VertId, const Vector3d&)>& moved) {
  const Tessel& mesh = *mesh_;
  WoldVector<Vector3d, VertId> positions(mesh.RawVertexCount());
  VertBitSet modified(mesh.RawVertexCount());
  const SmoothFunction smooth = chosenSmoothFunction();
  for (VertId v : mesh.GetValidVerts()) {
    if (!mesh.Valid(v)) continue;
    bool changed = false;
    const Vector3d p = ComputeSmoothedVertexPos(v, smooth, changed);
    if (!changed) continue;
    modified.set(v);
    positions[v] = p;
    if (moved) moved(v, p);
  }
  ApplyVertexBuffer(parallel, positions, modified);
}

void MeshRemesher::ApplyVertexBuffer(bool, const WoldVector<Vector3d, VertId>& positions,
                                     const VertBitSet& modified) {
  Tessel& mesh = *mesh_;
  const size_t n = std::min({mesh.RawVertexCount(), positions.size(), modified.size()});
  MoveGuard guard(mesh.RawVertexCount());
  for (size_t i = 0; i < n; ++i) {
    const VertId v{int(i)};
    if (!modified.test(v) || !mesh.Valid(v)) continue;
    // A vertex that follows a target stays on it; the guard takes it as placed.
    if (!vertex_is_constrained(v)) guard.add(v, mesh.GetVertex(v));
    mesh.SetVertex(v, positions[v]);
  }
  // Steps that turn a face over or pass a face through another are shortened.
  guard.undo(mesh);
}

void MeshRemesher::FullProjectionPass() {
  Tessel& mesh = *mesh_;
  MoveGuard guard(mesh.RawVertexCount());
  for (VertId v : mesh.GetValidVerts()) {
    if (!mesh.Valid(v) || vertex_is_constrained(v) || (vertexPolicy && (vertexPolicy(v) & 2))) continue;
    guard.add(v, mesh.GetVertex(v));
    mesh.SetVertex(v, limitProjectionStep(v, projectionFunc(mesh.GetVertex(v))));
  }
  guard.undo(mesh);
}

Vector3d MeshRemesher::limitProjectionStep(VertId v, const Vector3d& p) const {
  // The nearest point of a thin part's other side is no place to move to: a
  // step beyond half the shortest edge of the ring goes only that far.
  const Tessel& mesh = *mesh_;
  const Vector3d q = mesh.GetVertex(v);
  double shortest = DBL_MAX;
  for (const VertId w : mesh.VertexVertexIter(v)) shortest = std::min(shortest, distanceSq(q, mesh.GetVertex(w)));
  if (shortest == DBL_MAX) return p;
  const double limit = 0.5 * std::sqrt(shortest), step = distance(p, q);
  return step <= limit ? p : q + (limit / step) * (p - q);
}

void MeshRemesher::DoDebugChecks() {
  if (debugChecks) DebugCheckVertexConstraints();
}

int MeshRemesher::DebugCheckVertexConstraints() {
  if (!constraints_) return 0;
  int violations = 0;
  for (const auto& [v, c] : constraints_->VertexConstraintIter()) {
    if (!c.target) continue;
    const Vector3d p = mesh_->GetVertex(v);
    if (distanceSq(p, c.target->Project(p)) > double(1e-4f)) {
      ++violations;
      WoldLogger::Debug(fmt::format("MeshRemesher: vertex {} is off its target", v.id));
    }
  }
  return violations;
}

int MeshRemesher::OptimizeFinTrianges() {
  Tessel& mesh = *mesh_;
  auto boundaryEdge = [&](VertId x, VertId y) {
    if (!mesh.Valid(x) || !mesh.Valid(y)) return false;
    const EdgeId e = mesh.FindEdgeUnsafe(x, y);
    return e.isValid() && mesh.IsBoundary(e);
  };
  // sweep 1 wants at most one boundary side, sweep 2 exactly two.
  auto sweep = [&](bool second) {
    int flips = 0;
    for (EdgeId e : mesh.EdgeIndicesIter()) {
      if (mesh.IsBoundary(e)) continue;
      VertId a, b, c, d;
      FaceId tc, td;
      mesh.GetEdge(e, a, b, c, d, tc, td);
      if (!mesh.IsBoundary(a) || !mesh.IsBoundary(b)) continue;
      const int nv = 2 + int(mesh.IsBoundary(c)) + int(mesh.IsBoundary(d));
      const int ne = int(boundaryEdge(a, c)) + int(boundaryEdge(b, c)) + int(boundaryEdge(a, d)) + int(boundaryEdge(b, d));
      if (nv != 3 || (second ? ne != 2 : ne > 1)) continue;
      if (flipWouldFold(mesh, e) || flipWouldCross(mesh, e)) continue;
      FlipEdgeInfo info;
      if (mesh.FlipEdge(e, info) == MeshResult::Ok) ++flips;
    }
    return flips;
  };
  int total = 0;
  for (int counter = 20;; --counter) {
    int flips = sweep(false);
    if (flips == 0) flips = sweep(true);
    total += flips;
    if (flips == 0 || counter < 0) break;
  }
  return total;
}

void MeshRemesher::beginStage(StageTimer& t) {
  if (!passStatistics) return;
  t.begin();
}

void MeshRemesher::endStage(StageTimer& t) {
  if (!passStatistics) return;
  t.finish();
}

void MeshRemesher::begin_pass() {
  if (!passStatistics) return;
  splitCount = collapseCount = flipCount = 0;
  const int64_t now = RefinerStageTimer::now();
  for (StageTimer* t : {&opsTimer, &smoothTimer, &projectTimer, &flipTimer, &splitTimer, &collapseTimer})
    *t = {now, now, false};
}

void MeshRemesher::end_pass() {
  if (!passStatistics) return;
  const Tessel& mesh = *mesh_;
  std::fputs(fmt::format("RemeshPass: T {0} V {1} splits {2} flips {3} collapses {4}\n", mesh.ValidFaceCount(),
                         mesh.ValidVertexCount(), splitCount, flipCount, collapseCount)
                 .c_str(),
             stdout);
  std::fputs(fmt::format("           Timing1:  ops {0} smooth {1} project {2}\n", opsTimer.seconds(),
                         smoothTimer.seconds(), projectTimer.seconds())
                 .c_str(),
             stdout);
  std::fputs(fmt::format("           Timing2:  collapse {0} flip {1} split {2}\n", collapseTimer.seconds(),
                         flipTimer.seconds(), splitTimer.seconds())
                 .c_str(),
             stdout);
}

void MeshRemesher::begin_ops() { beginStage(opsTimer); }
void MeshRemesher::end_ops() { endStage(opsTimer); }
void MeshRemesher::begin_smooth() { beginStage(smoothTimer); }
void MeshRemesher::end_smooth() { endStage(smoothTimer); }
void MeshRemesher::begin_project() { beginStage(projectTimer); }
void MeshRemesher::end_project() { endStage(projectTimer); }
void MeshRemesher::begin_collapse() { beginStage(collapseTimer); }
void MeshRemesher::end_collapse() { endStage(collapseTimer); }
void MeshRemesher::begin_flip() { beginStage(flipTimer); }
void MeshRemesher::end_flip() { endStage(flipTimer); }
void MeshRemesher::begin_split() { beginStage(splitTimer); }
void MeshRemesher::end_split() { endStage(splitTimer); }

}  // namespace wold
