/*
 * Simplifies a triangle mesh by repeatedly merging the two ends of the edge whose merge costs the
 * least quadric error. Faces give area-weighted plane quadrics, vertices sum those of their faces,
 * and an edge is priced by the sum of its ends at the position OptimalPoint picks. Boundary marks
 * and vertex quadrics must exist before the queue is filled, since scoring reads both. After a
 * collapse the survivor takes the edge's summed quadric and the edges around it are priced again.
 * Projection onto a target happens either during pricing or in one pass at the end.
 */
#include "Tessel/remesh/MeshSimplification.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/FoldGuard.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/ProjectionTarget.h"

namespace wold {

// Expands (n.x - d)^2 with d = n.p, which is a squared distance when n has unit length. For n =
// (0,0,1) and p = (0,0,3), d is 3, so azz = 1, bz = -3 and c = 9; at z = 5 evaluate gives 25 - 30
// + 9 = 4, the square of the distance 2.
QuadricError QuadricError::fromPlane(const Vector3d& n, const Vector3d& p) {
  const double d = dot(n, p);
  QuadricError q;
  q.axx = n.x * n.x;
  q.axy = n.x * n.y;
  q.axz = n.x * n.z;
  q.ayy = n.y * n.y;
  q.ayz = n.y * n.z;
  q.azz = n.z * n.z;
  q.bx = -d * n.x;
  q.by = -d * n.y;
  q.bz = -d * n.z;
  q.c = d * d;
  return q;
}

double QuadricError::evaluate(const Vector3d& x) const {
  const double ax = axx * x.x + axy * x.y + axz * x.z;
  const double ay = axy * x.x + ayy * x.y + ayz * x.z;
  const double az = axz * x.x + ayz * x.y + azz * x.z;
  return x.x * ax + x.y * ay + x.z * az + 2 * (bx * x.x + by * x.y + bz * x.z) + c;
}

QuadricError& QuadricError::operator+=(const QuadricError& o) {
  axx += o.axx, axy += o.axy, axz += o.axz, ayy += o.ayy, ayz += o.ayz, azz += o.azz;
  bx += o.bx, by += o.by, bz += o.bz;
  c += o.c;
  return *this;
}

QuadricError operator*(double s, QuadricError q) {
  q.axx *= s, q.axy *= s, q.axz *= s, q.ayy *= s, q.ayz *= s, q.azz *= s;
  q.bx *= s, q.by *= s, q.bz *= s;
  q.c *= s;
  return q;
}

MeshSimplification::MeshSimplification(std::shared_ptr<Tessel> mesh) : MeshRefinerBase(std::move(mesh)) {}

MeshSimplification::~MeshSimplification() = default;

void MeshSimplification::SetReduceToTriangleCount(int n) {
  targetKind_ = 0;
  targetCount_ = n < 2 ? 1 : n;
  edgeLengthLimit_ = edgeLengthLimitSq_ = DBL_MAX;
}

// The product is truncated: 999 faces at 0.25 give 249.75, so 249. Without a mesh the count is 0,
// which the setter raises to 1.
void MeshSimplification::SetReduceToTriangleRatio(double r) {
  SetReduceToTriangleCount(mesh_ ? int(double(mesh_->ValidFaceCount()) * r) : 0);
}

void MeshSimplification::SetReduceToVertexCount(int n) {
  targetKind_ = 1;
  targetCount_ = n < 4 ? 3 : n;
  edgeLengthLimit_ = edgeLengthLimitSq_ = DBL_MAX;
}

void MeshSimplification::SetReduceToVertexRatio(double r) {
  SetReduceToVertexCount(mesh_ ? int(double(mesh_->ValidVertexCount()) * r) : 0);
}

void MeshSimplification::SetReduceFaceCount(int n) {
  SetReduceToTriangleCount(mesh_ ? int(mesh_->ValidFaceCount()) - n : 0);
}

void MeshSimplification::SetReduceVertCount(int n) {
  SetReduceToVertexCount(mesh_ ? int(mesh_->ValidVertexCount()) - n : 0);
}

void MeshSimplification::SetReduceToEdgeLength(double length) {
  targetKind_ = 2;
  targetCount_ = 1;
  edgeLengthLimit_ = std::clamp(length, 0.01, DBL_MAX);
  edgeLengthLimitSq_ = edgeLengthLimit_ * edgeLengthLimit_;
}

Vector3d MeshSimplification::project(const Vector3d& p) const {
  return projectionStage_ == 2 && projectionTarget_ ? projectionTarget_(p) : p;
}

std::unique_ptr<MeshOperatorStatus> MeshSimplification::UpdateMesh(ProgressFn progress) {
  Tessel& mesh = *mesh_;
  auto cancelled = [] { return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Cancelled); };
  if (mesh.GetValidFaces().none()) return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
  try {
    begin_pass();
    begin_setup();
    Precompute(false);
    if (!reportProgress(progress, 0.0f)) return cancelled();
    InitializeVertexQuadrics();
    if (!reportProgress(progress, 0.1f)) return cancelled();
    InitializeQueue();
    if (!reportProgress(progress, 0.15f)) return cancelled();
    end_setup();
    begin_ops();
    begin_collapse();
    auto current = [&] { return int64_t(targetKind_ == 1 ? mesh.ValidVertexCount() : mesh.ValidFaceCount()); };
    const double span = double(current() - targetCount_);
    const ProgressFn sub = subprogress(progress, 0.2f, CanProject() ? 0.8f : 1.0f);
    int64_t attempts = 0;
    while (!queue_->empty()) {
      // Collapsing an interior edge removes two faces, so the result can land one below the
      // target: 101 faces with a target of 100 end at 99.
      if (current() <= targetCount_) break;
      ++iteration_;
      const EdgeId e = queue_->Dequeue();
      // Earlier collapses also delete neighbouring edges that are still queued; those ids are
      // dropped here.
      if (!mesh.Valid(e)) continue;
      EdgeRecord& record = edgeRecords_[size_t(e.id)];
      Vector3d position = record.position;
      VertId kept;
      if (CollapseEdge(e, position, kept) == Collapsed) {
        // The summed quadric must be stored before UpdateNeighbours, which prices the survivor's
        // edges from it. Without it the survivor would forget the planes of the removed vertex.
        vertexQuadrics_[size_t(kept.id)] = record.quadric;
        UpdateNeighbours(kept);
      }
      // Refused edges count as attempts too, so polling goes on through long runs of refusals. A
      // stop leaves the collapses already made in the mesh.
      if (++attempts % 1000 == 0 && !reportProgress(sub, float(double(attempts) / span))) return cancelled();
    }
    end_collapse();
    end_ops();
    if (CanProject()) {
      if (!reportProgress(progress, 0.8f)) return cancelled();
      Reproject(subprogress(progress, 0.8f, 1.0f));
    }
    reportProgress(progress, 1.0f);
    end_pass();
    return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
  } catch (const std::exception& ex) {
    WoldLogger::Error(fmt::format("MeshSimplification: {}", ex.what()));
    return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);
  }
}

