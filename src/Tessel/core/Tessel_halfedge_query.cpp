/*
 * Moves around the mesh by half-edges and tells where it is open. A half-edge id is twice the edge
 * id, plus 1 when it leaves the second end of the edge record, so steps are worked out from edge
 * records and face rows. HENext and HEPrev stay inside the left face; the one-ring steps combine
 * them with twin to turn about a vertex, jumping gaps through boundary edges. Boundary tests use
 * the face counts in _edgeRefs or a given face set, and two whole-mesh answers are cached until
 * the time stamp changes.
 */
#include "Tessel/core/Tessel.h"
#include "Tessel/math/WoldAssert.h"

namespace wold {

HEdgeId Tessel::HalfEdge(VertId a, VertId b) const {
  if (!Valid(a) || !Valid(b)) return HEdgeId();
  const EdgeId e = findEdge(a, b);
  return e.isValid() ? HalfEdge(e, a) : HEdgeId();
}

// Prefers a half-edge with a face on its left. If the first listed edge is open on that side, its
// twin runs into v, and the half-edge after the twin leaves v again inside the face beyond. v
// needs at least one edge, as neither v nor its list is checked.
HEdgeId Tessel::HalfEdge(VertId v) const {
  const EdgeId e(_vertexEdges->front(v.id));
  const HEdgeId h = HalfEdge(e, v);
  if (HELeft(h).isValid()) return h;
  return HENext(twin(h));
}

HEdgeId Tessel::HalfEdge(EdgeId e) const { return Valid(e) ? HEdgeId(2 * e.id) : HEdgeId(); }

HEdgeId Tessel::HalfEdge(FaceId f) const { return Valid(f) ? HalfEdge(f, 0) : HEdgeId(); }

// Slot k of the edge row holds the side from corner k to the next corner, so naming corner k as
// the origin picks the half-edge that runs along the face. Neither f nor k is checked.
HEdgeId Tessel::HalfEdge(FaceId f, int k) const { return HalfEdge(_faceEdges[f][k], _faceCorners[f][k]); }

HEdgeId Tessel::HalfEdge(FaceId f, EdgeId e) const {
  const Index<EdgeId, 3>& s = _faceEdges[f];
  for (int k = 0; k < 3; ++k)
    if (s[k] == e) return HalfEdge(f, k);
  return HEdgeId();
}

HEdgeId Tessel::HalfEdge(FaceId f, VertId v) const {
  const Index<VertId, 3>& c = _faceCorners[f];
  for (int k = 0; k < 3; ++k)
    if (c[k] == v) return HalfEdge(f, k);
  return HEdgeId();
}

// The end that v occupies decides the lowest bit: for edge 7 with ends 3 and 9, leaving 3 gives 14
// and leaving 9 gives 15. A v at neither end gives an invalid id.
HEdgeId Tessel::HalfEdge(EdgeId e, VertId v) const {
  const EdgeRecord& r = _edges[e];
  if (r.e1.v == v) return HEdgeId(2 * e.id);
  if (r.e2.v == v) return HEdgeId(2 * e.id + 1);
  return HEdgeId();
}

// The next half-edge starts where h ends, so finding that corner's slot in the left face is
// enough. With no left face there is no next.
HEdgeId Tessel::HENext(HEdgeId h) const {
  const FaceId f = HELeft(h);
  if (!f.isValid()) return HEdgeId();
  const VertId d = HEDest(h);
  const Index<VertId, 3>& c = _faceCorners[f];
  for (int k = 0; k < 3; ++k)
    if (c[k] == d) return HalfEdge(f, k);
  return HEdgeId();
}

HEdgeId Tessel::HEPrev(HEdgeId h) const {
  const FaceId f = HELeft(h);
  if (!f.isValid()) return HEdgeId();
  const VertId o = HEOrg(h);
  const Index<VertId, 3>& c = _faceCorners[f];
  // The side that ends at corner k sits one slot earlier: for an origin in slot 0 that is (0 + 2)
  // % 3 = 2.
  for (int k = 0; k < 3; ++k)
    if (c[k] == o) return HalfEdge(f, (k + 2) % 3);
  return HEdgeId();
}

namespace {

// Up to three boundary edges (exactly one face) at a vertex other than `skip`;
// a fourth makes the one-ring step give up.
struct BoundaryCandidates {
  EdgeId edges[3];
  int count = 0;
  bool tooMany = false;
};

BoundaryCandidates collectCandidates(const SmallListSet& lists, const ArrayReference& edgeRefs, VertId org,
                                     EdgeId skip) {
  BoundaryCandidates out;
  for (int e : lists.values(org.id)) {
    // A count of 1 marks a boundary edge; edges with no face or with two are passed over.
    if (EdgeId(e) == skip || edgeRefs.At(e) != 1) continue;
    // Tested before storing, so a fourth match sets the flag instead of writing past the array.
    if (out.count == 3) {
      out.tooMany = true;
      break;
    }
    out.edges[out.count++] = EdgeId(e);
  }
  return out;
}

}  // namespace

HEdgeId Tessel::HENextOneRing(HEdgeId h) const {
  const HEdgeId prev = HEPrev(h);
  // The previous half-edge of the left face runs into the origin, so its twin leaves it: one turn
  // about the vertex across that face.
  if (prev.isValid()) return twin(prev);

  const VertId org = HEOrg(h);
  const BoundaryCandidates cand = collectCandidates(*_vertexEdges, *_edgeRefs, org, edgeOf(h));
  if (cand.tooMany) return HEdgeId();
  // With a single other boundary edge there is only one gap, and that edge is its far side.
  if (cand.count == 1) return HalfEdge(cand.edges[0], org);
  auto firstCandidate = [&] { return cand.count > 0 ? HalfEdge(cand.edges[0], org) : HEdgeId(); };

  HEdgeId curr = HENext(twin(h));
  // No face on the right either, so there is no fan to turn through.
  if (!curr.isValid()) return firstCandidate();
  const int n = (*_vertexRefs)[org.id];
  for (int steps = 0;; ++steps) {
    WOLD_ASSERT(HEOrg(curr) == org);
    const HEdgeId step = HENext(twin(curr));
    if (!step.isValid()) break;
    // The origin's count bounds the walk, so a ring that never opens ends in an invalid id instead
    // of an endless loop.
    if (steps >= n) return HEdgeId();
    curr = step;
  }
  // curr is the first half-edge of h's fan: jump to the first one of another.
  for (int k = 0; k < cand.count; ++k) {
    // Skipping curr keeps the jump from landing in h's own fan. With two fans A and B and h the
    // last of A, the candidates are A's first and B's two ends; A's first is skipped, and only B's
    // first has a face on its left.
    if (cand.edges[k] == edgeOf(curr)) continue;
    const HEdgeId g = HalfEdge(cand.edges[k], org);
    if (g.isValid() && HELeft(g).isValid()) return g;
  }
  return firstCandidate();
}

// The mirror of HENextOneRing: it turns across the right face, and where that is missing it winds
// forward to the open end of h's fan before looking for another fan.
HEdgeId Tessel::HEPrevOneRing(HEdgeId h) const {
  const HEdgeId next = HENext(twin(h));
  if (next.isValid()) return next;

  const VertId org = HEOrg(h);
  const BoundaryCandidates cand = collectCandidates(*_vertexEdges, *_edgeRefs, org, edgeOf(h));
  if (cand.tooMany) return HEdgeId();
  if (cand.count == 1) return HalfEdge(cand.edges[0], org);
  auto firstCandidate = [&] { return cand.count > 0 ? HalfEdge(cand.edges[0], org) : HEdgeId(); };

  HEdgeId c = HEPrev(h);
  if (!c.isValid()) return firstCandidate();
  const int n = (*_vertexRefs)[org.id];
  HEdgeId curr;
  for (int steps = 0;; ++steps) {
    curr = twin(c);
    WOLD_ASSERT(HEOrg(curr) == org);
    const HEdgeId step = HEPrev(curr);
    if (!step.isValid()) break;
    if (steps >= n) return HEdgeId();
    c = step;
  }
  // curr is the open last half-edge of h's fan: jump to that of another.
  for (int k = 0; k < cand.count; ++k) {
    if (cand.edges[k] == edgeOf(curr)) continue;
    const HEdgeId g = HalfEdge(cand.edges[k], org);
    // A fan's last half-edge has no face on its left, the reverse of the test in HENextOneRing.
    if (g.isValid() && !HELeft(g).isValid()) return g;
  }
  return firstCandidate();
}

FaceId Tessel::HESharedFace(HEdgeId h1, HEdgeId h2) const {
  const FaceId l1 = HELeft(h1), r1 = HERight(h1), l2 = HELeft(h2), r2 = HERight(h2);
  // The order settles which face wins when both are shared: the two left faces are compared first.
  // Validity is tested too, or two open sides would count as a common face.
  const FaceId pairs[4][2] = {{l1, l2}, {r1, l2}, {l1, r2}, {r1, r2}};
  for (const auto& p : pairs)
    if (p[0].isValid() && p[0] == p[1]) return p[0];
  return FaceId();
}

// The result is taken from f1's sides, with f2 across it, so swapping the arguments gives the
// opposite half-edge.
HEdgeId Tessel::HESharedEdge(FaceId f1, FaceId f2) const {
  for (HEdgeId h : HETriangleEdges(f1))
    if (h.isValid() && HERight(h) == f2) return h;
  return HEdgeId();
}

// Starts at h's origin rather than at corner 0: in a face (4, 7, 9), the half-edge from 7 to 9
// gives (7, 9, 4). h needs a left face.
Index<VertId, 3> Tessel::HELeftFace(HEdgeId h) const { return {HEOrg(h), HEDest(h), HEDest(HENext(h))}; }

Triangle3d Tessel::HELeftTriangle3D(HEdgeId h) const {
  const Index<VertId, 3> t = HELeftFace(h);
  return {_vertices[t[0]], _vertices[t[1]], _vertices[t[2]]};
}

void Tessel::HELeftTriangleVert(HEdgeId h, VertId& a, VertId& b, VertId& c) const {
  const Index<VertId, 3> t = HELeftFace(h);
  a = t[0];
  b = t[1];
  c = t[2];
}

void Tessel::HELeftTriangleEdge(HEdgeId h, EdgeId& a, EdgeId& b, EdgeId& c) const {
  const HEdgeId n = HENext(h);
  a = edgeOf(h);
  b = edgeOf(n);
  c = edgeOf(HENext(n));
}

Index<HEdgeId, 3> Tessel::HETriangleEdges(FaceId f) const {
  // Only negative ids are caught here; another id must name an existing face row.
  if (f.id < 0) return {};
  return {HalfEdge(f, 0), HalfEdge(f, 1), HalfEdge(f, 2)};
}

Index<HEdgeId, 3> Tessel::HELeftTriangleEdges(HEdgeId h) const { return {h, HENext(h), HEPrev(h)}; }

// ---- Validity and boundary tests ------------------------------------------------

bool Tessel::IsBoundary(EdgeId e) const { return Valid(e) && (*_edgeRefs)[e.id] == 1; }

bool Tessel::IsBoundary(HEdgeId h) const { return Valid(h) && _edgeRefs->At(h.id >> 1) == 1; }

bool Tessel::IsBoundary(VertId v) const {
  if (!Valid(v)) return false;
  for (int e : _vertexEdges->values(v.id))
    if (_edgeRefs->At(e) == 1) return true;
  return false;
}

bool Tessel::IsBoundary(FaceId f) const {
  if (!Valid(f)) return false;
  for (EdgeId e : _faceEdges[f])
    if (_edgeRefs->At(e.id) == 1) return true;
  return false;
}

bool Tessel::IsBoundary(EdgeId e, const FaceBitSet& set) const {
  if (!Valid(e)) return false;
  const EdgeRecord& r = _edges[e];
  // The edge borders the set when exactly one of its faces is in it; both in or both out does not
  // count.
  return set.test(r.e1.f) != set.test(r.e2.f);
}

bool Tessel::IsBoundary(HEdgeId h, const FaceBitSet& set) const { return Valid(h) && IsBoundary(edgeOf(h), set); }

bool Tessel::IsBoundary(VertId v, const FaceBitSet& set) const {
  if (!Valid(v)) return false;
  for (int e : _vertexEdges->values(v.id))
    if (IsBoundary(EdgeId(e), set)) return true;
  return false;
}

bool Tessel::IsBoundary(FaceId f, const FaceBitSet& set) const {
  if (!Valid(f)) return false;
  int inside = 0;
  for (HEdgeId h : HETriangleEdges(f))
    if (h.isValid() && set.test(HERight(h))) ++inside;
  // One neighbour outside the set is enough, and f's own membership is not asked.
  return inside < 3;
}

bool Tessel::IsCompact() const noexcept { return _vertexRefs->freeCount() == 0 && _faceRefs->freeCount() == 0; }

// A zero count means an edge without a face or a vertex without an edge. Negative counts do not
// fail the test.
bool Tessel::ValidMesh() const noexcept {
  for (int c : _edgeRefs->counts())
    if (c == 0) return false;
  for (int c : _vertexRefs->counts())
    if (c == 0) return false;
  return true;
}

bool Tessel::IsClosed() {
  if (_closedStamp.is(_timeStamp)) return _closed;
  const std::lock_guard<std::mutex> hold(_cacheLocks.closed);
  // Another thread may have finished the scan while this one waited for the lock.
  if (_closedStamp.is(_timeStamp)) return _closed;
  bool closed = true;
  // Only a count of 1 opens the mesh, so an edge without faces does not.
  for (int c : _edgeRefs->counts())
    if (c == 1) {
      closed = false;
      break;
    }
  _closed = closed;
  _closedStamp.store(_timeStamp);
  return closed;
}

// The stamp is stored after the value, so a current stamp implies it.
double Tessel::GetMeanEdgeLength() const {
  if (_meanEdgeStamp.is(_timeStamp)) return _meanEdgeLength;
  const std::lock_guard<std::mutex> hold(_cacheLocks.meanEdge);
  if (_meanEdgeStamp.is(_timeStamp)) return _meanEdgeLength;
  const size_t edges = ValidEdgeCount();
  double sum = 0;
  if (edges > 0)
    for (EdgeId e : EdgeIndicesIter()) sum += GetEdgeLength(e);
  // A mesh without edges yields 0 rather than a division by zero.
  _meanEdgeLength = edges > 0 ? sum / double(edges) : 0.0;
  _meanEdgeStamp.store(_timeStamp);
  return _meanEdgeLength;
}

}  // namespace wold
