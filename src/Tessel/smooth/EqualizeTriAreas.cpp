/*
 * Evens out triangle areas, relaxes spikes and smooths the border of a face region.
 * equalizeTriAreas gets each target from vertexPosEqualNeiAreas, which sums one quadratic form per
 * triangle of the ring and solves a small linear system, and leaves the stepping to
 * detail::runRelaxation. smoothRegionBoundary first removes shortcut edges through flipEdgesOut,
 * then repeatedly solves for a scalar field with Laplacian and shifts border vertices toward its
 * zero line. The flips come first because the solves and moves rely on the resulting connectivity.
 */
#include "Tessel/smooth/EqualizeTriAreas.h"

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/Segment.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/VertexWalk.h"
#include "Tessel/geometry/FoldGuard.h"
#include "Tessel/remesh/DeloneFlips.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/smooth/Laplacian.h"
#include "Tessel/geometry/MeshCreases.h"
#include "Tessel/math/SymMatrix3.h"
#include "Tessel/smooth/RelaxIterations.h"

namespace wold::alg {

namespace {

constexpr double kEpsilon = 0x1p-52;

bool hasEdges(const Tessel& mesh, VertId v) {
  if (v.id < 0 || size_t(v.id) >= mesh.RawVertexCount()) return false;
  const auto edges = mesh.VertexEdgeLists().values(v.id);
  return edges.begin() != edges.end();
}

int edgeCount(const Tessel& mesh, VertId v) {
  int n = 0;
  for ([[maybe_unused]] int e : mesh.VertexEdgeLists().values(v.id)) ++n;
  return n;
}

// d d^T - |d|^2 I
SymMatrix3 areaForm(const Vector3d& d) {
  // For an edge vector d starting at a, -(x - a)' M (x - a) is the squared double area of the
  // triangle with apex x. With d = (2, 0, 0), M is diag(0, -4, -4), so an apex at height 3 gives
  // 36, the square of 2 * 3.
  SymMatrix3 m = SymMatrix3::outerSquare(d);
  const double l = dot(d, d);
  m.xx -= l;
  m.yy -= l;
  m.zz -= l;
  return m;
}

// M^-1 r through the adjugate.
Vector3d solveByAdjugate(const SymMatrix3& m, const Vector3d& r, double det) {
  const double a = m.yy * m.zz - m.yz * m.yz, b = m.xz * m.yz - m.xy * m.zz, c = m.xy * m.yz - m.xz * m.yy;
  const double d = m.xx * m.zz - m.xz * m.xz, e = m.xy * m.xz - m.xx * m.yz, f = m.xx * m.yy - m.xy * m.xy;
  return Vector3d(a * r.x + b * r.y + c * r.z, b * r.x + d * r.y + e * r.z, c * r.x + e * r.y + f * r.z) / det;
}

}  // namespace

Vector3d vertexPosEqualNeiAreas(const Tessel& mesh, VertId v, bool noShrinkage) {
  const Vector3d& p = mesh.GetVertexUnsafe(v);
  if (!hasEdges(mesh, v)) return p;
  SymMatrix3 m;
  Vector3d r;
  const HEdgeId h0 = mesh.HalfEdge(v);
  if (!h0.isValid()) return p;
  // A ring that has not closed after every edge was passed once is broken.
  const int limit = edgeCount(mesh, v) + 1;
  // Each triangle adds the form of the edge facing v, and a zero gradient of the sum gives m x =
  // r. The minus sign shared by the forms is on both sides and drops out. Gaps without a left face
  // add nothing.
  HEdgeId h = h0;
  for (int step = 0;; ++step) {
    const HEdgeId next = mesh.HENextOneRing(h);
    if (!next.isValid() || step > limit) return p;
    if (mesh.HELeft(h).isValid()) {
      const Vector3d& a = mesh.HEDestPos(h);
      const SymMatrix3 form = areaForm(mesh.HEDestPos(next) - a);
      m += form;
      r += form * a;
    }
    if (next == h0) break;
    h = next;
  }

  if (!noShrinkage) {
    const double det = m.det(), trace = m.trace();
    // Both sides grow with the cube of the matrix entries, so the test does not depend on the
    // scale of the mesh. Equality counts as singular, which also catches the all-zero matrix of a
    // vertex without faces.
    if (std::abs(trace * trace * trace) * kEpsilon >= std::abs(det)) return p;
    return solveByAdjugate(m, r, det);
  }
  const Vector3d n = mesh.Valid(v) ? mesh.GetVertexNormalUnsafe(v) : Vector3d();
  const auto [t1, t2] = n.perpendicular();
  // Every candidate is p0 + alpha t1 + beta t2, so its height along n stays that of p. Projecting
  // m x = r onto t1 and t2 leaves a 2 by 2 system, solved by Cramer's rule.
  const Vector3d p0 = n * dot(n, p);
  const Vector3d rr = r - m * p0;
  const Vector3d mt1 = m * t1, mt2 = m * t2;
  const double a11 = dot(t1, mt1), a12 = dot(t1, mt2), a22 = dot(t2, mt2);
  const double k = a11 * a22 - a12 * a12;
  const double s = a11 + a22;
  if (std::abs(s * s) * kEpsilon >= std::abs(k)) return p;
  const double b1 = dot(t1, rr), b2 = dot(t2, rr);
  const double alpha = (b1 * a22 - a12 * b2) / k, beta = (a11 * b2 - a12 * b1) / k;
  return p0 + alpha * t1 + beta * t2;
}

bool equalizeTriAreas(Tessel& mesh, const MeshEqualizeTriAreasParams& params, ProgressFn progress) {
  return detail::runRelaxation(mesh, params, progress, [&](detail::RelaxStep& step, const ProgressFn& sub) {
    return BitSetParallelFor(
        step.region,
        [&](VertId v) {
          if (size_t(v.id) >= step.next.size() || !hasEdges(mesh, v)) return;
          step.next[v] = step.toward(v, vertexPosEqualNeiAreas(mesh, v, params.noShrinkage));
        },
        sub);
  });
}

void removeSpikes(Tessel& mesh, int32_t maxIterations, double minSumAngle, const VertBitSet* region) {
  for (int i = 0; i < maxIterations; ++i) {
    // Spikes are searched afresh each round, since relaxing one vertex changes the corner angles
    // of its neighbours. The set must outlive the relaxT call, which gets a pointer to it.
    const auto spikes = math::findSpikeVertices(mesh, minSumAngle, region, {});
    if (!spikes || spikes->none()) return;
    MeshRelaxParams relaxParams;
    relaxParams.iterations = 1;
    relaxParams.region = &*spikes;
    relaxParams.strength = 0.5;
    relaxT(mesh, relaxParams);
  }
}

void flipEdgesOut(Tessel& mesh, HEdgeId start, const std::function<bool(HEdgeId)>& flip) {
  // mark is where the current turn began. A flip moves it, so short of the step cap or an invalid
  // edge the walk ends only after a full turn without a flip.
  HEdgeId a = start, mark = start;
  for (int step = 0; step < 10000; ++step) {
    if (a.isValid() && mesh.HELeft(a).isValid() && mesh.HERight(a).isValid() && flip(a)) {
      // Taken before the flip, because a flipped edge no longer leaves the origin and could not
      // lead on to the next one.
      const HEdgeId next = mesh.HENextOneRing(a);
      FlipEdgeInfo info;
      if (mesh.FlipEdge(a, info) == MeshResult::Ok) {
        a = mark = next;
        continue;
      }
      a = next;
    } else {
      a = a.isValid() ? mesh.HENextOneRing(a) : HEdgeId();
    }
    if (!a.isValid() || a == mark) return;
  }
  WoldLogger::Debug("flipEdgesOut: iteration cap reached, abort (non-manifold ring?)");
}

namespace {

// The point of the indicator's zero line in triangle (u, a, c) nearest to
// u, when exactly two of its edges change sign.
bool zeroLineCandidate(const Tessel& mesh, const WoldVector<double, VertId>& f, VertId u, VertId a, VertId c,
                       Vector3d& nearest) {
  const VertId corner[3] = {u, a, c};
  Vector3d crossings[2];
  int n = 0;
  for (int k = 0; k < 3; ++k) {
    const VertId x = corner[k], y = corner[(k + 1) % 3];
    const double fx = f[x], fy = f[y];
    if (!(fx * fy < 0)) continue;
    if (n == 2) return false;
    // Linear interpolation: values -1 and 3 give s = -1 / -4 = 0.25, a quarter of the way from x
    // to y.
    const double s = fx / (fx - fy);
    crossings[n++] = mesh.GetVertex(x) + s * (mesh.GetVertex(y) - mesh.GetVertex(x));
  }
  if (n != 2) return false;
  nearest = Segment3d(crossings[0], crossings[1]).NearestPoint(mesh.GetVertex(u));
  return true;
}

}  // namespace

void smoothRegionBoundary(Tessel& mesh, const FaceBitSet& regionFaces, int32_t numIterations) {
  if (regionFaces.none() || numIterations <= 0) return;
  WoldVector<double, VertId> indicator(mesh.RawVertexCount(), 1.0);
  const VertBitSet inside = getIncidentVerts(mesh, regionFaces);
  for (VertId v : inside)
    if (size_t(v.id) < indicator.size()) indicator[v] = -1.0;
  FaceBitSet outsideFaces = mesh.GetValidFaces();
  outsideFaces -= regionFaces;
  VertBitSet border = getIncidentVerts(mesh, outsideFaces);
  border &= inside;

  // A component lying wholly on the border would have no fixed vertex.
  UnionFind<VertId> uf = MeshComponents::getUnionFindStructureVerts(mesh, nullptr);
  for (const VertBitSet& component : MeshComponents::getVertComponentSets(uf, mesh.GetValidVerts())) {
    VertBitSet shared = component;
    shared &= border;
    // Laplacian refuses the whole solve when one group of free vertices has no fixed neighbour, so
    // a single such component would stop the smoothing everywhere.
    if (shared.any() && shared == component) border -= component;
  }

  auto inRegion = [&](FaceId f) { return f.isValid() && size_t(f.id) < regionFaces.size() && regionFaces.test(f); };
  auto onBorder = [&](VertId v) { return v.isValid() && size_t(v.id) < border.size() && border.test(v); };
  for (VertId o : border) {
    if (!mesh.Valid(o)) continue;
    flipEdgesOut(mesh, mesh.HalfEdge(o), [&](HEdgeId a) {
      if (inRegion(mesh.HELeft(a)) != inRegion(mesh.HERight(a))) return false;
      const VertId e = mesh.HEDest(a);
      if (!onBorder(e)) return false;
      const VertId f = mesh.HEDest(mesh.HEPrevOneRing(a)), g = mesh.HEDest(mesh.HENextOneRing(a));
      if (onBorder(f)) return false;
      // The flip would create the edge g-f, so an existing edge between the two would be doubled.
      if (mesh.Valid(f) && mesh.Valid(g) && mesh.FindEdgeUnsafe(g, f).isValid()) return false;
      const double t = unfoldedDiagonalCrossing(mesh.GetVertex(o), mesh.GetVertex(f), mesh.GetVertex(e), mesh.GetVertex(g));
      return 0 < t && t < 1 && !flipWouldFold(mesh, edgeOf(a));
    });
  }

  Laplacian laplacian(mesh);
  std::vector<std::pair<VertId, Vector3d>> moves;
  for (int k = 0; k < numIterations; ++k) {
    // Cotangent weights depend on the positions, so the system is rebuilt after each round of
    // moves.
    laplacian.init(border, EdgeWeights::Cotan, VertexMass::Unit, Laplacian::RememberShape::No);
    laplacian.applyToScalar(indicator);
    moves.clear();
    for (VertId u : border) {
      Vector3d best = mesh.GetVertex(u);
      double bestSq = DBL_MAX;
      forEachOutgoing(mesh, u, [&](HEdgeId h) {
        if (!mesh.HELeft(h).isValid()) return;
        Vector3d candidate;
        if (!zeroLineCandidate(mesh, indicator, u, mesh.HEDest(h), mesh.HEDest(mesh.HENextOneRing(h)), candidate))
          return;
        if (const double d = distanceSq(candidate, mesh.GetVertex(u)); d < bestSq) {
          bestSq = d;
          best = candidate;
        }
      });
      moves.emplace_back(u, best);
    }
    FoldGuard guard;
    // Moves are applied only after all are collected, so that every candidate is measured on the
    // same unmoved mesh.
    for (const auto& [u, best] : moves) {
      const Vector3d p = mesh.GetVertex(u);
      guard.add(u, p);
      mesh.SetVertex(u, p + 0.75 * (best - p));
    }
    guard.undo(mesh);
  }
}

}  // namespace wold::alg
