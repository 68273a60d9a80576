#include "Tessel/remesh/MeshSubdivider.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <vector>

#include "Tessel/core/EdgeRecord.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/ManifoldBuild.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"

namespace wold {

namespace {

using Faces = std::vector<Index<VertId, 3>>;
using Points = std::vector<Vector3d>;

uint64_t edgeKey(int a, int b) {
  const auto lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
  return (uint64_t(lo) << 32) | hi;
}

// Room for as many elements again, as a built mesh keeps for its edits; the
// last step's arrays become the mesh's.
template <class T>
std::vector<T> roomyVector(size_t n) {
  std::vector<T> v;
  detail::reserveFresh(v, n, detail::withEditRoom(n));
  v.resize(n);
  return v;
}

// Fixed chunks of [0, n), counted side by side (count(first, end)); entry c
// of the answer is the sum of the counts of the chunks before chunk c, so
// that each chunk can number its own elements after theirs.
constexpr size_t kChunk = size_t(1) << 14;

template <class Count>
std::vector<int> chunkOffsets(size_t n, const Count& count) {
  const size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<int> offsets(chunks + 1, 0);
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{},
                [&](size_t c) { offsets[c + 1] = count(c * kChunk, std::min(n, (c + 1) * kChunk)); });
  for (size_t c = 0; c < chunks; ++c) offsets[c + 1] += offsets[c];
  return offsets;
}

// The faces in increasing id with their corners numbered in order of first
// appearance; vertices on no face are left out. A vertex's number is the
// count of first appearances before its own, so the chunks of the face list
// number their vertices side by side.
void compactCopy(const Tessel& mesh, Points& points, Faces& faces) {
  const FaceBitSet& valid = mesh.GetValidFaces();
  const size_t words = valid.num_blocks();
  // Face ids by their place in the copy.
  std::vector<int> before(words + 1, 0);
  for (size_t w = 0; w < words; ++w) before[w + 1] = before[w] + std::popcount(valid.word(w));
  const size_t faceCount = size_t(before[words]);
  std::vector<FaceId> ids(faceCount);
  Parallel::For(size_t(0), words, Parallel::CallSimplyMaker{}, [&](size_t w) {
    int at = before[w];
    for (uint64_t bits = valid.word(w); bits != 0; bits &= bits - 1)
      ids[size_t(at++)] = FaceId(int(64 * w) + std::countr_zero(bits));
  });
  // Each vertex's first corner slot (3 * place + corner).
  const size_t raw = mesh.RawVertexCount();
  std::vector<int> firstSlot(raw);
  Parallel::For(size_t(0), raw, Parallel::CallSimplyMaker{}, [&](size_t v) { firstSlot[v] = INT_MAX; });
  Parallel::For(size_t(0), faceCount, Parallel::CallSimplyMaker{}, [&](size_t f) {
    const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(ids[f]);
    for (int k = 0; k < 3; ++k) {
      std::atomic_ref<int> slot(firstSlot[size_t(c[k].id)]);
      const int mine = int(3 * f) + k;
      int seen = slot.load(std::memory_order_relaxed);
      while (mine < seen && !slot.compare_exchange_weak(seen, mine, std::memory_order_relaxed)) {
      }
    }
  });
  const size_t slots = 3 * faceCount;
  auto isFirst = [&](size_t s) { return firstSlot[size_t(mesh.GetFaceVertsUnsafe(ids[s / 3])[int(s % 3)].id)] == int(s); };
  const std::vector<int> offsets = chunkOffsets(slots, [&](size_t first, size_t end) {
    int n = 0;
    for (size_t s = first; s < end; ++s) n += isFirst(s);
    return n;
  });
  points = roomyVector<Vector3d>(size_t(offsets.back()));
  std::vector<int> index(raw);
  Parallel::For(size_t(0), offsets.size() - 1, Parallel::CallSimplyMaker{}, [&](size_t c) {
    int next = offsets[c];
    for (size_t s = c * kChunk; s < std::min(slots, (c + 1) * kChunk); ++s)
      if (isFirst(s)) {
        const VertId v = mesh.GetFaceVertsUnsafe(ids[s / 3])[int(s % 3)];
        index[size_t(v.id)] = next;
        points[size_t(next++)] = mesh.GetVertexUnsafe(v);
      }
  });
  faces = roomyVector<Index<VertId, 3>>(faceCount);
  Parallel::For(size_t(0), faceCount, Parallel::CallSimplyMaker{}, [&](size_t f) {
    const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(ids[f]);
    for (int k = 0; k < 3; ++k) faces[f][k] = VertId(index[size_t(c[k].id)]);
  });
}

// Splits every face into four at the edge points first + faceEdges[f][k].
template <class FaceEdges>
Faces splitFaces(const Faces& faces, int first, const FaceEdges& faceEdges) {
  Faces next = roomyVector<Index<VertId, 3>>(4 * faces.size());
  Parallel::For(size_t(0), faces.size(), Parallel::CallSimplyMaker{}, [&](size_t f) {
    const VertId a = faces[f][0], b = faces[f][1], c = faces[f][2];
    const VertId ab(first + faceEdges(f, 0)), bc(first + faceEdges(f, 1)), ca(first + faceEdges(f, 2));
    next[4 * f] = {a, ab, ca};
    next[4 * f + 1] = {ab, b, bc};
    next[4 * f + 2] = {ca, bc, c};
    next[4 * f + 3] = {ab, bc, ca};
  });
  return next;
}

// ---- Edges by bulk build ----------------------------------------------------
// The mesh's own bulk build pairs the face slots without hashing and numbers
// the edges by first use (faces in order, slots ab, bc, ca), which is the
// order in which the edge points are appended. It refuses an edge of three
// or more faces; those lists take the hash table below.

int slotOf(const detail::ManifoldBuild& t, size_t f, int e) {
  const Index<EdgeId, 3>& slots = t.faceEdges[f];
  return slots[0].id == e ? 0 : slots[1].id == e ? 1 : 2;
}

int oppositeCorner(const Faces& faces, const detail::ManifoldBuild& t, FaceId f, int e) {
  return faces[size_t(f.id)][(slotOf(t, size_t(f.id), e) + 2) % 3].id;
}

Faces splitByBuild(const Faces& faces, const detail::ManifoldBuild& t, int first) {
  return splitFaces(faces, first, [&](size_t f, int k) { return t.faceEdges[f][k].id; });
}

// The positions of one step: the n old vertices, then one point per edge.
using PointStep = void (*)(Points& next, const Points& points, const Faces& faces, detail::ManifoldBuild& t);

void quadPoints(Points& next, const Points& points, const Faces&, detail::ManifoldBuild& t) {
  const size_t n = points.size();
  Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{}, [&](size_t v) { next[v] = points[v]; });
  Parallel::For(size_t(0), t.edges.size(), Parallel::CallSimplyMaker{}, [&](size_t e) {
    const EdgeRecord& r = t.edges[e];
    next[n + e] = 0.5 * (points[size_t(r.e1.v.id)] + points[size_t(r.e2.v.id)]);
  });
}

