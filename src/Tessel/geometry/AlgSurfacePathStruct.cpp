/*
 * Classifies, compares and converts points on a mesh surface that are stored as a half-edge plus
 * weights. Before reading connectivity the code checks that the half-edge is readable, then looks
 * for a vertex, an edge and finally the interior, because a corner also passes the edge test. Face
 * points that lie on an edge are reduced by onEdge to edge points, so the face forms of same and
 * fromSameTriangle can share helpers with the edge forms. Where two points need a common triangle,
 * sym turns edge points until that face is on their left.
 */
#include "Tessel/geometry/AlgSurfacePathStruct.h"

#include <algorithm>

#include "Tessel/core/Tessel.h"

namespace wold::alg {

namespace {

constexpr double kEps = kSurfacePointEps;

// A half-edge whose edge record may be read.
bool readable(const Tessel& mesh, HEdgeId h) { return h.id >= 0 && mesh.IsNewOrValid(edgeOf(h)); }

// Corner 2 of h's left face; -1 without one.
VertId apex(const Tessel& mesh, HEdgeId h) {
  const HEdgeId next = mesh.HENext(h);
  return next.isValid() ? mesh.HEDest(next) : VertId();
}

// The vertex the edge point lies at, as MeshEdgePoint::inVertex with a mesh.
VertId edgeVertex(const Tessel& mesh, const MeshEdgePoint& p) {
  if (p.t <= kEps) return mesh.HEOrg(p.hedge);
  if (1 - p.t <= kEps) return mesh.HEDest(p.hedge);
  return VertId();
}

// Both points valid and at different vertices: a common edge puts them on it.
template <class Point>
bool onCommonEdge(const Tessel& mesh, VertId vp, VertId vq, Point& p, Point& q, Point atOrigin, Point atDest) {
  // Every test comes before the first write, so a failure leaves p and q as they were.
  if (!mesh.Valid(vp) || !mesh.Valid(vq)) return false;
  const EdgeId e = mesh.FindEdgeUnsafe(vp, vq);
  if (!e.isValid()) return false;
  // The half-edge is taken from vp, so p gets the origin form and q the destination form.
  const HEdgeId h = mesh.HalfEdge(e, vp);
  atOrigin.hedge = atDest.hedge = h;
  p = atOrigin;
  q = atDest;
  return true;
}

// Two edge points, neither at a vertex: flip them so that a face they share
// is on the left of both.
bool shareFace(const Tessel& mesh, MeshEdgePoint& p, MeshEdgePoint& q) {
  const FaceId lp = mesh.HELeft(p.hedge), rp = mesh.HERight(p.hedge);
  const FaceId lq = mesh.HELeft(q.hedge), rq = mesh.HERight(q.hedge);
  // The validity tests matter: two boundary sides both have face -1 and would otherwise count as
  // sharing a face. In the cases below, sym swaps left and right, bringing the shared face to the
  // left.
  if (lp.isValid() && lp == lq) return true;
  if (lp.isValid() && lp == rq) {
    q = q.sym();
    return true;
  }
  if (rp.isValid() && rp == lq) {
    p = p.sym();
    return true;
  }
  if (rp.isValid() && rp == rq) {
    p = p.sym();
    q = q.sym();
    return true;
  }
  return false;
}

}  // namespace

// ---- MeshEdgePoint ----------------------------------------------------------------

MeshEdgePoint::MeshEdgePoint(const Tessel& mesh, VertId v) : hedge(mesh.HalfEdge(v)), t(0) {}

VertId MeshEdgePoint::inVertex(const Tessel& mesh) const {
  return readable(mesh, hedge) ? edgeVertex(mesh, *this) : VertId();
}

VertId MeshEdgePoint::closestVertex(const Tessel& mesh) const {
  if (!readable(mesh, hedge)) return VertId();
  return 2 * t <= 1 ? mesh.HEOrg(hedge) : mesh.HEDest(hedge);
}

bool MeshEdgePoint::isBoundary(const Tessel& mesh) const {
  if (!readable(mesh, hedge)) return false;
  const VertId v = edgeVertex(mesh, *this);
  return v.isValid() ? mesh.IsBoundary(v) : mesh.IsBoundary(edgeOf(hedge));
}

// ---- MeshFacePoint ----------------------------------------------------------------

MeshFacePoint::MeshFacePoint(const Tessel& mesh, VertId v) : hedge(mesh.HalfEdge(v)) {}

MeshFacePoint::MeshFacePoint(HEdgeId h, const Vector3d& p, const Vector3d& c0, const Vector3d& c1,
                             const Vector3d& c2)
    : hedge(h) {
  // Solves w = a * e1 + b * e2 by least squares, so the part of w normal to the plane drops out.
  // For corners (0,0,0), (2,0,0), (0,2,0) and p = (1,0.5,3): d11 = d22 = 4, d12 = 0, den = 16, s1
  // = 2, s2 = 1, giving a = 0.5 and b = 0.25.
  const Vector3d e1 = c1 - c0, e2 = c2 - c0, w = p - c0;
  const double d11 = dot(e1, e1), d22 = dot(e2, e2), d12 = dot(e1, e2);
  const double den = d11 * d22 - d12 * d12;
  // den is the squared length of e1 x e2, zero for collinear corners; rounding can push it
  // slightly below zero, hence <= and not ==.
  if (den <= 0) {
    bary = {1.0 / 3, 1.0 / 3};
    return;
  }
  const double s1 = dot(w, e1), s2 = dot(w, e2), r = 1 / den;
  const double a = std::clamp((s1 * d22 - s2 * d12) * r, 0.0, 1.0);
  // a is clamped first, so the upper bound 1 - a is never negative, as std::clamp requires. A raw
  // a of 1.2 becomes 1 and forces b to 0.
  const double b = std::clamp((s2 * d11 - s1 * d12) * r, 0.0, 1 - a);
  bary = {a, b};
}

VertId MeshFacePoint::inVertex(const Tessel& mesh) const {
  if (!readable(mesh, hedge)) return VertId();
  switch (bary.inVertex()) {
    case 0: return mesh.HEOrg(hedge);
    case 1: return mesh.HEDest(hedge);
    case 2: return apex(mesh, hedge);
    default: return VertId();
  }
}

MeshEdgePoint MeshFacePoint::onEdge(const Tessel& mesh) const {
  if (!readable(mesh, hedge)) return {};
  const double a = bary.a, b = bary.b;
  // The next and previous half-edges bound the triangle only when there is a left face; otherwise
  // just the test on hedge remains.
  if (mesh.HELeft(hedge).isValid()) {
    // The next half-edge runs from corner 1 to corner 2, so its parameter is the weight of corner
    // 2: (0.3, 0.7) becomes t = 0.7.
    if (1 - a - b <= kEps) return {mesh.HENext(hedge), b};
    // The previous half-edge runs from corner 2 to corner 0, so its parameter is the weight of
    // corner 0, which is 1 - b once a is dropped.
    if (a <= kEps) return {mesh.HEPrev(hedge), 1 - b};
  }
  if (b <= kEps) return {hedge, a};
  return {};
}

bool MeshFacePoint::isBoundary(const Tessel& mesh, const FaceBitSet* region) const {
  // The vertex has to be asked first: at a corner onEdge would pick one of the meeting edges,
  // which may be interior although the vertex is on the boundary.
  if (const VertId v = inVertex(mesh); v.isValid()) return mesh.IsBoundary(v, region);
  if (const MeshEdgePoint e = onEdge(mesh); e.valid()) return mesh.IsBoundary(edgeOf(e.hedge), region);
  return false;
}

bool MeshFacePoint::fromFace(const Tessel& mesh, FaceId f) const {
  if (!f.isValid() || !readable(mesh, hedge)) return false;
  // A corner belongs to all faces around its vertex and an edge point to both sides, so the answer
  // does not depend on which face the point was recorded in.
  if (const VertId v = inVertex(mesh); v.isValid()) return mesh.IsTriangleVertex(f, v);
  if (const MeshEdgePoint e = onEdge(mesh); e.valid()) return f == mesh.HELeft(e.hedge) || f == mesh.HERight(e.hedge);
  return f == mesh.HELeft(hedge);
}

MeshFacePoint MeshFacePoint::lnext(const Tessel& mesh) const {
  if (!readable(mesh, hedge)) return {};
  // Old corner 1 becomes corner 0, so a takes the weight of old corner 2 and b that of old corner
  // 0: (0.2, 0.3) goes to (0.3, 0.5), then (0.5, 0.2), then back.
  return {mesh.HENext(hedge), {bary.b, 1 - bary.a - bary.b}};
}

// ---- Free functions ---------------------------------------------------------------

bool same(const Tessel& mesh, const MeshEdgePoint& p, const MeshEdgePoint& q) {
  // Two invalid points count as the same.
  if (!readable(mesh, p.hedge)) return !q.valid();
  if (const VertId vp = edgeVertex(mesh, p); vp.isValid()) return readable(mesh, q.hedge) && edgeVertex(mesh, q) == vp;
  // Seen from the twin the parameter is mirrored: 0.25 on one half-edge equals 0.75 on the other.
  return (p.hedge == q.hedge && p.t == q.t) || (p.hedge == twin(q.hedge) && p.t == 1 - q.t);
}

bool same(const Tessel& mesh, const MeshFacePoint& p, const MeshFacePoint& q) {
  if (!readable(mesh, p.hedge)) return !q.valid();
  // Going through the edge form lets a point on a shared edge match when the two sides recorded it
  // in different faces.
  if (const MeshEdgePoint ep = p.onEdge(mesh); ep.valid()) {
    const MeshEdgePoint eq = q.onEdge(mesh);
    return eq.valid() && same(mesh, ep, eq);
  }
  if (!readable(mesh, q.hedge) || mesh.HELeft(p.hedge) != mesh.HELeft(q.hedge)) return false;
  // An interior point has three representations, one per half-edge of its face, so p is compared
  // with q and its two rotations.
  const MeshFacePoint q1 = q.lnext(mesh);
  return p == q || p == q1 || p == q1.lnext(mesh);
}

bool fromSameTriangle(const Tessel& mesh, MeshEdgePoint& p, MeshEdgePoint& q) {
  if (!readable(mesh, p.hedge) || !readable(mesh, q.hedge)) return false;
  const VertId vp = edgeVertex(mesh, p), vq = edgeVertex(mesh, q);
  if (vp.isValid() && vq.isValid()) {
    // Both are moved to the vertex's own half-edge, since the original ones may belong to
    // different triangles.
    if (vp == vq) {
      p = q = {mesh.HalfEdge(vp), 0};
      return true;
    }
    return onCommonEdge(mesh, vp, vq, p, q, MeshEdgePoint({}, 0), MeshEdgePoint({}, 1));
  }
  if (vp.isValid() || vq.isValid()) {
    MeshEdgePoint& vertexPoint = vp.isValid() ? p : q;
    MeshEdgePoint& edge = vp.isValid() ? q : p;
    const VertId v = vp.isValid() ? vp : vq;
    const HEdgeId h = edge.hedge;
    if (v == mesh.HEOrg(h)) {
      vertexPoint = {h, 0};
    } else if (v == mesh.HEDest(h)) {
      vertexPoint = {h, 1};
    } else if (mesh.HELeft(h).isValid() && v == apex(mesh, h)) {
      // The previous half-edge starts at the apex and has the same left face as h, so parameter 0
      // on it is v.
      vertexPoint = {mesh.HEPrev(h), 0};
    } else if (mesh.HERight(h).isValid() && v == apex(mesh, twin(h))) {
      // The apex lies across the edge, so the vertex is expressed in the twin's face and the edge
      // point is flipped to match.
      vertexPoint = {mesh.HEPrev(twin(h)), 0};
      edge = edge.sym();
    } else {
      return false;
    }
    return true;
  }
  return shareFace(mesh, p, q);
}

bool fromSameTriangle(const Tessel& mesh, MeshFacePoint& p, MeshFacePoint& q) {
  if (!readable(mesh, p.hedge) || !readable(mesh, q.hedge)) return false;
  const VertId vp = p.inVertex(mesh), vq = q.inVertex(mesh);
  if (vp.isValid() && vq.isValid()) {
    if (vp == vq) {
      p = q = {mesh.HalfEdge(vp), {0, 0}};
      return true;
    }
    return onCommonEdge(mesh, vp, vq, p, q, MeshFacePoint({}, {0, 0}), MeshFacePoint({}, {1, 0}));
  }
  // A corner would also yield an edge point, so the edge form is taken only for points that are
  // not at a vertex.
  const MeshEdgePoint ep = vp.isValid() ? MeshEdgePoint() : p.onEdge(mesh);
  const MeshEdgePoint eq = vq.isValid() ? MeshEdgePoint() : q.onEdge(mesh);
  if (vp.isValid() || vq.isValid()) {
    MeshFacePoint& vertexPoint = vp.isValid() ? p : q;
    MeshFacePoint& other = vp.isValid() ? q : p;
    const MeshEdgePoint e = vp.isValid() ? eq : ep;
    const VertId v = vp.isValid() ? vp : vq;
    if (!e.valid()) {
      // The other point is strictly inside its face, so that face is the only candidate triangle.
      // The result is checked before it is stored, which keeps both points unchanged on failure.
      const MeshFacePoint at = getVertexAsMeshTriPoint(mesh, other.hedge, v);
      if (!at.valid()) return false;
      vertexPoint = at;
      return true;
    }
    const HEdgeId h = e.hedge;
    if (v == mesh.HEOrg(h)) {
      vertexPoint = {h, {0, 0}};
    } else if (v == mesh.HEDest(h)) {
      vertexPoint = {h, {1, 0}};
    } else if (mesh.HELeft(h).isValid() && v == apex(mesh, h)) {
      vertexPoint = {h, {0, 1}};
    } else if (mesh.HERight(h).isValid() && v == apex(mesh, twin(h))) {
      vertexPoint = {twin(h), {0, 1}};
      other = MeshFacePoint(e.sym());
      return true;
    } else {
      return false;
    }
    // The point may have been stored from another half-edge of its face; rewriting it from e puts
    // both points on the same half-edge h.
    other = MeshFacePoint(e);
    return true;
  }
  // Neither point is rewritten here: they share the left face but may still refer to different
  // half-edges, and so number its corners differently.
  if (!ep.valid() && !eq.valid()) {
    const FaceId f = mesh.HELeft(p.hedge);
    return f.isValid() && f == mesh.HELeft(q.hedge);
  }
  // The inside point fixes the triangle and stays as it is; only the edge point is turned until
  // that face is on its left.
  if (!ep.valid() || !eq.valid()) {
    const MeshFacePoint& inside = ep.valid() ? q : p;
    MeshFacePoint& onEdgePoint = ep.valid() ? p : q;
    const MeshEdgePoint e = ep.valid() ? ep : eq;
    const FaceId f = mesh.HELeft(inside.hedge);
    if (!f.isValid()) return false;
    if (mesh.HELeft(e.hedge) == f) {
      onEdgePoint = MeshFacePoint(e);
      return true;
    }
    if (mesh.HERight(e.hedge) == f) {
      onEdgePoint = MeshFacePoint(e.sym());
      return true;
    }
    return false;
  }
  // The edge forms have b exactly 0 after conversion, so an off-edge weight within the tolerance
  // is dropped from the results.
  MeshEdgePoint a = ep, b = eq;
  if (!shareFace(mesh, a, b)) return false;
  p = MeshFacePoint(a);
  q = MeshFacePoint(b);
  return true;
}

MeshFacePoint getVertexAsMeshTriPoint(const Tessel& mesh, HEdgeId h, VertId v) {
  if (!readable(mesh, h) || !mesh.Valid(mesh.HELeft(h))) return {};
  if (v == mesh.HEOrg(h)) return {h, {0, 0}};
  if (v == mesh.HEDest(h)) return {h, {1, 0}};
  if (v == apex(mesh, h)) return {h, {0, 1}};
  return {};
}

Vector3d edgePoint(const Tessel& mesh, const MeshEdgePoint& p) {
  if (!readable(mesh, p.hedge)) return {};
  return lerp(mesh.HEOrgPos(p.hedge), mesh.HEDestPos(p.hedge), p.t);
}

Vector3d facePoint(const Tessel& mesh, const MeshFacePoint& p) {
  if (!readable(mesh, p.hedge)) return {};
  const double a = p.bary.a, b = p.bary.b;
  const Vector3d& c0 = mesh.HEOrgPos(p.hedge);
  const Vector3d& c1 = mesh.HEDestPos(p.hedge);
  // Must precede the lookup of the next half-edge, so that a point on a side without a left face
  // still gets its position.
  if (b == 0) return c1 * a + c0 * (1 - a);
  const HEdgeId next = mesh.HENext(p.hedge);
  if (!next.isValid()) return {};
  return c0 * (1 - a - b) + c1 * a + mesh.HEDestPos(next) * b;
}

MeshFacePoint getMeshFacePoint(const Tessel& mesh, FaceId f, const Vector3d& p) {
  if (!mesh.Valid(f)) return {};
  // Origin, destination and the next half-edge's destination are passed in corner order, matching
  // how the weights are read later. A p outside the face is pulled in by the constructor's
  // clamping.
  const HEdgeId h = mesh.HalfEdge(f, 0);
  const HEdgeId next = mesh.HENext(h);
  return {h, p, mesh.HEOrgPos(h), mesh.HEDestPos(h), mesh.HEDestPos(next)};
}

}  // namespace wold::alg
