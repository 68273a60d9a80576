/*
 * Answers questions about the surroundings of a vertex or an edge from the vertex edge lists and
 * the edge records. Each end of a record, e1 or e2, pairs a vertex with the face left of the
 * half-edge starting there, invalid where that side is open. The Unsafe forms index the tables
 * without testing the id, so their callers must.
 */
#include "Tessel/core/Tessel.h"

namespace wold {

namespace {

// The face on the left of the half-edge of r that starts at v; -1 when v is
// not an end or that side is open.
FaceId leftFaceFrom(const EdgeRecord& r, VertId v) {
  if (r.e1.v == v) return r.e1.f;
  if (r.e2.v == v) return r.e2.f;
  return FaceId();
}

}  // namespace

// Counts k down along the stored list: for edges {7, 9, 4}, k = 1 passes 7 and returns 9. A k past
// the end gives an invalid id.
EdgeId Tessel::FindEdge(VertId v, int k) const {
  if (k < 0) return EdgeId();
  for (int e : _vertexEdges->values(v.id))
    if (k-- == 0) return EdgeId(e);
  return EdgeId();
}

// Each face at v has one half-edge leaving v, so none is counted twice. A boundary fan of two
// faces has three edges but counts 2, as one outgoing side is open.
int Tessel::GetVertexFacesCountUnsafe(VertId v) const {
  int n = 0;
  for (int e : _vertexEdges->values(v.id)) n += leftFaceFrom(_edges[EdgeId(e)], v).isValid();
  return n;
}

Vector3d Tessel::GetVertexNormalUnsafe(VertId v) const {
  Vector3d sum;
  for (int e : _vertexEdges->values(v.id)) {
    const FaceId f = leftFaceFrom(_edges[EdgeId(e)], v);
    if (f.isValid()) sum += GetFaceNormalUnsafe(f, true);
  }
  sum.normalize();
  return sum;
}

Vector3d Tessel::GetCachedVertexNormal(VertId v) {
  if (!Valid(v)) return {};
  BuildNormal(false);
  return _vertexNormals[v];
}

Index<VertId, 2> Tessel::GetEdge(EdgeId e) const {
  if (!IsNewOrValid(e)) return {};
  return {_edges[e].e1.v, _edges[e].e2.v};
}

void Tessel::GetEdge(EdgeId e, VertId& a, VertId& b, FaceId& t0, FaceId& t1) const {
  if (!IsNewOrValid(e)) {
    a = b = VertId();
    t0 = t1 = FaceId();
    return;
  }
  const EdgeRecord& r = _edges[e];
  a = r.e1.v;
  b = r.e2.v;
  t0 = r.e1.f;
  t1 = r.e2.f;
}

// c and d are the corners facing the edge in t0 and t1. For edge 0-1 between (0, 1, 2) and (1, 0,
// 3), c is 2 and d is 3.
void Tessel::GetEdge(EdgeId e, VertId& a, VertId& b, VertId& c, VertId& d, FaceId& t0, FaceId& t1) const {
  GetEdge(e, a, b, t0, t1);
  c = t0.isValid() ? findTriangleOtherVertex(t0, a, b) : VertId();
  d = t1.isValid() ? findTriangleOtherVertex(t1, a, b) : VertId();
}

void Tessel::GetEdge(EdgeId e, Vector3d& pa, Vector3d& pb) const {
  // Unlike the forms that return ids, this one leaves pa and pb untouched for an unusable edge.
  if (!IsNewOrValid(e)) return;
  pa = _vertices[_edges[e].e1.v];
  pb = _vertices[_edges[e].e2.v];
}

void Tessel::GetEdge(EdgeId e, EdgeId& ac, EdgeId& bc, EdgeId& ad, EdgeId& bd) const {
  VertId a, b, c, d;
  FaceId t0, t1;
  GetEdge(e, a, b, c, d, t0, t1, ac, bc, ad, bd);
}

void Tessel::GetEdge(EdgeId e, VertId& a, VertId& b, VertId& c, VertId& d, FaceId& t0, FaceId& t1, EdgeId& ac,
                     EdgeId& bc, EdgeId& ad, EdgeId& bd) const {
  GetEdge(e, a, b, c, d, t0, t1);
  auto wing = [this](FaceId t, VertId x, VertId y) {
    return t.isValid() && Valid(x) && Valid(y) ? findEdge(x, y) : EdgeId();
  };
  ac = wing(t0, a, c);
  bc = wing(t0, b, c);
  ad = wing(t1, a, d);
  bd = wing(t1, b, d);
}

// An invalid result can mean an open far side or that t is not on the edge. Passing an invalid t
// for a boundary edge returns its one face.
FaceId Tessel::GetEdgeOtherTidUnsafe(EdgeId e, FaceId t) const {
  const EdgeRecord& r = _edges[e];
  if (r.e1.f == t) return r.e2.f;
  if (r.e2.f == t) return r.e1.f;
  return FaceId();
}

VertId Tessel::GetEdgeOtherVidUnsafe(EdgeId e, VertId v) const {
  const EdgeRecord& r = _edges[e];
  if (r.e1.v == v) return r.e2.v;
  if (r.e2.v == v) return r.e1.v;
  return VertId();
}

// t = 0 gives the origin and t = 1 the destination; t is not clamped, so other values extrapolate
// along the line.
Vector3d Tessel::GetEdgePoint(HEdgeId h, double t) const {
  if (h.id < 0 || !IsNewOrValid(edgeOf(h))) return {};
  return (1 - t) * HEOrgPos(h) + t * HEDestPos(h);
}

std::vector<EdgeId> Tessel::GetEdgeNeighbors(EdgeId e) const {
  return Valid(e) ? GetEdgeNeighborsUnsafe(e) : std::vector<EdgeId>();
}

std::vector<EdgeId> Tessel::GetEdgeNeighborsUnsafe(EdgeId e) const {
  std::vector<EdgeId> out;
  out.reserve(20);
  const EdgeRecord& r = _edges[e];
  for (VertId end : {r.e1.v, r.e2.v})
    for (int x : _vertexEdges->values(end.id))
      if (x != e.id) out.push_back(EdgeId(x));
  return out;
}

// An edge counts as its own neighbour here, since it is in its ends' lists, whereas
// GetEdgeNeighbors leaves it out.
bool Tessel::IsNeighborEdges(EdgeId e1, EdgeId e2) const {
  if (!IsNewOrValid(e1)) return false;
  const EdgeRecord& r = _edges[e1];
  return _vertexEdges->contains(r.e1.v.id, e2.id) || _vertexEdges->contains(r.e2.v.id, e2.id);
}

}  // namespace wold
