#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "Tessel/core/EditChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"

namespace wold {

using detail::holdsEdge;
using detail::namesFace;
using detail::replaceEnd;
using detail::replaceFirst;
using detail::swapFace;
using detail::thirdCorner;

namespace {

constexpr MeshResult kInvalidElement{3};
constexpr MeshResult kNotLoneEdge{4};
constexpr MeshResult kCornerFull{11};
constexpr MeshResult kBoundaryEdge{20};
constexpr MeshResult kDiagonalExists{21};
constexpr MeshResult kLinkFails{23};
constexpr MeshResult kSameOppositeCorner{24};
constexpr MeshResult kTetrahedron{25};
constexpr MeshResult kJoinsTwoBoundaries{26};

// An opposite corner may have at most this many edges before a split.
constexpr int kMaxCornerEdges = 32764;

FaceId otherFace(const EdgeRecord& r, FaceId f) { return r.e1.f == f ? r.e2.f : r.e1.f; }

// A cache hint for a row an edit will touch; any id may be named.
template <class T, class IdType>
void prefetchRow(const WoldVector<T, IdType>& v, IdType id) {
  detail::hintElement(v.data(), id.id);
}

// The first side k of a face, from corner k to the next, that joins x and y
// either way; -1 without one. Branch-free: which side it is cannot be
// predicted.
[[gnu::always_inline]] inline int sideOf(const Index<VertId, 3>& k, VertId x, VertId y) {
  const bool x0 = k[0] == x, x1 = k[1] == x, x2 = k[2] == x;
  const bool y0 = k[0] == y, y1 = k[1] == y, y2 = k[2] == y;
  const unsigned sides =
      unsigned((x0 & y1) | (y0 & x1)) | unsigned((x1 & y2) | (y1 & x2)) << 1 | unsigned((x2 & y0) | (y2 & x0)) << 2;
  const int side = std::countr_zero(sides | 8u);
  return side == 3 ? -1 : side;
}

constexpr int kNext[3] = {1, 2, 0}, kPrev[3] = {2, 0, 1};

// Where corner x stands in a face whose next corner is y and whose third
// corner is neither, as on every face of a consistently oriented mesh; -1
// otherwise. From that place i, the face's sides from x, y and the third
// corner are slots i, i + 1 and i + 2 (mod 3) of its edge row.
[[gnu::always_inline]] inline int cornerBefore(const Index<VertId, 3>& k, VertId x, VertId y) {
  const int i = int(k[1] == x) + 2 * int(k[2] == x);
  const VertId z = k[kPrev[i]];
  return k[i] == x && k[kNext[i]] == y && x != y && z != x && z != y ? i : -1;
}

// The far corners of the two faces of edge a-b, c in k1 (where the edge runs
// a to b) and d in k2 (b to a), with the slots of the sides from them: bc and
// ca in k1, ad and db in k2 (-1 for a side that is not there).
struct FarCorners {
  VertId c, d;
  int bc, ca, ad, db;
};
[[gnu::always_inline]] inline FarCorners farCorners(const Index<VertId, 3>& k1, const Index<VertId, 3>& k2, VertId a,
                                                    VertId b) {
  const int i1 = cornerBefore(k1, a, b), i2 = cornerBefore(k2, b, a);
  if ((i1 | i2) >= 0) [[likely]]
    return {k1[kPrev[i1]], k2[kPrev[i2]], kNext[i1], kPrev[i1], kNext[i2], kPrev[i2]};
  // A face that runs otherwise takes the general search, with the same
  // answers.
  const VertId c = thirdCorner(k1, a, b), d = thirdCorner(k2, a, b);
  return {c, d, sideOf(k1, b, c), sideOf(k1, c, a), sideOf(k2, a, d), sideOf(k2, d, b)};
}

// A split's side edge that does not name its face (or is not in its row).
[[noreturn, gnu::noinline, gnu::cold]] void refuseSideEdge(FaceId f, EdgeId side) {
  throw std::runtime_error(
      fmt::format("Tessel[SplitEdge] replace triangle's edge({0}) : ebc({1}) --> esc({2}) is failed", f, side, EdgeId()));
}

// The edges at one vertex in list order, each with its other end and the face
// of its half-edge leaving the vertex. Most vertices have few edges, so the
// ring sits on the stack; a busier vertex spills to the heap.
class VertexRing {
 public:
  struct Entry {
    int e;
    int other;
    int own;
  };