void loopPoints(Points& next, const Points& points, const Faces& faces, detail::ManifoldBuild& t) {
  const size_t n = points.size();
  // Each vertex sums its neighbours in increasing edge number, the order in
  // which a walk over the numbered edges adds them.
  Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{}, [&](size_t v) {
    int* first = t.listValues.data() + t.listOffsets[v];
    int* last = t.listValues.data() + t.listOffsets[v + 1];
    std::sort(first, last);
    Vector3d ringSum, boundarySum;
    int boundaryCount = 0;
    for (const int* e = first; e != last; ++e) {
      const EdgeRecord& r = t.edges[size_t(*e)];
      const Vector3d& q = points[size_t(r.e1.v.id == int(v) ? r.e2.v.id : r.e1.v.id)];
      ringSum += q;
      if (t.edgeCounts[size_t(*e)] == 1) {
        ++boundaryCount;
        boundarySum += q;
      }
    }
    const Vector3d& p = points[v];
    if (boundaryCount > 0) {
      next[v] = boundaryCount == 2 ? 0.75 * p + 0.125 * boundarySum : p;
      return;
    }
    const int k = int(last - first);
    if (k <= 2) {
      next[v] = p;
      return;
    }
    const double beta = k == 3 ? 3.0 / 16.0 : 3.0 / (8.0 * double(k));
    next[v] = (1.0 - double(k) * beta) * p + beta * ringSum;
  });
  // Edge points from the moved corners.
  Parallel::For(size_t(0), t.edges.size(), Parallel::CallSimplyMaker{}, [&](size_t e) {
    const EdgeRecord& r = t.edges[e];
    const Vector3d& a = next[size_t(r.e1.v.id)];
    const Vector3d& b = next[size_t(r.e2.v.id)];
    if (t.edgeCounts[e] == 1) {
      next[n + e] = 0.5 * (a + b);
      return;
    }
    Vector3d q = 0.375 * (a + b);
    q += 0.125 * next[size_t(oppositeCorner(faces, t, r.e1.f, int(e)))];
    q += 0.125 * next[size_t(oppositeCorner(faces, t, r.e2.f, int(e)))];
    next[n + e] = q;
  });
}

