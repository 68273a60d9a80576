#include "Capsa/BaseGeneration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "Capsa/ModelBase.h"
#include "Tessel/boolean/MeshPlaneCutter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/PointLocator.h"
#include "Tessel/math/PlaneMath.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshVertexSelection.h"
#include "Tessel/repair/PlanarHoleFill.h"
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

bool adjacent(size_t i, size_t j, size_t n) { return j == i + 1 || (i == 0 && j + 1 == n); }

// Every pair of non-adjacent segments, the first crossing ending the search.
bool anyPairCrosses(const std::vector<Vector2d>& p) {
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 2; j < n; ++j)
      if (!adjacent(i, j, n) && segmentsIntersect(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return true;
  return false;
}

// The same answer as anyPairCrosses, since segments whose boxes are apart
// never cross: only pairs sharing a cell of a grid of about n cells are
// tried, so a rim of a large scan costs about n tests instead of n^2.
bool rimCrossesItself(const std::vector<Vector2d>& p) {
  const size_t n = p.size();
  double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
  for (const Vector2d& q : p) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return anyPairCrosses(p);
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  const int k = std::max(1, int(std::sqrt(double(n))));
  const double sx = x1 > x0 ? k / (x1 - x0) : 0, sy = y1 > y0 ? k / (y1 - y0) : 0;
  auto cell = [k](double v, double lo, double scale) { return std::clamp(int((v - lo) * scale), 0, k - 1); };
  std::vector<std::vector<uint32_t>> cells(size_t(k) * size_t(k));
  size_t entries = 0;
  for (size_t i = 0; i < n; ++i) {
    const Vector2d& a = p[i];
    const Vector2d& b = p[(i + 1) % n];
    const int cx0 = cell(std::min(a.x, b.x), x0, sx), cx1 = cell(std::max(a.x, b.x), x0, sx);
    const int cy0 = cell(std::min(a.y, b.y), y0, sy), cy1 = cell(std::max(a.y, b.y), y0, sy);
    entries += size_t(cx1 - cx0 + 1) * size_t(cy1 - cy0 + 1);
    // Long segments over many cells: the plain search is no slower.
    if (entries > 64 * n) return anyPairCrosses(p);
    for (int cy = cy0; cy <= cy1; ++cy)
      for (int cx = cx0; cx <= cx1; ++cx) cells[size_t(cy) * size_t(k) + size_t(cx)].push_back(uint32_t(i));
  }
  for (const std::vector<uint32_t>& c : cells)
    for (size_t u = 0; u < c.size(); ++u)
      for (size_t v = u + 1; v < c.size(); ++v) {
        const size_t i = c[u], j = c[v];
        if (!adjacent(i, j, n) && segmentsIntersect(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return true;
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
    const std::vector<Vector2d> flat = PlaneMath::TransformPointsOnPlaneToXZPlane(base, projected);
    // Neighbouring rim edges that fold back over each other, or edges that
    // only touch, pass the crossing test but give walls that overlap.
    crossing = rimCrossesItself(flat) || !alg::isSimplePolygon(flat);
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
  // A fill that reports success but leaves a gap or a pinch has still failed.
  if (const std::string fault = closedManifoldFault(*m); !fault.empty()) {
    logError("GenerateBase: the based model is not closed and manifold ({})", fault);
    return {nullptr, BaseCode::FillFailed};
  }
  return {m, BaseCode::Ok};
}

}  // namespace wold::capsa