void MeshSimplification::InitializeVertexQuadrics() {
  const Tessel& mesh = *mesh_;
  std::vector<QuadricError> faceQuadrics(mesh.RawFaceCount());
  std::vector<double> areas(mesh.RawFaceCount(), 0.0);
  for (FaceId f : mesh.GetValidFaces()) {
    if (!mesh.Valid(f)) continue;
    Vector3d n, centroid;
    double area = 0;
    mesh.GetTriangleInfo(f, n, centroid, area);
    // Weighting by area makes the error independent of how a flat patch is cut: two coplanar
    // triangles of area 1 add the same as one of area 2.
    faceQuadrics[size_t(f.id)] = area * QuadricError::fromPlane(n, centroid);
  }
  surfaceNormals_.assign(mesh.RawVertexCount(), Vector3d());
  for (FaceId f : mesh.GetValidFaces()) {
    const Vector3d n = mesh.GetFaceNormalUnsafe(f, false);
    for (VertId v : mesh.GetFaceVerts(f)) surfaceNormals_[size_t(v.id)] += n;
  }
  vertexQuadrics_.assign(mesh.RawVertexCount(), QuadricError{});
  for (VertId v : mesh.GetValidVerts()) {
    if (!mesh.Valid(v)) continue;
    for (FaceId f : mesh.VertexFaceIter(v)) vertexQuadrics_[size_t(v.id)] += faceQuadrics[size_t(f.id)];
  }
}