// ---- The refined mesh's bulk build, known from the coarse one ---------------
// Face f's children 4f .. 4f + 3 hold twelve slots, 12f + 3j + i for slot i
// of child j. Parent slot k (corner k to corner k + 1, edge point m) leaves
// two halves: corner k to m in child k, m to corner k + 1 in child k + 1.
// The three inner edges run from edge point j to edge point j + 2 in child
// j, their twins in child 3. Slots are met in this order, and a half is
// first used in the first face of its parent edge (its first side's face):

enum class Part { From, To, Inner };
struct Role {
  Part part;
  int k;  // parent slot, or inner edge
};
constexpr Role kFirstUses[9] = {
    {Part::From, 0}, {Part::Inner, 0}, {Part::To, 2},    // child 0: a-ab, ab-ca, ca-a
    {Part::To, 0},   {Part::From, 1},  {Part::Inner, 1},  // child 1: ab-b, b-bc, bc-ab
    {Part::Inner, 2}, {Part::To, 1},   {Part::From, 2},   // child 2: ca-bc, bc-c, c-ca
};
// The role of every one of the twelve slots: the above, then child 3's
// ab-bc, bc-ca, ca-ab.
constexpr Role kSlots[12] = {
    {Part::From, 0},  {Part::Inner, 0}, {Part::To, 2},   {Part::To, 0},    {Part::From, 1},  {Part::Inner, 1},
    {Part::Inner, 2}, {Part::To, 1},    {Part::From, 2}, {Part::Inner, 1}, {Part::Inner, 2}, {Part::Inner, 0},
};

// False when two faces share two edges (the same three corners): their
// children would put four faces on one edge.
bool refinable(const detail::ManifoldBuild& t) {
  std::atomic<bool> ok{true};
  Parallel::For(size_t(0), t.faceEdges.size(), Parallel::CallSimplyMaker{}, [&](size_t f) {
    const Index<EdgeId, 3>& mine = t.faceEdges[f];
    for (int k = 0; k < 3; ++k) {
      const EdgeRecord& r = t.edges[size_t(mine[k].id)];
      const FaceId g = r.e1.f.id == int(f) ? r.e2.f : r.e1.f;
      if (!g.isValid()) continue;
      for (const EdgeId e : t.faceEdges[size_t(g.id)])
        if (e == mine[(k + 1) % 3] || e == mine[(k + 2) % 3]) ok.store(false, std::memory_order_relaxed);
    }
  });
  return ok.load();
}

