/*
 * Remeshes a triangle mesh in repeated passes that revisit mostly the edges where something
 * changed. A pass takes its edges from a shared queue, or from a walk over the whole mesh when the
 * queue is empty, and edits, smooths and projects; edits queue the edges around them, and moved
 * vertices queue those that look too short or too long for the next pass. UpdateMesh picks one of
 * two drivers, which may first run split-only rounds. The drivers empty the queue before their
 * first remeshing pass, so that one covers the whole mesh.
 */
#include "Tessel/remesh/MeshRemesherPro.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/Quaternion.h"

namespace wold {

namespace {

// Applies the upper-left 3x3 block of the matrix, stored row by row; entries 3, 7 and 11 are
// skipped, so only the rotation acts.
Vector3d rotate(const Quaterniond& q, const Vector3d& v) {
  const Matrix4d r = q.toMatrix4();
  return {r.m[0] * v.x + r.m[1] * v.y + r.m[2] * v.z, r.m[4] * v.x + r.m[5] * v.y + r.m[6] * v.z,
          r.m[8] * v.x + r.m[9] * v.y + r.m[10] * v.z};
}

// Tests each axis by itself, so the tolerance is a box and not a distance: with 1e-6, a shift of
// 0.9e-6 along all three axes does not count as moved. A NaN coordinate compares false and does
// not count either.
bool movedBeyond(const Vector3d& p, const Vector3d& q, double tolerance) {
  return std::abs(p.x - q.x) > tolerance || std::abs(p.y - q.y) > tolerance || std::abs(p.z - q.z) > tolerance;
}

}  // namespace

MeshRemesherPro::MeshRemesherPro(std::shared_ptr<Tessel> mesh) : MeshRemesher(std::move(mesh)) {}

MeshRemesherPro::~MeshRemesherPro() = default;

std::unique_ptr<MeshOperatorStatus> MeshRemesherPro::UpdateMesh(ProgressFn progress) {
  // Both flags are per run; a stop remembered from an earlier run would make this one report
  // Cancelled.
  stopped = false;
  warnedNonFinite = false;
  try {
    // Stays true for a remeshType that neither branch handles: the mesh is left alone and the
    // answer is Success.
    bool finished = true;
    if (remeshType == Fastest)
      finished = FastestRemesh(iterations, fastSplit, progress);
    else if (remeshType == SharpEdgeReprojection)
      finished = SharpEdgeReprojectionRemesh(iterations, fastSplit ? 1 : 0, fastSplit, progress);
    return std::make_unique<MeshOperatorStatus>(finished ? MeshOperatorStatus::Success : MeshOperatorStatus::Cancelled);
  } catch (const std::exception& e) {
    WoldLogger::Error(fmt::format("MeshRemesherPro: {}", e.what()));
    return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
  }
}

// The edge lists are walked directly: these run for every changed vertex.
void MeshRemesherPro::queue_one_ring(VertId v) {
  // Callers pass vertices recorded before an edit, which may have been removed by it or may not
  // exist on a boundary edge.
  if (!mesh_->Valid(v)) return;
  for (int e : mesh_->VertexEdgeLists().values(v.id)) edgeQueue.insert(e);
}

// Takes p as the position v is about to get, while neighbours are read where they stand now, so it
// has to run before the buffered positions are written. Lengths are compared squared: with limits
// 0.66 and 1.33 the bounds are 0.4356 and 1.7689, so an edge of 1.4 (1.96) is queued and one of
// 1.0 is not.
void MeshRemesherPro::queueEdgesOutOfRange(VertId v, const Vector3d& p) {
  const Tessel& mesh = *mesh_;
  const EdgeRecordVector& records = mesh.EdgeRecords();
  const double lo = collapseLength * collapseLength, hi = splitLength * splitLength;
  for (int e : mesh.VertexEdgeLists().values(v.id)) {
    const EdgeRecord& r = records[EdgeId(e)];
    const double l = distanceSq(p, mesh.GetVertex(r.e1.v == v ? r.e2.v : r.e1.v));
    if (l < lo || l > hi) edgeQueue.insert(e);
  }
}

// Hands out a snapshot and empties the queue, so edges queued while the list is worked through
// wait for the next pass. Ids in the list can die before their turn; callers check Valid first.
std::vector<EdgeId> MeshRemesherPro::GetIteration() {
  std::vector<EdgeId> list;
  if (!edgeQueue.empty()) {
    list.reserve(edgeQueue.size());
    for (int id : edgeQueue.order()) list.push_back(EdgeId(id));
    edgeQueue.clear();
    return list;
  }
  for (EdgeId e : EdgesIterator()) list.push_back(e);
  return list;
}

// Lazy walk: next_edge runs only when the consumer asks for more, and the starting edge is yielded
// before done is looked at.
Iterator<EdgeId> MeshRemesherPro::EdgesIterator() {
  EdgeId e = start_edges();
  bool done = false;
  while (!done) {
    co_yield e;
    e = next_edge(e, done);
  }
}

void MeshRemesherPro::PushState() {
  // The values are matched to SavedState by position, so a new setting must be added in the same
  // place here and there, and in PopState.
  stateStack.push_back({flipEnabled, collapseEnabled, splitEnabled, smoothing, collapseLength, targetEdgeLength,
                        splitLength, smoothFactor, smoothKind, projectionTiming});
}

void MeshRemesherPro::PopState() {
  // Needs a matching PushState before it; back() on an empty stack is undefined.
  const SavedState s = stateStack.back();
  stateStack.pop_back();
  flipEnabled = s.flipEnabled;
  collapseEnabled = s.collapseEnabled;
  splitEnabled = s.splitEnabled;
  smoothing = s.smoothing;
  collapseLength = s.collapseLength;
  targetEdgeLength = s.targetEdgeLength;
  splitLength = s.splitLength;
  smoothFactor = s.smoothFactor;
  smoothKind = s.smoothKind;
  projectionTiming = s.projectionTiming;
}

// One split-only round that answers the number of splits made. Smoothing, the other edits and
// projection are switched off between PushState and PopState.
int MeshRemesherPro::FastSplitIteration(ProgressFn progress) {
  Tessel& mesh = *mesh_;
  if (mesh.GetValidFaces().none()) return 0;
  PushState();
  smoothing = false;
  flipEnabled = false;
  collapseEnabled = false;
  projectionTiming = 0;
  begin_pass();
  begin_ops();
  const std::vector<EdgeId> list = GetIteration();
  SplitCallback previous = splitCallback;
  // Queues the still too long edges around info.s, so the next round visits just those instead of
  // the whole mesh. The caller's callback still runs, and is put back after the loop.
  splitCallback = [this, previous](Tessel& m, EdgeId e, VertId a, VertId b, const SplitEdgeInfo& info) {
    const double limitSq = splitLength * splitLength;
    for (EdgeId n : m.VertexEdgesIter(info.s))
      if (m.GetEdgeLengthSq(n) > limitSq) queue_edge(n);
    if (previous) previous(m, e, a, b, info);
  };
  opsCount = 0;
  bool ranToEnd = true;
  for (EdgeId e : list) {
    if (pollStop(progress)) {
      ranToEnd = false;
      break;
    }
    if (mesh.Valid(e) && ProcessEdge(e) == Split) ++opsCount;
  }
  if (ranToEnd) end_ops();
  splitCallback = previous;
  PopState();
  end_pass();
  return opsCount;
}

void MeshRemesherPro::RemeshIteration(ProgressFn progress) {
  Tessel& mesh = *mesh_;
  if (mesh.GetValidFaces().none()) return;
  begin_pass();
  begin_ops();
  const std::vector<EdgeId> list = GetIteration();
  int flips = 0, splits = 0, collapses = 0;
  opsCount = 0;
  for (EdgeId e : list) {
    if (pollStop(progress)) return;
    if (!mesh.Valid(e)) continue;
    VertId a, b, c, d;
    FaceId tc, td;
    // Read before ProcessEdge, because a collapse removes the edge and with it the way to its
    // neighbourhood.
    mesh.GetEdge(e, a, b, c, d, tc, td);
    const ProcessResult r = ProcessEdge(e);
    if (r != Collapsed && r != Flipped && r != Split) continue;
    // All four corners are queued: a flip changes the valences of the opposite vertices as well as
    // those of the endpoints.
    for (VertId v : {a, b, c, d}) queue_one_ring(v);
    ++opsCount;
    (r == Flipped ? flips : r == Split ? splits : collapses) += 1;
  }
  end_ops();
  TimerSnapShot(fmt::format("ProcessEdge/  flips:{0}, splits:{1}, collapses:{2}", flips, splits, collapses));
  if (pollStop(progress)) return;
  begin_smooth();
  if (smoothing && smoothFactor > 0) {
    TrackedSmoothPass(parallelSmooth);
    DoDebugChecks();
  }
  end_smooth();
  TimerSnapShot("ProcessSmooth");
  if (pollStop(progress)) return;
  begin_project();
  // Runs only for timing 1, the separate pass after the sweep. The oriented function wins when
  // both are set.
  if ((projectionFunc || orientedProjectionFunc) && projectionTiming == 1) {
    if (orientedProjectionFunc)
      TrackedFaceProjectionPass();
    else
      TrackedProjectionPass(parallelProjection);
    DoDebugChecks();
    TimerSnapShot("ProcessProject");
  }
  end_project();
  end_pass();
}

void MeshRemesherPro::TrackedSmoothPass(bool parallel) {
  smoothPass(parallel, [this](VertId v, const Vector3d& p) { queueEdgesOutOfRange(v, p); });
}

Vector3d MeshRemesherPro::ComputeProjectedVertexPos(VertId v, bool& modified) {
  modified = false;
  const Vector3d current = mesh_->GetVertex(v);
  if (vertex_is_constrained(v) || (vertexPolicy && (vertexPolicy(v) & 2))) return current;
  if (!projectionFunc) return current;
  // Tells that a projection was made, not that the vertex moved; the caller measures that.
  modified = true;
  return limitProjectionStep(v, projectionFunc(current));
}

void MeshRemesherPro::TrackedProjectionPass(bool parallel) {
  const Tessel& mesh = *mesh_;
  WoldVector<Vector3d, VertId> positions(mesh.RawVertexCount());
  VertBitSet modified(mesh.RawVertexCount());
  for (VertId v : mesh.GetValidVerts()) {
    if (!mesh.Valid(v)) continue;
    bool moved = false;
    const Vector3d p = ComputeProjectedVertexPos(v, moved);
    // Settled vertices are dropped here, so they queue no edges and the next pass gets smaller.
    if (!moved || !movedBeyond(p, mesh.GetVertex(v), 1e-6)) continue;
    modified.set(v);
    positions[v] = p;
    queueEdgesOutOfRange(v, p);
  }
  ApplyVertexBuffer(parallel, positions, modified);
}

// Carries each face rigidly onto the target and gives every vertex the weighted mean of the places
// its faces want it. New positions are buffered, so all faces are measured on the unmoved mesh.
void MeshRemesherPro::TrackedFaceProjectionPass() {
  if (!orientedProjectionFunc) return;
  const Tessel& mesh = *mesh_;
  const size_t n = mesh.RawVertexCount();
  WoldVector<Vector3d, VertId> sums(n);
  WoldVector<double, VertId> weights(n, 0.0);
  VertBitSet modified(n);
  for (FaceId f : mesh.GetValidFaces()) {
    if (!mesh.Valid(f)) continue;
    Vector3d normal, centroid;
    double area = 0;
    mesh.GetTriangleInfo(f, normal, centroid, area);
    Vector3d m;
    const Vector3d p = orientedProjectionFunc(centroid, m);
    // The rigid motion taking the face frame (centroid, unit normal) to the
    // target frame (p, m).
    const Quaterniond turn = Quaterniond::rotationBetween(normal.normalized(), m);
    const double t = std::clamp(dot(normal, m), 0.0, 1.0);
    // Faces that disagree with the target normal fade quickly: a dot of 0.5 and an area of 2 weigh
    // 0.125 * 2 = 0.25, and a face turned away weighs 0.
    const double w = t * t * t * area;
    for (VertId k : mesh.GetFaceVerts(f)) {
      sums[k] += w * (p + rotate(turn, mesh.GetVertex(k) - centroid));
      weights[k] += w;
    }
  }
  WoldVector<Vector3d, VertId> positions(n);
  for (VertId v : mesh.GetValidVerts()) {
    // The weight test also guards the division below: a vertex with no faces, or only faces turned
    // away, stays where it is.
    if (!mesh.Valid(v) || weights[v] < 1e-8 || vertex_is_constrained(v) || (vertexPolicy && (vertexPolicy(v) & 2)))
      continue;
    const Vector3d q = sums[v] / weights[v];
    if (!movedBeyond(q, mesh.GetVertex(v), 1e-6)) continue;
    modified.set(v);
    positions[v] = q;
    queueEdgesOutOfRange(v, q);
  }
  ApplyVertexBuffer(true, positions, modified);
}

// Repeats split rounds while a round splits at least 1% of the resulting edge count, for at most n
// + 1 rounds. 50 splits giving 1000 edges (0.05) go on; 5 (0.005) end it.
bool MeshRemesherPro::preSplit(int n, const ProgressFn& progress) {
  if (pollStop(progress)) return false;
  for (int i = 0;; ++i) {
    const int splits = FastSplitIteration({});
    const size_t edges = mesh_->ValidEdgeCount();
    const double ratio = edges > 0 ? double(splits) / double(edges) : 0.0;
    if (pollStop(progress)) return false;
    if (!(ratio >= 0.01 && i + 1 <= n)) break;
  }
  // Leftover queued edges would confine the first remeshing pass to them; an empty queue makes it
  // walk the whole mesh.
  ResetQueue();
  return true;
}

bool MeshRemesherPro::FastestRemesh(int n, bool withFastSplit, ProgressFn progress) {
  ResetQueue();
  TimerStart("fastestRemesh");
  if (withFastSplit) {
    if (!preSplit(n, progress)) return false;
    TimerSnapShot("FastSplits");
    if (progress) progress(0.1f);
  }
  const int savedTiming = projectionTiming;
  const ProgressFn report = withFastSplit ? subprogress(progress, 0.1f, 0.9f) : progress;
  for (int i = 0; i + 1 < n; ++i) {
    if (pollStop(progress)) break;
    // Even passes skip projection to save time. With n = 4 the loop runs none, saved, none, and
    // the final pass below uses the saved timing.
    projectionTiming = i % 2 == 0 ? 0 : savedTiming;
    // The empty callable means a stop is noticed between passes, not inside one.
    RemeshIteration({});
    TimerSnapShot(fmt::format("RemeshPath-{}", i));
    if (report) report(float(i + 1) / float(n));
  }
  // Restored ahead of the poll, so a cancelled run also leaves the setting as it was and the last
  // pass projects.
  projectionTiming = savedTiming;
  if (pollStop(progress)) return false;
  RemeshIteration({});
  TimerSnapShot("EndRemesh");
  if (optimizeFanTriangles) {
    OptimizeFinTrianges();
    TimerSnapShot("OptimzeFinTriangles");
  }
  if (progress) progress(1.0f);
  TimerPrint();
  return !stopped;
}

bool MeshRemesherPro::SharpEdgeReprojectionRemesh(int n, int faceProjections, bool withFastSplit,
                                                  ProgressFn progress) {
  ResetQueue();
  if (withFastSplit && !preSplit(n, progress)) return false;
  const double savedFactor = smoothFactor;
  for (int i = 0; i < n; ++i) {
    if (pollStop(progress)) break;
    RemeshIteration({});
    // Shrinks after the pass, so it affects the following ones: with n = 10 and a factor of 0.1,
    // passes 0 to 6 use 0.1, then about 0.09, 0.081 and 0.073.
    if (i > n / 2) smoothFactor *= double(0.9f);
  }
  OptimizeFinTrianges();
  for (int i = 0; i < faceProjections; ++i) {
    if (pollStop(progress)) break;
    TrackedFaceProjectionPass();
  }
  smoothFactor = savedFactor;
  return !stopped;
}

}  // namespace wold