  VertexRing(const SmallListSet& lists, const EdgeRecordVector& edges, VertId at) : at_(at) {
    const SmallListSet::ValueRange ids = lists.values(at.id);
    size_ = ids.size();
    if (size_ > kInline) {
      spill_.resize(size_);
      data_ = spill_.data();
    }
    Entry* out = data_;
    for (int e : ids) {
      const EdgeRecord& r = edges[EdgeId(e)];
      const bool first = r.e1.v == at;
      *out++ = {e, first ? r.e2.v.id : r.e1.v.id, first ? r.e1.f.id : r.e2.f.id};
      // An edge's count is its number of faces, so one open side is what a
      // count of 1 says, read without touching the counts.
      boundary_ |= r.e1.f.isValid() != r.e2.f.isValid();
    }
  }
  VertexRing(const VertexRing&) = delete;
  VertexRing& operator=(const VertexRing&) = delete;

  const Entry* begin() const noexcept { return data_; }
  const Entry* end() const noexcept { return data_ + size_; }
  size_t size() const noexcept { return size_; }

  // The first edge of the list that joins the vertex to x.
  [[gnu::always_inline]] EdgeId edgeTo(VertId x) const noexcept {
    if (x == at_) return EdgeId();
    for (const Entry& n : *this)
      if (n.other == x.id) return EdgeId(n.e);
    return EdgeId();
  }
  bool reaches(VertId x) const noexcept { return edgeTo(x).isValid(); }
  // The vertex is a boundary vertex: one of its edges has a single face.
  bool onBoundary() const noexcept { return boundary_; }