// out[v + 1] = counts[0] + ... + counts[v], out[0] = 0.
template <class Count>
void runningOffsets(size_t n, const Count& count, detail::ScratchVector<int>& out) {
  out = detail::scratchVector<int>(n + 1);
  const std::vector<int> base = chunkOffsets(n, [&](size_t first, size_t end) {
    int sum = 0;
    for (size_t v = first; v < end; ++v) sum += count(v);
    return sum;
  });
  out[0] = 0;
  Parallel::For(size_t(0), base.size() - 1, Parallel::CallSimplyMaker{}, [&](size_t c) {
    int sum = base[c];
    for (size_t v = c * kChunk; v < std::min(n, (c + 1) * kChunk); ++v) out[v + 1] = sum += count(v);
  });
}

// What the bulk build of the four-way split of `faces` (edge points numbered
// n + parent edge) makes, without pairing a slot; false, leaving `out`
// unspecified, when the split would not be manifold.
bool refinedBuild(const Faces& faces, const detail::ManifoldBuild& t, size_t n, detail::ManifoldBuild& out) {
  if (!refinable(t)) return false;
  const size_t faceCount = faces.size(), edgeCount = t.edges.size();
  const size_t childEdges = 2 * edgeCount + 3 * faceCount, childVerts = n + edgeCount;
  auto firstIn = [&](size_t f, int k) { return t.edges[size_t(t.faceEdges[f][k].id)].e1.f.id == int(f); };
  // The child of parent edge e at its first side's end is 2e, at the other 2e + 1.
  detail::ScratchVector<int> halves = detail::scratchVector<int>(2 * edgeCount);
  detail::ScratchVector<int> inner = detail::scratchVector<int>(3 * faceCount);
  // The room the bulk build keeps: its guess of half the slots and an eighth.
  const size_t guess = 6 * faceCount;
  const size_t edgeRoom = std::max(detail::withEditRoom(guess + guess / 8), detail::withEditRoom(childEdges));
  detail::reserveFresh(out.edges, childEdges, edgeRoom);
  detail::reserveFresh(out.edgeCounts, childEdges, edgeRoom);
  detail::reserveFresh(out.faceEdges, 4 * faceCount, detail::withEditRoom(4 * faceCount));
  detail::reserveFresh(out.vertexCounts, childVerts, detail::withEditRoom(childVerts));
  out.edges.resize(childEdges);
  out.edgeCounts.resize(childEdges);
  out.faceEdges.resize(4 * faceCount);
  out.vertexCounts.resize(childVerts);

  // The edges first used in each chunk of faces are numbered after those of
  // the chunks before.
  const std::vector<int> base = chunkOffsets(faceCount, [&](size_t first, size_t end) {
    int count = 0;
    for (size_t f = first; f < end; ++f) count += 3 + 2 * (firstIn(f, 0) + firstIn(f, 1) + firstIn(f, 2));
    return count;
  });
  // The child face of g that holds the half touching u of g's slot on e.
  auto twinFace = [&](FaceId g, int e, VertId u) {
    if (!g.isValid()) return FaceId();
    const int k = slotOf(t, size_t(g.id), e);
    return FaceId(4 * g.id + (faces[size_t(g.id)][k] == u ? k : (k + 1) % 3));
  };
  Parallel::For(size_t(0), base.size() - 1, Parallel::CallSimplyMaker{}, [&](size_t c) {
    int next = base[c];
    for (size_t f = c * kChunk; f < std::min(faceCount, (c + 1) * kChunk); ++f) {
      const Index<VertId, 3>& p = faces[f];
      const Index<EdgeId, 3>& fe = t.faceEdges[f];
      const VertId mid[3] = {VertId(int(n) + fe[0].id), VertId(int(n) + fe[1].id), VertId(int(n) + fe[2].id)};
      const int child = 4 * int(f);
      for (const Role r : kFirstUses) {
        if (r.part == Part::Inner) {
          inner[3 * f + size_t(r.k)] = next;
          out.edges[size_t(next)] = {{mid[r.k], FaceId(child + r.k)}, {mid[(r.k + 2) % 3], FaceId(child + 3)}};
          out.edgeCounts[size_t(next++)] = 2;
          continue;
        }
        if (!firstIn(f, r.k)) continue;
        const int e = fe[r.k].id;
        const EdgeRecord& parent = t.edges[size_t(e)];
        if (r.part == Part::From) {
          halves[2 * size_t(e)] = next;
          out.edges[size_t(next)] = {{p[r.k], FaceId(child + r.k)}, {mid[r.k], twinFace(parent.e2.f, e, p[r.k])}};
        } else {
          const VertId to = p[(r.k + 1) % 3];
          halves[2 * size_t(e) + 1] = next;
          out.edges[size_t(next)] = {{mid[r.k], FaceId(child + (r.k + 1) % 3)}, {to, twinFace(parent.e2.f, e, to)}};
        }
        out.edgeCounts[size_t(next++)] = t.edgeCounts[size_t(e)];
      }
    }
  });
  // The half of parent edge e that touches u.
  auto half = [&](int e, VertId u) { return halves[2 * size_t(e) + (t.edges[size_t(e)].e1.v == u ? 0 : 1)]; };
  Parallel::For(size_t(0), faceCount, Parallel::CallSimplyMaker{}, [&](size_t f) {
    const Index<VertId, 3>& p = faces[f];
    const Index<EdgeId, 3>& fe = t.faceEdges[f];
    for (int s = 0; s < 12; ++s) {
      const Role r = kSlots[s];
      const int e = r.part == Part::Inner  ? inner[3 * f + size_t(r.k)]
                    : r.part == Part::From ? half(fe[r.k].id, p[r.k])
                                           : half(fe[r.k].id, p[(r.k + 1) % 3]);
      out.faceEdges[4 * f + size_t(s / 3)][s % 3] = EdgeId(e);
    }
  });
  // An edge point has its two halves and two inner edges in each face.
  auto edgesAt = [&](size_t v) { return v < n ? t.vertexCounts[v] : 2 + 2 * t.edgeCounts[v - n]; };
  Parallel::For(size_t(0), childVerts, Parallel::CallSimplyMaker{}, [&](size_t v) { out.vertexCounts[v] = edgesAt(v); });
  runningOffsets(childVerts, edgesAt, out.listOffsets);
  out.listValues = detail::scratchVector<int>(2 * childEdges);
  // The inner edges of face f at its slot k's edge point.
  constexpr int kInnerAt[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  Parallel::For(size_t(0), childVerts, Parallel::CallSimplyMaker{}, [&](size_t v) {
    int* at = out.listValues.data() + out.listOffsets[v];
    if (v < n) {
      for (int i = t.listOffsets[v]; i < t.listOffsets[v + 1]; ++i) *at++ = half(t.listValues[size_t(i)], VertId(int(v)));
      return;
    }
    const int e = int(v - n);
    *at++ = halves[2 * size_t(e)];
    *at++ = halves[2 * size_t(e) + 1];
    const EdgeRecord& r = t.edges[size_t(e)];
    for (const FaceId g : {r.e1.f, r.e2.f}) {
      if (!g.isValid()) continue;
      const int k = slotOf(t, size_t(g.id), e);
      *at++ = inner[3 * size_t(g.id) + size_t(kInnerAt[k][0])];
      *at++ = inner[3 * size_t(g.id) + size_t(kInnerAt[k][1])];
    }
  });
  out.conflict = t.conflict;
  return true;
}

// The bulk build of the compact copy read off the mesh itself, when the copy
// is the mesh unchanged and its records are what that build left: no free
// slot, the edges numbered by first use, each from its first face's slot to
// a later face's reverse slot, and no two edges on the same two vertices.
// False otherwise (an edited mesh), leaving `out` unspecified.
bool buildOfFreshMesh(const Tessel& mesh, const Faces& faces, size_t vertexCount, detail::ManifoldBuild& out) {
  const size_t faceCount = faces.size(), edgeCount = mesh.RawEdgeCount();
  if (mesh.RawFaceCount() != faceCount || mesh.RawVertexCount() != vertexCount ||
      mesh.ValidEdgeCount() != edgeCount || mesh.EdgeRefCounts().freeCount() != 0)
    return false;
  const std::vector<Index<VertId, 3>>& corners = mesh.FaceRecords().vec_;
  const std::vector<EdgeRecord>& edges = mesh.EdgeRecords().vec_;
  const std::vector<Index<EdgeId, 3>>& faceEdges = mesh.FaceEdgeRecords().vec_;
  const SmallListSet& lists = mesh.VertexEdgeLists();
  if (corners.size() < faceCount || faceEdges.size() < faceCount || edges.size() < edgeCount) return false;
  std::atomic<bool> fresh{true};
  auto refuse = [&] { fresh.store(false, std::memory_order_relaxed); };
  Parallel::For(size_t(0), faceCount, Parallel::CallSimplyMaker{}, [&](size_t f) {
    if (!(corners[f] == faces[f])) refuse();
  });
  if (!fresh.load()) return false;
  // The slot of e in face f, -1 when it has none.
  auto slotIn = [&](FaceId f, int e) {
    if (!f.isValid() || size_t(f.id) >= faceCount) return -1;
    const Index<EdgeId, 3>& slots = faceEdges[size_t(f.id)];
    return slots[0].id == e ? 0 : slots[1].id == e ? 1 : slots[2].id == e ? 2 : -1;
  };
  auto firstSlot = [&](size_t e) { return 3 * edges[e].e1.f.id + slotIn(edges[e].e1.f, int(e)); };
  Parallel::For(size_t(0), edgeCount, Parallel::CallSimplyMaker{}, [&](size_t e) {
    const EdgeRecord& r = edges[e];
    const int k = slotIn(r.e1.f, int(e));
    if (k < 0 || faces[size_t(r.e1.f.id)][k] != r.e1.v || faces[size_t(r.e1.f.id)][(k + 1) % 3] != r.e2.v) return refuse();
    if (e + 1 < edgeCount && !(firstSlot(e) < firstSlot(e + 1))) return refuse();
    if (!r.e2.f.isValid()) return;
    const int j = slotIn(r.e2.f, int(e));
    if (r.e2.f.id <= r.e1.f.id || j < 0 || faces[size_t(r.e2.f.id)][j] != r.e2.v) refuse();
  });
  if (!fresh.load()) return false;
  // Every vertex's neighbours once: both edges hold v, so the xor of an
  // edge's ends tells its other end.
  Parallel::For(size_t(0), vertexCount, Parallel::CallSimplyMaker{}, [&](size_t v) {
    const SmallListSet::ValueRange list = lists.values(int(v));
    for (auto a = list.begin(); a != list.end(); ++a)
      for (auto b = list.begin(); b != a; ++b) {
        const EdgeRecord& ra = edges[size_t(*a)];
        const EdgeRecord& rb = edges[size_t(*b)];
        if ((ra.e1.v.id ^ ra.e2.v.id) == (rb.e1.v.id ^ rb.e2.v.id)) return refuse();
      }
  });
  if (!fresh.load()) return false;

  out.edges.assign(edges.begin(), edges.begin() + std::ptrdiff_t(edgeCount));
  out.edgeCounts.resize(edgeCount);
  Parallel::For(size_t(0), edgeCount, Parallel::CallSimplyMaker{},
                [&](size_t e) { out.edgeCounts[e] = edges[e].e2.f.isValid() ? 2 : 1; });
  out.faceEdges.assign(faceEdges.begin(), faceEdges.begin() + std::ptrdiff_t(faceCount));
  out.vertexCounts.resize(vertexCount);
  Parallel::For(size_t(0), vertexCount, Parallel::CallSimplyMaker{},
                [&](size_t v) { out.vertexCounts[v] = int(lists.count(int(v))); });
  runningOffsets(vertexCount, [&](size_t v) { return out.vertexCounts[v]; }, out.listOffsets);
  out.listValues = detail::scratchVector<int>(2 * edgeCount);
  Parallel::For(size_t(0), vertexCount, Parallel::CallSimplyMaker{}, [&](size_t v) {
    const SmallListSet::ValueRange list = lists.values(int(v));
    std::copy(list.begin(), list.end(), out.listValues.begin() + out.listOffsets[v]);
  });
  out.conflict = false;
  return true;
}

// The compact copy, `iterations` steps on it, and the rebuild, which takes
// the arrays over. While the faces' bulk build is known, each step derives
// the next one; otherwise `generalStep` finds the edges itself.
void rebuildAfterSteps(Tessel& mesh, int iterations, PointStep pointStep, void (*generalStep)(Points&, Faces&)) {
  Points points;
  Faces faces;
  compactCopy(mesh, points, faces);
  if (faces.empty()) {
    mesh.ClearMesh();
    return;
  }
  detail::ManifoldBuild t;
  bool known = buildOfFreshMesh(mesh, faces, points.size(), t) || detail::buildManifold(faces, points.size(), t);
  for (int i = 0; i < iterations; ++i) {
    if (!known) {
      generalStep(points, faces);
      continue;
    }
    const size_t n = points.size();
    Points next = roomyVector<Vector3d>(n + t.edges.size());
    pointStep(next, points, faces, t);
    detail::ManifoldBuild child;
    Faces split;
    Parallel::Together([&] { known = refinedBuild(faces, t, n, child); },
                       [&] { split = splitByBuild(faces, t, int(n)); });
    faces = std::move(split);
    points = std::move(next);
    t = std::move(child);
  }
  if (known)
    mesh.AdoptBuiltMesh(std::move(points), std::move(faces), std::move(t));
  else
    mesh.BuildMesh(std::move(points), std::move(faces));
}

// ---- Edges by hash table ----------------------------------------------------
// One record per edge of the face list, numbered in order of first meeting
// (faces in order, edges ab, bc, ca), which is also the order in which the
// edge points are appended.
struct EdgeRecord3 {
  int a = -1, b = -1;
  int faces = 0;
  int opposite1 = -1;  // third corner of the first face on the edge
  int opposite2 = -1;  // third corner of the last later face
};

struct EdgeTable {
  std::vector<EdgeRecord3> edges;
  std::vector<Vector3i> faceEdges;  // per face the edge numbers of ab, bc, ca
};

EdgeTable buildEdges(const Faces& faces) {
  EdgeTable t;
  HashMap<uint64_t, int> number;
  number.reserve(faces.size() * 2);
  t.edges.reserve(faces.size() * 2);
  t.faceEdges.resize(faces.size());
  for (size_t f = 0; f < faces.size(); ++f) {
    const int c[3] = {faces[f][0].id, faces[f][1].id, faces[f][2].id};
    for (int k = 0; k < 3; ++k) {
      const int a = c[k], b = c[(k + 1) % 3];
      auto [it, inserted] = number.try_emplace(edgeKey(a, b), int(t.edges.size()));
      if (inserted) t.edges.push_back({a, b});
      EdgeRecord3& e = t.edges[size_t(it->second)];
      if (++e.faces == 1)
        e.opposite1 = c[(k + 2) % 3];
      else
        e.opposite2 = c[(k + 2) % 3];
      (&t.faceEdges[f].x)[k] = it->second;
    }
  }
  return t;
}

// Appends one point per edge (edgePoint(edge record)) and splits every face
// into four.
template <class EdgePoint>
void splitFourWays(Points& points, Faces& faces, const EdgeTable& t, const EdgePoint& edgePoint) {
  const int first = int(points.size());
  points.resize(points.size() + t.edges.size());
  Parallel::For(size_t(0), t.edges.size(), Parallel::CallSimplyMaker{},
                [&](size_t e) { points[size_t(first) + e] = edgePoint(t.edges[e]); });
  faces = splitFaces(faces, first, [&](size_t f, int k) { return (&t.faceEdges[f].x)[k]; });
}

void quadStepByHash(Points& points, Faces& faces) {
  const EdgeTable t = buildEdges(faces);
  splitFourWays(points, faces, t, [&](const EdgeRecord3& e) { return 0.5 * (points[size_t(e.a)] + points[size_t(e.b)]); });
}

void loopStepByHash(Points& points, Faces& faces) {
  const EdgeTable t = buildEdges(faces);
  const size_t n = points.size();
  // Per vertex: its distinct neighbours and those across one-face edges.
  std::vector<int> valence(n, 0), boundaryCount(n, 0);
  std::vector<Vector3d> ringSum(n), boundarySum(n);
  for (const EdgeRecord3& e : t.edges) {
    const auto a = size_t(e.a), b = size_t(e.b);
    ++valence[a];
    ++valence[b];
    ringSum[a] += points[b];
    ringSum[b] += points[a];
    if (e.faces == 1) {
      ++boundaryCount[a];
      ++boundaryCount[b];
      boundarySum[a] += points[b];
      boundarySum[b] += points[a];
    }
  }
  Points moved(n);
  Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{}, [&](size_t v) {
    const Vector3d& p = points[v];
    if (boundaryCount[v] > 0) {
      moved[v] = boundaryCount[v] == 2 ? 0.75 * p + 0.125 * boundarySum[v] : p;
      return;
    }
    const int k = valence[v];
    if (k <= 2) {
      moved[v] = p;
      return;
    }
    const double beta = k == 3 ? 3.0 / 16.0 : 3.0 / (8.0 * double(k));
    moved[v] = (1.0 - double(k) * beta) * p + beta * ringSum[v];
  });
  points = std::move(moved);

  splitFourWays(points, faces, t, [&](const EdgeRecord3& e) {
    if (e.faces == 1) return 0.5 * (points[size_t(e.a)] + points[size_t(e.b)]);
    Vector3d q = 0.375 * (points[size_t(e.a)] + points[size_t(e.b)]);
    if (e.opposite1 >= 0) q += 0.125 * points[size_t(e.opposite1)];
    if (e.opposite2 >= 0) q += 0.125 * points[size_t(e.opposite2)];
    return q;
  });
}


