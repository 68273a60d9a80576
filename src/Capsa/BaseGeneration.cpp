#include "Capsa/BaseGeneration.h"

#include <cmath>

#include "Tessel/boolean/MeshPlaneCutter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/PointLocator.h"
#include "Tessel/math/PlaneMath.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "Tessel/smooth/MeshSmoother.h"

namespace wold::capsa {

namespace {

constexpr size_t kMinRim = 100;
constexpr int kSmoothAttempts = 5;
constexpr int kSmoothRings = 10;

int sign(double v) { return (v > 0) - (v < 0); }

double orient(const Vector2d& p, const Vector2d& q, const Vector2d& r) {
  return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
}

// Every pair of non-adjacent segments of the closed polygon; the first
// crossing ends the search.
bool rimCrossesItself(const std::vector<Vector2d>& p) {
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 2; j < n; ++j) {
      if ((j + 1) % n == i) continue;
      if (segmentsIntersect(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return true;
    }
  return false;
}

// Rim vertices follow only their rim neighbours, so the rim is smoothed along
// itself instead of being pulled into the surface.
Vector3d rimAwareUmbrella(const Tessel& mesh, VertId v, double factor) {
  const Vector3d p = mesh.GetVertex(v);
  const bool rim = mesh.IsBoundary(v);
  Vector3d sum(0, 0, 0);
  int k = 0;
  for (VertId w : mesh.VertexVertexIter(v)) {
    if (rim && !mesh.IsBoundary(w)) continue;
    sum += mesh.GetVertex(w);
    ++k;
  }
  if (k == 0) return p;
  const Vector3d m = sum / double(k);
  return (m - p) * factor + p;
}

}  // namespace

bool segmentsIntersect(const Vector2d& a, const Vector2d& b, const Vector2d& c, const Vector2d& d) {
  const int s1 = sign(orient(a, b, c)) * sign(orient(a, b, d));
  if (std::abs(double(s1)) <= 0x1p-52) {
    auto lo = [](double u, double v) { return std::min(u, v); };
    auto hi = [](double u, double v) { return std::max(u, v); };
    return !(lo(a.x, b.x) > hi(c.x, d.x) || lo(c.x, d.x) > hi(a.x, b.x) || lo(a.y, b.y) > hi(c.y, d.y) ||
             lo(c.y, d.y) > hi(a.y, b.y));
  }
  return s1 <= 0 && sign(orient(c, d, a)) * sign(orient(c, d, b)) <= 0;
}

void meshSmoothing(const std::shared_ptr<Tessel>& mesh, const std::vector<HEdgeId>& loop, int iterations,
                   double factor, double distance) {
  std::vector<VertId> rim;
  std::vector<Vector3d> points;
  rim.reserve(loop.size());
  points.reserve(loop.size());
  for (HEdgeId h : loop) {
    rim.push_back(mesh->HEOrg(h));
    points.push_back(mesh->GetVertex(rim.back()));
  }
  PointLocator locator;
  locator.SetPoints(points);
  MeshVertexSelection selection(mesh);
  selection.Selects(rim);
  selection.ExpandSelection(kSmoothRings, [&](VertId v, const Tessel& m) {
    const Vector3d p = m.GetVertex(v);
    return wold::distance(p, locator.FindClosestPointLocate(p)) <= distance;
  });
  MeshSmoother smoother(mesh);
  smoother.SetTargetVertex(selection);
  smoother.SetSmoothIteration(iterations);
  smoother.SetSmoothFactor(factor);
  smoother.SetSmoothFunction(&rimAwareUmbrella);
  smoother.Update({});
}

std::vector<VertId> extrudeLoopToPlane(Tessel& mesh, const std::vector<HEdgeId>& loop,
                                       const std::vector<Vector3d>& targets) {
  const size_t n = loop.size();
  std::vector<Vector3d> start(n);
  std::vector<VertId> previous(n), ring(n);
  for (size_t i = 0; i < n; ++i) {
    previous[i] = mesh.HEOrg(loop[i]);
    start[i] = mesh.GetVertex(previous[i]);
  }
  const double third = 1.0 / 3.0;
  for (int k = 1; k <= 3; ++k) {
    const double t = k * third;
    for (size_t i = 0; i < n; ++i)
      ring[i] = mesh.AppendVertex(k == 3 ? targets[i] : (1 - t) * start[i] + t * targets[i]);
    // The loop's half-edges have no face: each new face takes one of them
    // (r_i -> r_i+1) as its own, so the rim continues the mesh's winding.
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      mesh.AppendFace(previous[i], previous[j], ring[i]);
      mesh.AppendFace(previous[j], ring[j], ring[i]);
    }
    previous = ring;
  }
  return ring;
}

BaseResult generateBase(const std::shared_ptr<Tessel>& mesh, const BaseSettings& settings) {
  if (!mesh) return {};
  // A host's plane normal of any length: normalised, so the projection below
  // is orthogonal and the offsets are distances.
  const double length = settings.cutPlane.normal.length();
  if (!(length > 0) || !std::isfinite(length) || !std::isfinite(settings.cutPlane.d)) return {};
  const Plane3d cut(settings.cutPlane.normal / length, settings.cutPlane.d / length);

  MeshPlaneCutter cutter(mesh);
  cutter.SetPlane(cut);
  cutter.Update({});
  const std::shared_ptr<Tessel> kept = cutter.GetNegativeMesh();
  if (!kept || kept->ValidFaceCount() == 0) return {nullptr, BaseCode::NoRim};
  MeshConnectivity connectivity(kept);
  connectivity.SetConnection(MeshConnectivity::FaceBase);
  connectivity.Update({});
  const std::shared_ptr<Tessel> m = connectivity.GetLargestAreaMesh();
  if (!m || m->ValidFaceCount() == 0) return {nullptr, BaseCode::NoRim};

  const BoundaryLoops loops = findBounaryLoops(*m, false);
  if (loops.empty() || loops.front().size() < kMinRim) return {nullptr, BaseCode::NoRim};
  const BoundaryLoop loop = loops.front();

  const Plane3d base(cut.normal, cut.d + settings.baseOffset);
  std::vector<Vector3d> projected(loop.size());
  bool crossing = true;
  for (int attempt = 0; attempt < kSmoothAttempts && crossing; ++attempt) {
    meshSmoothing(m, loop, settings.smoothIterations, settings.smoothFactor, settings.smoothDistance);
    for (size_t i = 0; i < loop.size(); ++i) projected[i] = base.project(m->GetVertex(m->HEOrg(loop[i])));
    crossing = rimCrossesItself(PlaneMath::TransformPointsOnPlaneToXZPlane(base, projected));
  }
  if (crossing) return {nullptr, BaseCode::RimCrosses};

  const std::vector<VertId> ring = extrudeLoopToPlane(*m, loop, projected);
  if (ring.size() < 2) return {nullptr, BaseCode::FillFailed};
  const HEdgeId bottom = m->HalfEdge(ring[0], ring[1]);
  if (!bottom.isValid()) return {nullptr, BaseCode::FillFailed};
  MeshFillHole fill(m);
  fill.SetBoundaryEdge(bottom);
  fill.SetFillMode(MeshFillHole::PlannedRefined);
  fill.SetSmooth(false);
  fill.SetSmoothNearby(false);
  if (!fill.Update({})->IsSuccess()) return {nullptr, BaseCode::FillFailed};
  return {m, BaseCode::Ok};
}

}  // namespace wold::capsa