 private:
  static constexpr size_t kInline = 32;
  VertId at_;
  size_t size_ = 0;
  bool boundary_ = false;
  Entry inline_[kInline];
  Entry* data_ = inline_;
  std::vector<Entry> spill_;
};

}  // namespace

void Tessel::dropVertexReference(VertId v, bool keepCount) {
  if (keepCount && (*_vertexRefs)[v.id] != 0) return;
  _vertexRefs->Decrease(v.id);
  if ((*_vertexRefs)[v.id] < 0 && size_t(v.id) < _validVerts->size()) _validVerts->reset(v);
}

// ---- Flip ---------------------------------------------------------------------

MeshResult Tessel::FlipEdge(EdgeId e, FlipEdgeInfo& info) {
  if (!_edgeRefs->isValid(e.id)) return kInvalidElement;
  if ((*_edgeRefs)[e.id] == 1) return kBoundaryEdge;
  // On a large mesh nearly every record a flip touches misses the cache, so
  // each is requested as soon as its id is known; the rows are read once and
  // rewritten in place, which keeps the next edit's misses within reach.
  EdgeRecord* const edges = _edges.data();
  const EdgeRecord r = edges[e.id];
  const VertId a = r.e1.v, b = r.e2.v;
  const FaceId t1 = r.e1.f, t2 = r.e2.f;
  _vertexEdges->prefetchKey(a.id);
  _vertexEdges->prefetchKey(b.id);
  _vertexEdges->prefetchValues(a.id);
  _vertexEdges->prefetchValues(b.id);
  _vertexRefs->prefetch(a.id);
  _vertexRefs->prefetch(b.id);
  prefetchRow(_faceEdges, t1);
  prefetchRow(_faceEdges, t2);
  Index<EdgeId, 3>& s1 = _faceEdges[t1];
  Index<EdgeId, 3>& s2 = _faceEdges[t2];
  Index<VertId, 3>& k1 = _faceCorners[t1];
  Index<VertId, 3>& k2 = _faceCorners[t2];
  // The edge runs a to b in t1 and b to a in t2, so one search per face
  // places every corner and side.
  const auto [c, d, bc, ca, ad, db] = farCorners(k1, k2, a, b);
  _vertexEdges->prefetchKey(c.id);
  _vertexEdges->prefetchKey(d.id);
  _vertexRefs->prefetch(c.id);
  _vertexRefs->prefetch(d.id);
  // The two side edges that change faces are rewired last, behind the walk's
  // unpredictable end; loading them now keeps them off the chain of misses.
  detail::hintElement(edges, ca < 0 ? 0 : s1[ca].id);
  detail::hintElement(edges, db < 0 ? 0 : s2[db].id);
  _vertexEdges->prefetchValues(c.id);
  _vertexEdges->prefetchValues(d.id);
  // An edge joining c and d is in both their lists, so comparing the two
  // lists answers without loading a single edge record. c == d is refused
  // too: every edge of c would match.
  if (c == d || _vertexEdges->shareValue(c.id, d.id)) return kDiagonalExists;

  const EdgeId ebc = bc < 0 ? EdgeId() : s1[bc], eca = ca < 0 ? EdgeId() : s1[ca];
  const EdgeId ead = ad < 0 ? EdgeId() : s2[ad], edb = db < 0 ? EdgeId() : s2[db];
  if (!namesFace(_edges, _edgeRefs->size(), eca, t1))
    throw std::runtime_error(
        fmt::format("Tessel[FlipEdge] replace eca({0}) triangles : t1({1}) --> t2({2}) is failed", eca, t1, t2));
  if (!namesFace(_edges, _edgeRefs->size(), edb, t2))
    throw std::runtime_error(
        fmt::format("Tessel[FlipEdge] replace edb({0}) triangles : t1({1}) --> t2({2}) is failed", edb, t1, t2));

  k1 = {c, d, b};
  s1 = {e, edb, ebc};
  k2 = {d, c, a};
  s2 = {e, eca, ead};
  edges[e.id] = EdgeRecord{{c, t1}, {d, t2}};
  swapFace(edges[eca.id], t1, t2);
  swapFace(edges[edb.id], t2, t1);

  WOLD_REQUIRE_LINK(_vertexEdges->remove(a.id, e.id), "_vertexEdges->remove(a, eab)");
  WOLD_REQUIRE_LINK(_vertexEdges->remove(b.id, e.id), "_vertexEdges->remove(b, eab)");
  // Out of both its lists, the edge is in none.
  WOLD_REQUIRE_LINK(_vertexEdges->append(c.id, e.id), "_vertexEdges->add(c, ecd)");
  WOLD_REQUIRE_LINK(_vertexEdges->append(d.id, e.id), "_vertexEdges->add(d, ecd)");
  _vertexRefs->Decrease(a.id);
  _vertexRefs->Decrease(b.id);
  _vertexRefs->Increase(c.id);
  _vertexRefs->Increase(d.id);

  info = FlipEdgeInfo{e, a, b, c, d, t1, t2};
  updateTimeStamp();
  return MeshResult::Ok;
}

// ---- Split --------------------------------------------------------------------

MeshResult Tessel::SplitEdge(EdgeId e, SplitEdgeInfo& info, double t) {
  if (!_edgeRefs->isAllocated(e.id)) return kInvalidElement;
  const EdgeRecord r = _edges[e];
  const VertId a = r.e1.v, b = r.e2.v;
  const FaceId t1 = r.e1.f, t2 = r.e2.f;
  // b's list and count change, and both faces' edge rows: all start loading
  // beside the faces' corners.
  _vertexEdges->prefetchKey(b.id);
  _vertexEdges->prefetchValues(b.id);
  _vertexRefs->prefetch(b.id);
  prefetchRow(_faceEdges, t1);
  prefetchRow(_faceEdges, t2);
  const Vector3d pos = lerp(_vertices[a], _vertices[b], t);

  if (!t1.isValid() && !t2.isValid()) {
    const VertId s = AppendVertex(pos);
    _edges[e].e2.v = s;
    const EdgeId esb = addEdge(s, b, FaceId(), FaceId());
    WOLD_REQUIRE_LINK(_vertexEdges->remove(b.id, e.id), "_vertexEdges->remove(b, eab)");
    WOLD_REQUIRE_LINK(_vertexEdges->add(s.id, e.id), "_vertexEdges->add(s, eas)");
    _vertexRefs->Decrease(b.id);
    _vertexRefs->Increase(s.id);
    info.s = s;
    info.eid = e;
    info.esb = esb;
    return MeshResult::Ok;
  }

  // As in the flip, an interior edge's faces place their far corners and
  // the sides that change faces together.
  const FarCorners across = t1.isValid() && t2.isValid()
                               ? farCorners(_faceCorners[t1], _faceCorners[t2], a, b)
                               : FarCorners{t1.isValid() ? findTriangleOtherVertex(t1, a, b) : VertId(),
                                            t2.isValid() ? findTriangleOtherVertex(t2, a, b) : VertId(), -1, -1, -1, -1};
  const VertId c = across.c, d = across.d;
  // So do the far corners' lists and counts, which gain an edge each.
  _vertexEdges->prefetchKey(c.id);
  _vertexEdges->prefetchKey(d.id);
  _vertexRefs->prefetch(c.id);
  _vertexRefs->prefetch(d.id);
  _vertexEdges->prefetchValues(c.id);
  _vertexEdges->prefetchValues(d.id);
  if (t1.isValid() && _vertexRefs->At(c.id) > kMaxCornerEdges) return kCornerFull;
  if (t2.isValid() && _vertexRefs->At(d.id) > kMaxCornerEdges) return kCornerFull;

  auto requireSideEdge = [&](FaceId f, EdgeId side) {
    if (!namesFace(_edges, _edgeRefs->size(), side, f) || !holdsEdge(_faceEdges, f, side)) [[unlikely]]
      refuseSideEdge(f, side);
  };

  if (!t1.isValid() || !t2.isValid()) {
    // The only face f runs along the edge towards q; far is its third corner.
    const bool onFirst = t1.isValid();
    const FaceId f = onFirst ? t1 : t2;
    const VertId q = onFirst ? b : a, far = onFirst ? c : d;
    const EdgeId ebc = findTriangleNeighborEdge(f, q, far);
    requireSideEdge(f, ebc);

    const VertId s = AppendVertex(pos);
    replaceTriangleVertex(f, q, s);
    const FaceId u = addTriangleOnly(s, q, far, EdgeId(), EdgeId(), EdgeId());
    replaceEdgeTriangle(ebc, f, u);
    replaceEdgeVertex(e, q, s);
    WOLD_REQUIRE_LINK(_vertexEdges->remove(q.id, e.id), "_vertexEdges->remove(b, eab)");
    WOLD_REQUIRE_LINK(_vertexEdges->add(s.id, e.id), "_vertexEdges->add(s, eas)");
    const EdgeId esb = addEdge(s, q, u, FaceId());
    const EdgeId esc = addEdge(s, far, f, u);
    replaceTriangleEdge(f, ebc, esc);
    setTriangleEdges(u, esb, ebc, esc);

    info.t1 = f;
    info.newT1 = u;
    info.eid = e;
    info.esb = esb;
    info.esc = esc;
    info.s = s;
    _vertexRefs->Decrease(q.id);
    _vertexRefs->Increase(s.id);
    _validVerts->set(s);
    updateTimeStamp();
    return MeshResult::Ok;
  }

  const int bc = across.bc, db = across.db;
  const EdgeId ebc = bc < 0 ? EdgeId() : _faceEdges[t1][bc], edb = db < 0 ? EdgeId() : _faceEdges[t2][db];
  requireSideEdge(t1, ebc);
  requireSideEdge(t2, edb);

  // The rows are indexed afresh after each append: appending may move them.
  const VertId s = AppendVertex(pos);
  replaceFirst(_faceCorners[t1], b, s);
  replaceFirst(_faceCorners[t2], b, s);
  const FaceId w1 = addTriangleOnly(s, b, c, EdgeId(), EdgeId(), EdgeId());
  const FaceId w2 = addTriangleOnly(s, d, b, EdgeId(), EdgeId(), EdgeId());
  swapFace(_edges[ebc], t1, w1);
  swapFace(_edges[edb], t2, w2);
  replaceEnd(_edges[e], b, s);
  WOLD_REQUIRE_LINK(_vertexEdges->remove(b.id, e.id), "_vertexEdges->remove(b, eab)");
  // s is new, so its list is empty.
  WOLD_REQUIRE_LINK(_vertexEdges->append(s.id, e.id), "_vertexEdges->add(s, eas)");
  const EdgeId esb = addEdge(s, b, w1, w2);
  const EdgeId esc = addEdge(s, c, t1, w1);
  const EdgeId esd = addEdge(d, s, t2, w2);
  replaceFirst(_faceEdges[t1], ebc, esc);
  replaceFirst(_faceEdges[t2], edb, esd);
  _faceEdges[w1] = {esb, ebc, esc};
  _faceEdges[w2] = {esd, edb, esb};

  info = SplitEdgeInfo{t1, t2, w1, w2, e, esb, esc, esd, s};
  _vertexRefs->Decrease(b.id);
  _vertexRefs->Increase(s.id);
  _validVerts->set(s);
  updateTimeStamp();
  return MeshResult::Ok;
}

MeshResult Tessel::SplitEdge(VertId a, VertId b, SplitEdgeInfo& info, double t) {
  if (a == b || !Valid(a) || !Valid(b)) return kInvalidElement;
  const EdgeId e = findEdge(a, b);
  if (!e.isValid()) return kInvalidElement;
  return SplitEdge(e, info, _edges[e].e1.v == a ? t : 1 - t);
}

MeshResult Tessel::SplitEdge(HEdgeId h, SplitEdgeInfo& info, double t) {
  if (h.id < 0 || !_edgeRefs->isAllocated(h.id >> 1)) return kInvalidElement;
  return SplitEdge(HEOrg(h), HEDest(h), info, t);
}

// ---- Collapse -----------------------------------------------------------------

MeshResult Tessel::collapseEdge(VertId w, VertId v, CollapseEdgeInfo& info, bool checkTopology) {
  if (w == v || !Valid(w) || !Valid(v)) return kInvalidElement;
  // Both rings are read up front and side by side: every later lookup, test
  // and rewrite works from them, and their loads overlap.
  _vertexEdges->prefetchValues(w.id);
  _vertexEdges->prefetchValues(v.id);
  // A busy vertex's ring is longer than the core looks ahead, so its records
  // are requested in one short pass before the ring is read.
  for (VertId at : {v, w})
    for (int e : _vertexEdges->values(at.id)) detail::hintAddress(&_edges[EdgeId(e)]);
  const VertexRing wRing(*_vertexEdges, _edges, w), vRing(*_vertexEdges, _edges, v);
  const EdgeId eab = wRing.edgeTo(v);
  if (!eab.isValid()) return kInvalidElement;
  const EdgeRecord& collapsed = _edges[eab];
  const bool wFirst = collapsed.e1.v == w;
  const FaceId tLeft = wFirst ? collapsed.e1.f : collapsed.e2.f, tRight = wFirst ? collapsed.e2.f : collapsed.e1.f;
  const VertId d = tLeft.isValid() ? findTriangleOtherVertex(tLeft, w, v) : VertId();
  const VertId c = tRight.isValid() ? findTriangleOtherVertex(tRight, w, v) : VertId();
  if (c == d) return kSameOppositeCorner;
  // What the rewiring writes is known now; its loads overlap the checks.
  _vertexEdges->prefetchKey(c.id);
  _vertexEdges->prefetchKey(d.id);
  for (const VertexRing::Entry& x : vRing)
    if (x.own >= 0) detail::hintAddress(&_faceCorners[FaceId(x.own)]);

  EdgeId eac, ebc, ead, ebd;
  FaceId fc, fd;
  if (tRight.isValid()) {
    eac = vRing.edgeTo(c);
    ebc = wRing.edgeTo(c);
    if (eac.isValid()) fc = otherFace(_edges[eac], tRight);
  }
  if (tLeft.isValid()) {
    ead = vRing.edgeTo(d);
    ebd = wRing.edgeTo(d);
    if (ead.isValid()) fd = otherFace(_edges[ead], tLeft);
  }

  // The counts and face slots the rewiring touches.
  _vertexRefs->prefetch(c.id);
  _vertexRefs->prefetch(d.id);
  prefetchRow(_faceEdges, fc);
  prefetchRow(_faceEdges, fd);
  _edgeRefs->prefetch(eac.id);
  _edgeRefs->prefetch(ead.id);
  if (checkTopology) {
    const bool interior = tLeft.isValid() && tRight.isValid();
    if (interior && wRing.onBoundary() && vRing.onBoundary()) return kJoinsTwoBoundaries;
    for (const VertexRing::Entry& x : vRing) {
      const VertId other(x.other);
      if (other == c || other == d || other == w) continue;
      if (wRing.reaches(other)) return kLinkFails;
    }
    if (interior && vRing.size() == 3) {
      const EdgeId ecd = findEdge(d, c);
      if (ecd.isValid() && (*_edgeRefs)[ecd.id] != 1) {
        const FaceId f1 = _edges[ecd].e1.f, f2 = _edges[ecd].e2.f;
        if (f1.isValid() && f2.isValid() &&
            ((triangleHasV(f1, v) && triangleHasV(f2, w)) || (triangleHasV(f1, w) && triangleHasV(f2, v))))
          return kTetrahedron;
      }
    }
  }

  // c's and d's run records were requested above and are at hand by now.
  _vertexEdges->prefetchValues(c.id);
  _vertexEdges->prefetchValues(d.id);
  // Everything the rewiring below relies on is checked before the first write.
  const size_t edgeSlots = _edgeRefs->size();
  if (tRight.isValid() && (!namesFace(_edges, edgeSlots, eac, tRight) || !namesFace(_edges, edgeSlots, ebc, tRight) ||
                           (fc.isValid() && !holdsEdge(_faceEdges, fc, eac))))
    throw WoldException("isboundary=false branch, ebc replace triangle");
  if (tLeft.isValid() && (!namesFace(_edges, edgeSlots, ead, tLeft) || !namesFace(_edges, edgeSlots, ebd, tLeft) ||
                          (fd.isValid() && !holdsEdge(_faceEdges, fd, ead))))
    throw WoldException("isboundary=false branch, ebd replace triangle");

  for (const VertexRing::Entry& x : vRing) {
    const EdgeId g(x.e);
    const VertId dest(x.other);
    const FaceId left(x.own);
    if (dest == w) {
      WOLD_REQUIRE_LINK(_vertexEdges->remove(w.id, g.id), "_vertexEdges->remove(b, eid)");
      _vertexRefs->Decrease(w.id);
    } else if (dest == c) {
      WOLD_REQUIRE_LINK(_vertexEdges->remove(c.id, g.id), "_vertexEdges->remove(c, eid)");
      _vertexRefs->Decrease(c.id);
    } else if (dest == d) {
      WOLD_REQUIRE_LINK(_vertexEdges->remove(d.id, g.id), "_vertexEdges->remove(d, eid)");
      _vertexRefs->Decrease(d.id);
    } else {
      WOLD_EXPECT_LINK(replaceEdgeVertex(g, v, w) != -1, "replaceEdgeVertex(eid, a, b) != -1", "replace edge failed");
      // g joins v to a vertex other than w, so it is not in w's list yet.
      WOLD_REQUIRE_LINK(_vertexEdges->append(w.id, g.id), "_vertexEdges->add(b, eid)");
      _vertexRefs->Increase(w.id);
    }
    _vertexRefs->Decrease(v.id);
    if (left.isValid() && left != tLeft && left != tRight)
      WOLD_EXPECT_LINK(replaceTriangleVertex(left, v, w) != -1, "replaceTriangleVertex(left, a, b) != -1",
                 "replace face failed");
  }
  _vertexEdges->clear(v.id);

  // Drops face t at the collapsed edge: edge eRemoved (removed-side) is freed,
  // eKept takes over the face beyond it.
  auto dropFace = [&](FaceId t, EdgeId eRemoved, EdgeId eKept, FaceId beyond) {
    deallocateFace(t);
    _edgeRefs->Decrease(eab.id);
    _edgeRefs->Decrease(eRemoved.id, std::max(1, (*_edgeRefs)[eRemoved.id]));
    replaceEdgeTriangle(eKept, t, beyond);
    if (!beyond.isValid()) {
      // Open on both sides afterwards is a consistent edge without faces.
      int& n = _edgeRefs->operator[](eKept.id);
      if (n > 0) --n;
    } else {
      replaceTriangleEdge(beyond, eRemoved, eKept);
      if (!checkTopology && _faceEdges[beyond][0] == _faceEdges[beyond][1]) logDebug("Error!!!");
    }
    _edges[eRemoved] = EdgeRecord{};
  };
  if (tRight.isValid()) dropFace(tRight, eac, ebc, fc);
  if (tLeft.isValid()) dropFace(tLeft, ead, ebd, fd);
  _edges[eab] = EdgeRecord{};
  if (size_t(v.id) < _validVerts->size()) _validVerts->reset(v);

  info = CollapseEdgeInfo{eab, w, v, tRight, tLeft, eac, ead, ebc, ebd};
  updateTimeStamp();
  return MeshResult::Ok;
}

MeshResult Tessel::collapseEdgeById(EdgeId e, CollapseEdgeInfo& info, bool checkTopology) {
  if (!_edgeRefs->isValid(e.id)) return kInvalidElement;
  const EdgeRecord& r = _edges[e];
  // The collapse reads both ends' lists and both faces' corners first; their
  // loads can start before the kept end is chosen.
  _vertexEdges->prefetchKey(r.e1.v.id);
  _vertexEdges->prefetchKey(r.e2.v.id);
  for (FaceId f : {r.e1.f, r.e2.f})
    if (f.isValid()) {
      detail::hintAddress(&_faceCorners[f]);
      detail::hintAddress(&(*_faceRefs)[f.id]);
      detail::hintAddress(_validFaces->data() + size_t(f.id) / FaceBitSet::bits_per_block);
    }
  for (VertId end : {r.e1.v, r.e2.v}) detail::hintAddress(_validVerts->data() + size_t(end.id) / VertBitSet::bits_per_block);
  const bool keepFirst = (*_vertexRefs)[r.e1.v.id] >= (*_vertexRefs)[r.e2.v.id];
  return keepFirst ? collapseEdge(r.e1.v, r.e2.v, info, checkTopology)
                   : collapseEdge(r.e2.v, r.e1.v, info, checkTopology);
}

MeshResult Tessel::collapseHalfEdge(HEdgeId h, CollapseEdgeInfo& info, bool checkTopology) {
  if (h.id < 0 || !_edgeRefs->isAllocated(h.id >> 1)) return kInvalidElement;
  return collapseEdge(HEOrg(h), HEDest(h), info, checkTopology);
}

MeshResult Tessel::CollapseEdge(VertId keep, VertId remove, CollapseEdgeInfo& info) {
  return collapseEdge(keep, remove, info, true);
}
MeshResult Tessel::CollapseEdge(EdgeId e, CollapseEdgeInfo& info) { return collapseEdgeById(e, info, true); }
MeshResult Tessel::CollapseEdge(HEdgeId h, CollapseEdgeInfo& info) { return collapseHalfEdge(h, info, true); }
MeshResult Tessel::CollapseEdgeUnsafe(VertId keep, VertId remove, CollapseEdgeInfo& info) {
  return collapseEdge(keep, remove, info, false);
}
MeshResult Tessel::CollapseEdgeUnsafe(EdgeId e, CollapseEdgeInfo& info) { return collapseEdgeById(e, info, false); }
MeshResult Tessel::CollapseEdgeUnsafe(HEdgeId h, CollapseEdgeInfo& info) { return collapseHalfEdge(h, info, false); }

// ---- Edges without faces ------------------------------------------------------

EdgeId Tessel::AppendEdge(VertId a, VertId b) {
  if (a == b || !_vertexRefs->isAllocated(a.id) || !_vertexRefs->isAllocated(b.id)) return EdgeId();
  if (Valid(a) && Valid(b) && findEdge(a, b).isValid()) return EdgeId();
  return addEdge(a, b, FaceId(), FaceId());
}

bool Tessel::ChangeEdgeVertex(EdgeId e, VertId oldV, VertId newV, bool freeOld) {
  if (!_edgeRefs->inRange(e.id) || (*_edgeRefs)[e.id] != 0) return false;
  EdgeRecord& r = _edges[e];
  if (r.e1.v != oldV && r.e2.v != oldV) return false;
  if (r.e1.v == newV || r.e2.v == newV) return false;
  if (!_vertexRefs->isAllocated(newV.id)) return false;
  WOLD_EXPECT_LINK(_vertexEdges->remove(oldV.id, e.id), "_vertexEdges->remove(oldV, eid)",
             "해당 정점에서 이미 엣지가 제거되어 있습니다.");
  WOLD_EXPECT_LINK(_vertexEdges->add(newV.id, e.id), "_vertexEdges->add(newV, eid)",
             "해당 정점에 엣지를 추가하는데 실패했습니다.");
  _vertexRefs->DecreaseOrThrow(oldV.id, 1, freeOld);
  if ((*_vertexRefs)[oldV.id] < 0 && size_t(oldV.id) < _validVerts->size()) _validVerts->reset(oldV);
  _vertexRefs->Increase(newV.id);
  (r.e1.v == oldV ? r.e1.v : r.e2.v) = newV;
  return true;
}

MeshResult Tessel::RemoveLoneEdge(EdgeId e, bool keepVertexCounts) {
  if (e.id < 0) return kInvalidElement;
  if (!_edgeRefs->inRange(e.id) || (*_edgeRefs)[e.id] != 0) return kNotLoneEdge;
  const EdgeRecord r = _edges[e];
  WOLD_REQUIRE_LINK(_vertexEdges->remove(r.e1.v.id, e.id), "_vertexEdges->remove(_edges[eid].e1.v, eid)");
  WOLD_REQUIRE_LINK(_vertexEdges->remove(r.e2.v.id, e.id), "_vertexEdges->remove(_edges[eid].e2.v, eid)");
  dropVertexReference(r.e1.v, keepVertexCounts);
  dropVertexReference(r.e2.v, keepVertexCounts);
  _edgeRefs->Decrease(e.id);
  return MeshResult::Ok;
}

}  // namespace wold