// Whether `iterations` splits of `faces` faces into `factor` each stay within
// 32-bit ids; vertices never outnumber the faces by more than the corners.
bool fitsIdRange(size_t faces, int iterations, size_t factor) {
  double count = double(faces);
  for (int i = 0; i < iterations; ++i) count *= double(factor);
  return 3.0 * count <= double(INT_MAX);
}

}  // namespace

MeshSubdivider::~MeshSubdivider() = default;

std::unique_ptr<MeshOperatorStatus> MeshSubdivider::UpdateMesh(ProgressFn) {
  if (auto refused = refuseNonFinite(*mesh_, "MeshSubdivider")) return refused;
  const size_t factor = type_ == Barycentric ? 3 : 4;
  if (type_ == Quad || type_ == Loop || type_ == Barycentric)
    if (!fitsIdRange(mesh_->GetValidFaces().count(), iterations_, factor))
      return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidParameter);
  switch (type_) {
    case Quad: return SubdivideQuad();
    case Loop: return SubdivideLoop();
    case Barycentric: return SubdivideBarycentric();
    default: return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::NotImplemented);
  }
}

std::unique_ptr<MeshOperatorStatus> MeshSubdivider::SubdivideQuad() {
  rebuildAfterSteps(*mesh_, iterations_, quadPoints, quadStepByHash);
  return std::make_unique<MeshOperatorStatus>(0);
}

std::unique_ptr<MeshOperatorStatus> MeshSubdivider::SubdivideLoop() {
  rebuildAfterSteps(*mesh_, iterations_, loopPoints, loopStepByHash);
  return std::make_unique<MeshOperatorStatus>(0);
}

std::unique_ptr<MeshOperatorStatus> MeshSubdivider::SubdivideBarycentric() {
  for (int i = 0; i < iterations_; ++i) {
    const FaceBitSet faces = mesh_->GetValidFaces();
    for (FaceId f : faces) mesh_->DivideFace(f, mesh_->GetFaceCenter(f));
  }
  return std::make_unique<MeshOperatorStatus>(0);
}

}  // namespace wold
