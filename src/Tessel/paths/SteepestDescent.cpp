/*
 * Traces a downhill path over a vertex distance field, one triangle at a time. Each step compares
 * the squared slope of going straight to a lower vertex with that of following a triangle's
 * gradient to its far edges, and takes the steepest. The face step hands points on an edge to the
 * edge step, which hands points at a vertex to the vertex step. The trace starts with the face
 * step and then repeats the edge step on its own last result.
 */
#include "Tessel/paths/SteepestDescent.h"

#include <algorithm>
#include <cfloat>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/VertexWalk.h"

namespace wold::alg {

namespace {

// Coincident points give DBL_MAX, so a zero-length move ranks as the steepest and nothing is
// divided by zero.
double slopeSq(double dq, double dp, const Vector3d& q, const Vector3d& p) {
  const double l = distanceSq(q, p);
  return l <= 0 ? DBL_MAX : (dq - dp) * (dq - dp) / l;
}

// Reads a field entry; ids outside it read as unreached.
double at(const std::vector<double>& d, VertId v) {
  return v.id >= 0 && size_t(v.id) < d.size() ? d[size_t(v.id)] : DBL_MAX;
}

}  // namespace

// Solves the two dot-product equations for the weights of e1 and e2; o is their determinant and is
// 0 for parallel vectors. With e1 = (2,0,0), e2 = (0,1,0), d1 = 4 and d2 = 3, o is 4, the weights
// are 1 and 3, and G is (2,3,0).
Vector3d linearGradient(const Vector3d& e1, const Vector3d& e2, double d1, double d2) {
  const double h = e2.lengthSq(), l = e1.lengthSq(), m = dot(e1, e2);
  const double o = h * l - m * m;
  if (o <= 0) return {};
  return ((h * d1 - m * d2) / o) * e1 + ((l * d2 - m * d1) / o) * e2;
}

// Callers pass the uphill direction, so true means the downhill path leaves the triangle through
// edge p0 p1. A direction parallel to the edge gives false.
bool pointsIntoTriangle(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2, const Vector3d& n) {
  Vector3d u = p1 - p0;
  u.normalize();
  return dot(n - dot(n, u) * u, p2 - p0) > 0;
}

// f is ab without its part along n, so the crossing is where a + t ab has no part along f. For a =
// (-1,1,0), b = (3,1,0) and n = (0,1,0), t is 4 / 16 = 0.25. t is not clamped: values outside [0,
// 1] tell callers which end was missed.
bool lineCrossingOnSegment(const Vector3d& a, const Vector3d& b, const Vector3d& n, double& t) {
  const Vector3d ab = b - a;
  const Vector3d f = ab - dot(n, ab) * n;
  const double den = dot(f, ab);
  if (den <= 0) return false;
  t = -dot(a, f) / den;
  return true;
}

MeshEdgePoint descendFromVertex(const Tessel& mesh, const std::vector<double>& d, VertId v) {
  MeshEdgePoint out;
  double best = 0;
  const Vector3d pv = mesh.GetVertex(v);
  const double dv = at(d, v);
  forEachOutgoing(mesh, v, [&](HEdgeId h) {
    const VertId u = mesh.HEDest(h);
    const double du = at(d, u);
    if (du == DBL_MAX) return;
    const Vector3d e1 = mesh.GetVertex(u) - pv;
    const double d1 = du - dv, l1 = e1.lengthSq();
    if (d1 < 0) {
      if (l1 == 0) {
        // best stays 0 here, so a lower neighbour at the same position gives way to any later step
        // with a real slope.
        if (best == 0 && !out.valid()) out = {twin(h), 0};
      } else if (l1 > 0 && d1 * d1 / l1 > best) {
        out = {twin(h), 0};
        best = d1 * d1 / l1;
      }
    }
    if (!mesh.HELeft(h).isValid()) return;
    const HEdgeId g = mesh.HENext(h);
    if (!g.isValid()) return;
    const VertId w = mesh.HEDest(g);
    const double dw = at(d, w);
    if (!(dw < DBL_MAX)) return;
    const Vector3d e2 = mesh.GetVertex(w) - pv;
    const Vector3d G = linearGradient(e1, e2, d1, dw - dv);
    const double gs = G.lengthSq();
    if (!(best < gs && gs > 0)) return;
    const Vector3d o = e2 - e1;
    // op is the opposite edge without its part along G, so s marks where the gradient line through
    // v cuts that edge. With e1 = (2,-1,0), e2 = (2,3,0) and both differences -4, G is (-2,0,0)
    // and s is 4 / 16 = 0.25.
    const Vector3d op = o - G * (dot(G, o) / gs);
    const double den = dot(op, o), num = -dot(op, e1);
    if (!(den > 0 && num > 0 && num < den)) return;
    const double s = num / den;
    const Vector3d p = (1 - s) * e1 + s * e2;
    // The line runs both ways from v; only a crossing on its downhill side counts.
    if (dot(G, p) < 0) {
      out = {g, s};
      best = gs;
    }
  });
  return out;
}

MeshEdgePoint descendFromEdgePoint(const Tessel& mesh, const std::vector<double>& d, const MeshEdgePoint& e) {
  if (!mesh.Valid(e.hedge)) return {};
  if (e.inVertex()) return descendFromVertex(mesh, d, e.inVertex(mesh));
  const VertId vo = mesh.HEOrg(e.hedge), vq = mesh.HEDest(e.hedge);
  const Vector3d po = mesh.GetVertex(vo), pq = mesh.GetVertex(vq);
  const double t = e.t;
  const Vector3d p = t == 0 ? po : t == 1 ? pq : (1 - t) * po + t * pq;
  const double dO = at(d, vo), dQ = at(d, vq);
  const double dp = (1 - t) * dO + t * dQ;
  double best = -DBL_MAX;
  MeshEdgePoint out;
  // Sliding along the edge to its lower end is the step the triangles have to beat. With equal
  // ends best stays below every slope.
  if (dO != dQ) {
    out = dQ <= dO ? MeshEdgePoint(twin(e.hedge), 0) : MeshEdgePoint(e.hedge, 0);
    best = slopeSq(dO, dQ, pq, po);
  }

  // Ties go to the vertex. The right triangle passes setBest = false because nothing reads best
  // after it.
  auto vertexStep = [&](VertId x, const Vector3d& px, HEdgeId atX, bool setBest) {
    const double dx = at(d, x);
    if (!(dx <= dp)) return;
    const double s = slopeSq(dx, dp, px, p);
    if (s >= best) {
      out = {atX, 0};
      if (setBest) best = s;
    }
  };

  // Left triangle (o, q, x).
  [&] {
    if (!mesh.HELeft(e.hedge).isValid()) return;
    const HEdgeId hn = mesh.HENextOneRing(e.hedge);
    if (!hn.isValid()) return;
    const VertId x = mesh.HEDest(hn);
    const HEdgeId hx = twin(hn);
    const Vector3d px = mesh.GetVertex(x);
    const double dx = at(d, x);
    const Vector3d G = linearGradient(pq - po, px - po, dQ - dO, dx - dO);
    const double gs = G.lengthSq();
    if (gs <= best) return vertexStep(x, px, hx, true);
    const Vector3d n = G / std::sqrt(gs);
    // Uphill leads into this triangle across the edge, so the descent goes out on the other side.
    if (pointsIntoTriangle(po, pq, px, n)) return;
    bool beyondX = false;
    double tc = 0;
    if (pointsIntoTriangle(pq, px, po, n) && lineCrossingOnSegment(pq - p, px - p, n, tc) && tc >= 0) {
      // The line passes beyond x, so the choice waits until edge x-o has been tried.
      if (tc > 1) {
        beyondX = true;
      } else {
        out = {mesh.HENext(e.hedge), tc};
        best = gs;
      }
    }
    if (pointsIntoTriangle(px, po, pq, n) && lineCrossingOnSegment(px - p, po - p, n, tc) && tc <= 1) {
      if (tc < 0) return vertexStep(x, px, hx, true);
      out = {hx, tc};
      best = gs;
      return;
    }
    if (beyondX) vertexStep(x, px, hx, true);
  }();

  // Right triangle (q, o, y).
  [&] {
    if (!mesh.HELeft(twin(e.hedge)).isValid()) return;
    const HEdgeId hy = mesh.HEPrevOneRing(e.hedge);
    if (!hy.isValid()) return;
    const VertId y = mesh.HEDest(hy);
    const Vector3d py = mesh.GetVertex(y);
    const double dy = at(d, y);
    const Vector3d G = linearGradient(py - po, pq - po, dy - dO, dQ - dO);
    const double gs = G.lengthSq();
    // best now includes the left triangle's result, so the right gradient must be strictly steeper
    // to win.
    if (gs <= best) return vertexStep(y, py, twin(hy), false);
    const Vector3d n = G / std::sqrt(gs);
    if (pointsIntoTriangle(pq, po, py, n)) return;
    bool beyondY = false;
    double tc = 0;
    if (pointsIntoTriangle(py, pq, po, n) && lineCrossingOnSegment(py - p, pq - p, n, tc) && tc <= 1) {
      if (tc < 0) {
        beyondY = true;
      } else {
        out = {mesh.HEPrev(twin(e.hedge)), tc};
        best = gs;
      }
    }
    if (!pointsIntoTriangle(po, py, pq, n) || !lineCrossingOnSegment(po - p, py - p, n, tc) || tc < 0) {
      if (beyondY) vertexStep(y, py, twin(hy), false);
      return;
    }
    if (tc > 1) return vertexStep(y, py, twin(hy), false);
    out = {hy, tc};
  }();

  // On a level edge with no way down, moving to the nearer end lets the walk go on from a vertex.
  if (!out.valid()) out = t <= 0.5 ? MeshEdgePoint(e.hedge, 0) : MeshEdgePoint(twin(e.hedge), 0);
  return out;
}

MeshEdgePoint descendFromFacePoint(const Tessel& mesh, const std::vector<double>& d, const MeshFacePoint& f) {
  if (!mesh.Valid(f.hedge)) return {};
  if (const MeshEdgePoint e = f.onEdge(mesh); e.valid()) return descendFromEdgePoint(mesh, d, e);
  const HEdgeId hAB = f.hedge, hBC = mesh.HENext(hAB);
  if (!hBC.isValid()) return {};
  const HEdgeId hCA = mesh.HENext(hBC);
  const VertId a = mesh.HEOrg(hAB), b = mesh.HEDest(hAB), c = mesh.HEDest(hBC);
  const Vector3d pa = mesh.GetVertex(a), pb = mesh.GetVertex(b), pc = mesh.GetVertex(c);
  const double dA = at(d, a), dB = at(d, b), dC = at(d, c);
  const Vector3d p = facePoint(mesh, f);
  const double dp = (1 - f.bary.a - f.bary.b) * dA + f.bary.a * dB + f.bary.b * dC;
  MeshEdgePoint out;
  if (!(dA == dB && dB == dC)) {
    const Vector3d G = linearGradient(pb - pa, pc - pa, dB - dA, dC - dA);
    const double gs = G.lengthSq();
    if (gs > 0) {
      const Vector3d n = G / std::sqrt(gs);
      // Rounding can put the crossing just outside each exit edge, so the edge with the smallest
      // overshoot, measured as a length, wins.
      double bestErr = DBL_MAX;
      const struct {
        HEdgeId h;
        const Vector3d &first, &second, &opposite;
      } edges[] = {{hAB, pa, pb, pc}, {hBC, pb, pc, pa}, {hCA, pc, pa, pb}};
      for (const auto& ed : edges) {
        if (!pointsIntoTriangle(ed.first, ed.second, ed.opposite, n)) continue;
        double t = 0;
        if (!lineCrossingOnSegment(ed.first - p, ed.second - p, n, t)) {
          // An edge parallel to n is left at its lower end. bestErr is untouched, so a real
          // crossing on a later edge replaces it.
          if (!out.valid()) out = {ed.h, dot(n, ed.second - ed.first) < 0 ? 1.0 : 0.0};
          continue;
        }
        const double tc = std::clamp(t, 0.0, 1.0);
        const double err = distance(ed.second, ed.first) * std::abs(t - tc);
        if (err < bestErr) {
          out = {ed.h, tc};
          bestErr = err;
        }
      }
      if (out.valid()) return out;
    }
  }
  // Without a usable gradient exit, take the steepest corner that is not above the point; equal
  // slopes keep the earlier one.
  double best = -DBL_MAX;
  const struct {
    HEdgeId h;
    double dv;
    const Vector3d& pos;
  } corners[] = {{hAB, dA, pa}, {hBC, dB, pb}, {hCA, dC, pc}};
  for (const auto& c2 : corners) {
    if (!(c2.dv <= dp)) continue;
    const double s = slopeSq(c2.dv, dp, c2.pos, p);
    if (s > best) {
      best = s;
      out = {c2.h, 0};
    }
  }
  return out;
}

std::vector<MeshEdgePoint> traceDescentPath(const Tessel& mesh, const std::vector<double>& d,
                                            const MeshFacePoint& start, const MeshFacePoint& end) {
  std::vector<MeshEdgePoint> path;
  MeshEdgePoint cur = descendFromFacePoint(mesh, d, start);
  if (!cur.valid()) return path;
  const size_t limit = mesh.ValidFaceCount();
  for (size_t count = 0;;) {
    path.push_back(cur);
    if (end.valid()) {
      MeshFacePoint e = end, c(cur);
      if (fromSameTriangle(mesh, e, c)) return path;
    }
    // Stops a walk that circles. On a mesh of two faces, a third point that still shares no
    // triangle with end discards the whole path.
    if (++count > limit) return {};
    cur = descendFromEdgePoint(mesh, d, cur);
    if (!cur.valid()) return path;
  }
}

}  // namespace wold::alg
