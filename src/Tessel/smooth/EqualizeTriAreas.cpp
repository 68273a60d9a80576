#include "Tessel/smooth/EqualizeTriAreas.h"

#include <cmath>

#include "Tessel/core/Parallel.h"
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
    if (std::abs(trace * trace * trace) * kEpsilon >= std::abs(det)) return p;
    return solveByAdjugate(m, r, det);
  }
  const Vector3d n = mesh.Valid(v) ? mesh.GetVertexNormalUnsafe(v) : Vector3d();
  const auto [t1, t2] = n.perpendicular();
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
    const auto spikes = math::findSpikeVertices(mesh, minSumAngle, region, {});
    if (!spikes || spikes->none()) return;
    MeshRelaxParams relaxParams;
    relaxParams.iterations = 1;
    relaxParams.region = &*spikes;
    relaxParams.strength = 0.5;
    relaxT(mesh, relaxParams);
  }
}

}  // namespace wold::alg
