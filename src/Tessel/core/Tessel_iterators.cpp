#include "Tessel/core/Tessel.h"

namespace wold {

namespace {

// Walks v's edge list node by node (the node index survives growth of the
// node array) and yields map(edge) for every edge that maps to a valid id.
template <class T, class Map>
Iterator<T> walkEdgeList(const Tessel* mesh, VertId v, bool checkValid, Map map) {
  if (checkValid && !mesh->Valid(v)) co_return;
  const SmallListSet& lists = mesh->VertexEdgeLists();
  for (int at = lists.headNode(v.id); at >= 0; at = lists.node(at).next) {
    const T value = map(EdgeId(lists.node(at).value));
    if (value.isValid()) co_yield value;
  }
}

// Yields ids 0 .. n - 1 (n read at the first step) whose count is at least
// minCount when they are reached.
template <class IdType>
Iterator<IdType> countedIds(const ArrayReference* refs, int minCount) {
  const int n = int(refs->size());
  for (int i = 0; i < n; ++i)
    if (refs->inRange(i) && (*refs)[i] >= minCount) co_yield IdType(i);
}

}  // namespace

Iterator<VertId> Tessel::VertexIndicesIter(bool includeNew) const {
  return countedIds<VertId>(_vertexRefs.get(), includeNew ? 0 : 1);
}

Iterator<EdgeId> Tessel::EdgeIndicesIter() const { return countedIds<EdgeId>(_edgeRefs.get(), 1); }

Iterator<FaceId> Tessel::FaceIndexIter() const { return countedIds<FaceId>(_faceRefs.get(), 1); }

Iterator<VertId> Tessel::BoundaryVertexIndicesIter() const {
  for (int i = 0; i < int(_vertexRefs->size()); ++i)
    if (IsBoundary(VertId(i))) co_yield VertId(i);
}

Iterator<EdgeId> Tessel::BoundaryEdgeIndicesIter() const {
  for (int i = 0; i < int(_edgeRefs->size()); ++i)
    if ((*_edgeRefs)[i] == 1) co_yield EdgeId(i);
}

Iterator<Vector3d> Tessel::VerticesIter() const {
  for (int i = 0; i < int(_vertexRefs->size()); ++i)
    if ((*_vertexRefs)[i] >= 1) co_yield _vertices[VertId(i)];
}

Iterator<EdgeId> Tessel::VertexEdgesIter(VertId v) const {
  return walkEdgeList<EdgeId>(this, v, true, [](EdgeId e) { return e; });
}

Iterator<HEdgeId> Tessel::VertexHalfEdgesIter(VertId v) const {
  return walkEdgeList<HEdgeId>(this, v, true, [this, v](EdgeId e) { return HalfEdge(e, v); });
}

Iterator<HEdgeId> Tessel::HEOneRingIter(VertId v) const {
  return walkEdgeList<HEdgeId>(this, v, false, [this, v](EdgeId e) { return HalfEdge(e, v); });
}

Iterator<HEdgeId> Tessel::HEOneRingIter(HEdgeId h, bool includeStart) const {
  if (h.id < 0 || !IsNewOrValid(edgeOf(h))) co_return;
  const VertId org = HEOrg(h);
  const SmallListSet& lists = *_vertexEdges;
  for (int at = lists.headNode(org.id); at >= 0; at = lists.node(at).next) {
    const HEdgeId g = HalfEdge(EdgeId(lists.node(at).value), org);
    if (g.isValid() && (includeStart || g != h)) co_yield g;
  }
}

Iterator<FaceId> Tessel::VertexFaceIter(VertId v) const {
  return walkEdgeList<FaceId>(this, v, true, [this, v](EdgeId e) {
    const HEdgeId h = HalfEdge(e, v);
    return h.isValid() ? HELeft(h) : FaceId();
  });
}

Iterator<VertId> Tessel::VertexVertexIter(VertId v) const {
  return walkEdgeList<VertId>(this, v, true, [this, v](EdgeId e) {
    const EdgeRecord& r = _edges[e];
    return r.e1.v == v ? r.e2.v : r.e1.v;
  });
}

Iterator<VertId> Tessel::TriangleVertexIter(FaceId t) const {
  if (!Valid(t)) co_return;
  for (int k = 0; k < 3; ++k) co_yield _faceCorners[t][k];
}

Iterator<FaceId> Tessel::EdgeTrianglesIter(EdgeId e) const {
  if (!Valid(e)) co_return;
  if (const FaceId f = _edges[e].e1.f; f.isValid()) co_yield f;
  if (const FaceId f = _edges[e].e2.f; f.isValid()) co_yield f;
}

namespace {

// The walk ends at -1 or back at h. On a consistent mesh that happens within
// the origin's edge count; the bound keeps a broken ring from cycling forever.
template <class Step>
Iterator<HEdgeId> walkOneRing(const Tessel* mesh, HEdgeId h, bool includeStart, Step step) {
  if (h.id < 0 || !mesh->IsNewOrValid(edgeOf(h))) co_return;
  if (includeStart) co_yield h;
  const VertId org = mesh->HEOrg(h);
  int steps = 0;
  for (HEdgeId cur = step(h); cur.isValid() && cur != h; cur = step(cur)) {
    if (++steps > mesh->GetVertexEdgesCountUnsafe(org)) co_return;
    co_yield cur;
  }
}

}  // namespace

Iterator<HEdgeId> Tessel::HEOneRingNextIter(HEdgeId h, bool includeStart) const {
  return walkOneRing(this, h, includeStart, [this](HEdgeId g) { return HENextOneRing(g); });
}

Iterator<HEdgeId> Tessel::HEOneRingPrevIter(HEdgeId h, bool includeStart) const {
  return walkOneRing(this, h, includeStart, [this](HEdgeId g) { return HEPrevOneRing(g); });
}

}  // namespace wold