MeshSimplification::EdgeRecord MeshSimplification::scoreEdge(EdgeId e, double& cost) const {
  const VertId p = mesh_->GetEdgeVidUnsafe(e, 0), q = mesh_->GetEdgeVidUnsafe(e, 1);
  EdgeRecord r;
  r.id = e.id;
  r.quadric = vertexQuadrics_[size_t(p.id)] + vertexQuadrics_[size_t(q.id)];
  r.position = OptimalPoint(e, r.quadric, p, q);
  cost = r.quadric.evaluate(r.position);
  return r;
}

void MeshSimplification::InitializeQueue() {
  const Tessel& mesh = *mesh_;
  const size_t n = mesh.RawEdgeCount();
  edgeRecords_.assign(n, EdgeRecord{});
  queue_ = std::make_shared<IndexPriorityQueue<double, EdgeId>>(n);
  std::vector<double> costs(n, 0.0);
  std::vector<int> order;
  order.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const EdgeId e{int(i)};
    if (!mesh.Valid(e)) continue;
    edgeRecords_[i] = scoreEdge(e, costs[i]);
    order.push_back(int(i));
  }
  // Equal costs by id, so every run queues alike.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return costs[size_t(a)] < costs[size_t(b)]; });
  for (int i : order) queue_->Insert(EdgeId(i), costs[size_t(i)]);
}

Vector3d MeshSimplification::OptimalPoint(EdgeId e, const QuadricError& q, VertId a, VertId b) const {
  const Tessel& mesh = *mesh_;
  const Vector3d pa = mesh.GetVertex(a), pb = mesh.GetVertex(b);
  const Vector3d mid = 0.5 * (pa + pb);
  if (keepBoundary_ && hasBoundary_) {
    // The midpoint serves to price a boundary edge; with boundaries kept, CollapseEdge places the
    // merged vertex on one of its ends.
    if (mesh.IsBoundary(e)) return mid;
    if (IsBoundaryV(a)) return pa;
    if (IsBoundaryV(b)) return pb;
  }
  if (!optimalPosition_) return project(mid);
  const double c00 = q.ayy * q.azz - q.ayz * q.ayz, c01 = q.axz * q.ayz - q.axy * q.azz,
               c02 = q.axy * q.ayz - q.axz * q.ayy;
  const double det = q.axx * c00 + q.axy * c01 + q.axz * c02;
  // A near-zero determinant means the planes do not fix a single point. On a flat patch with
  // normal (0,0,1) only azz is non-zero in A, so det is 0 and the candidates below decide.
  if (std::abs(det) > 2.220446049250313e-13) {
    const double c11 = q.axx * q.azz - q.axz * q.axz, c12 = q.axy * q.axz - q.axx * q.ayz,
                 c22 = q.axx * q.ayy - q.axy * q.axy;
    // The gradient 2(Ax + b) vanishes at x = -A^-1 b. The unit planes x = 1, y = 2 and z = 3 sum
    // to A = identity, b = (-1,-2,-3) and det = 1, which gives (1,2,3).
    const Vector3d x = -Vector3d(c00 * q.bx + c01 * q.by + c02 * q.bz, c01 * q.bx + c11 * q.by + c12 * q.bz,
                                 c02 * q.bx + c12 * q.by + c22 * q.bz) /
                       det;
    return project(x);
  }
  // The strict comparison keeps the earlier candidate on a tie, so equal errors pick the end a.
  const Vector3d candidates[3] = {pa, pb, project(mid)};
  int best = 0;
  double bestError = q.evaluate(candidates[0]);
  for (int i = 1; i < 3; ++i)
    if (const double err = q.evaluate(candidates[i]); err < bestError) {
      best = i;
      bestError = err;
    }
  return candidates[best];
}

void MeshSimplification::UpdateNeighbours(VertId v) {
  for (EdgeId e : mesh_->VertexEdgesIter(v)) {
    double cost = 0;
    edgeRecords_[size_t(e.id)] = scoreEdge(e, cost);
    // An edge that was dequeued and refused is no longer in the queue; it is inserted again
    // because its end has changed and the collapse may now pass.
    if (queue_->Contains(e))
      queue_->Update(e, cost);
    else
      queue_->Insert(e, cost);
  }
}

void MeshSimplification::Precompute(bool clearOnly) {
  const Tessel& mesh = *mesh_;
  hasBoundary_ = false;
  boundaryVerts_ = VertBitSet(mesh.RawVertexCount());
  if (clearOnly) return;
  for (EdgeId e : mesh.BoundaryEdgeIndicesIter()) {
    boundaryVerts_.set(mesh.GetEdgeVidUnsafe(e, 0));
    boundaryVerts_.set(mesh.GetEdgeVidUnsafe(e, 1));
    hasBoundary_ = true;
  }
}

// Puts p into the remaining faces around both ends and compares each new normal with the normals
// stored for the three corners. A zero dot product also refuses, so a face squeezed to no area is
// rejected. With a new normal (0,0,2), a stored (0,0,5) gives 10 and passes, while (0,0,-1) gives
// -2 and refuses.
bool MeshSimplification::opposesSurface(VertId a, VertId b, const Vector3d& p) const {
  const Tessel& mesh = *mesh_;
  auto normal = [&](VertId v) { return size_t(v.id) < surfaceNormals_.size() ? surfaceNormals_[size_t(v.id)] : Vector3d(); };
  const Vector3d merged = normal(a) + normal(b);
  for (const VertId v : {a, b})
    for (FaceId f : mesh.VertexFaceIter(v)) {
      const Index<VertId, 3> k = mesh.GetFaceVerts(f);
      const VertId other = v == a ? b : a;
      // Faces holding both ends disappear in the collapse, so their shape does not matter.
      if (k[0] == other || k[1] == other || k[2] == other) continue;
      Vector3d q[3];
      for (int i = 0; i < 3; ++i) q[i] = k[i] == v ? p : mesh.GetVertex(k[i]);
      const Vector3d n = cross(q[1] - q[0], q[2] - q[0]);
      for (int i = 0; i < 3; ++i)
        if (dot(n, k[i] == v ? merged : normal(k[i])) <= 0) return true;
    }
  return false;
}

// Takes the proposed position and hands back the adjusted one; newVertex is set only on success.
// The geometry tests run before the mesh is edited, so WouldFlip leaves it unchanged.
MeshSimplification::ProcessResult MeshSimplification::CollapseEdge(EdgeId e, Vector3d& position, VertId& newVertex) {
  Tessel& mesh = *mesh_;
  newVertex = VertId();
  RuntimeDebugCheck(e);
  const EdgeConstraint constraint = constraints_ ? constraints_->GetEdgeConstraint(e) : DefaultEdgeConstraint;
  if (constraint.flags & EdgeConstraint::NoCollapse) return EdgeConstrained;
  if (!mesh.Valid(e)) return NoFaces;
  VertId a, b, c, d;
  FaceId tc, td;
  mesh.GetEdge(e, a, b, c, d, tc, td);
  if (!tc.isValid() && !td.isValid()) return NoFaces;
  if (!tc.isValid()) {
    std::swap(a, b);
    std::swap(c, d);
    std::swap(tc, td);
  }
  if (distanceSq(mesh.GetVertex(a), mesh.GetVertex(b)) > edgeLengthLimitSq_) return TooLong;

  begin_collapse();
  VertId keep;
  if (!can_collapse_constraints(e, a, b, c, d, tc, td, keep)) return Vetoed;
  VertId survivor = keep;
  if (keepBoundary_ && hasBoundary_) {
    // An end the constraints want kept conflicts with a boundary vertex at the other end, as
    // neither may give way. If keep is a and b lies on the boundary, the edge is vetoed.
    if (keep.isValid() && ((IsBoundaryV(b) && b != keep) || (IsBoundaryV(a) && a != keep))) return Vetoed;
    survivor = IsBoundaryV(b) ? b : IsBoundaryV(a) ? a : keep;
  }
  VertId kept = b, removed = a;
  if (survivor == b) {
    position = mesh.GetVertex(b);
  } else if (survivor == a) {
    kept = a;
    removed = b;
    position = mesh.GetVertex(a);
  } else {
    position = get_projected_collapse_position(b, position);
  }
  // Both fans are tested because the faces around either end may change shape when the two meet at
  // the new position.
  if (collapse_creates_flip_or_invalid(a, b, position, tc, td) ||
      collapse_creates_flip_or_invalid(b, a, position, tc, td) || opposesSurface(a, b, position) ||
      collapseWouldCross(mesh, kept, removed, position)) {
    end_collapse();
    return WouldFlip;
  }
  ++collapsed_;
  CollapseEdgeInfo info;
  if (mesh.CollapseEdge(kept, removed, info) != MeshResult::Ok) {
    end_collapse();
    return MeshRefused;
  }
  newVertex = kept;
  mesh.SetVertex(kept, position);
  // The survivor now stands for the input faces of both ends, so later surface tests must see both
  // normals.
  if (size_t(std::max(a.id, b.id)) < surfaceNormals_.size())
    surfaceNormals_[size_t(kept.id)] = surfaceNormals_[size_t(a.id)] + surfaceNormals_[size_t(b.id)];
  // Constraints on the collapsed edge, the edges reported in info and the removed vertex would
  // otherwise stay behind on elements that are gone.
  if (constraints_) {
    constraints_->ClearEdgeConstraint(e);
    constraints_->ClearEdgeConstraint(info.eac);
    if (info.ead.isValid()) constraints_->ClearEdgeConstraint(info.ead);
    constraints_->ClearVertexConstraint(removed);
  }
  DoDebugChecks();
  end_collapse();
  return Collapsed;
}

Vector3d MeshSimplification::get_projected_collapse_position(VertId v, const Vector3d& x) const {
  if (constraints_) {
    const VertexConstraint c = constraints_->GetVertexConstraint(v);
    if (c.target) return c.target->Project(x);
  }
  return x;
}

void MeshSimplification::Reproject(ProgressFn progress) {
  begin_project();
  if (CanProject()) {
    FullProjectionPass(std::move(progress));
    DoDebugChecks();
  }
  end_project();
}

void MeshSimplification::FullProjectionPass(ProgressFn progress) {
  Tessel& mesh = *mesh_;
  const size_t n = mesh.RawVertexCount();
  for (size_t i = 0; i < n; ++i) {
    const VertId v{int(i)};
    // Vertex slots may have gaps, and constrained vertices must not be pulled onto the general
    // target.
    if (!mesh.Valid(v) || vertex_is_constrained(v)) continue;
    mesh.SetVertex(v, projectionTarget_(mesh.GetVertex(v)));
    if (i % 1000 == 0) reportProgress(progress, float(double(i) / double(n)));
  }
}

void MeshSimplification::DoDebugChecks() {
  if (debugChecks_) DebugCheckVertexConstraints();
}

void MeshSimplification::DebugCheckVertexConstraints() {
  if (!constraints_) return;
  for (const auto& [v, c] : constraints_->VertexConstraintIter())
    if (c.target) c.target->Project(mesh_->GetVertex(v));
}

// Timers run only with statistics on; otherwise the stage calls do nothing.
void MeshSimplification::beginStage(StageTimer& t) {
  if (!statistics_) return;
  t.begin();
}

void MeshSimplification::endStage(StageTimer& t) {
  if (!statistics_) return;
  t.finish();
}

void MeshSimplification::begin_pass() {
  if (!statistics_) return;
  collapsed_ = iteration_ = 0;
  opsTimer_ = setupTimer_ = projectTimer_ = collapseTimer_ = StageTimer{};
}

void MeshSimplification::end_pass() {
  if (!statistics_) return;
  WoldLogger::Info(fmt::format("ReducePass: T {0} V {1} collapses {2}  iterations {3}", mesh_->ValidFaceCount(),
                               mesh_->ValidVertexCount(), collapsed_, iteration_));
  WoldLogger::Info(fmt::format("           Timing1: setup {0} ops {1} project {2}", setupTimer_.seconds(),
                               opsTimer_.seconds(), projectTimer_.seconds()));
}

}  // namespace wold
