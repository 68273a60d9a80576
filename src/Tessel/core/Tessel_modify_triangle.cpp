/*
 * Edits the mesh one face or vertex at a time, keeping face corners, face edge slots, edge records
 * and vertex edge lists in step, with reference counts telling which slots are in use. Slot k of a
 * face is the edge from corner k to corner (k + 1) % 3. The bulk removals and RemoveVertex come
 * down to RemoveFace. AppendFace and RemoveFace test everything first, so a refused call leaves
 * the mesh as it was.
 */
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Tessel/core/EditChecks.h"
#include "Tessel/core/MeshBaseSelection.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"

namespace wold {

using detail::namesFace;

namespace {

constexpr MeshResult kInvalidFace{2};
constexpr MeshResult kBowtie{30};

// Counts removals in [0] and failures in [1]; a failure is logged and the loop goes on, so {5, 5}
// ends as {1, 1}. The bowtie test sees the mesh as earlier removals left it, so the order of the
// faces can change the outcome.
template <class Faces>
Index<int, 2> removeEach(Tessel& mesh, const Faces& faces, bool checkBowtie) {
  Index<int, 2> counts{};
  for (FaceId f : faces) {
    const MeshResult r = mesh.RemoveFace(f, checkBowtie, false, false);
    if (r == MeshResult::Ok) {
      ++counts[0];
    } else {
      ++counts[1];
      logError("RemoveFaces failed for FaceId {0} with error code {1}", f, toInt(r));
    }
  }
  return counts;
}

}  // namespace

// Refuses a repeated corner, an unallocated vertex and a side whose half-edge already has a face.
// The last rule keeps neighbours wound alike: beside (0, 1, 2), the face (1, 0, 3) fits because it
// runs the shared edge as 1->0, while (0, 1, 3) is turned down.
FaceId Tessel::AppendFace(VertId a, VertId b, VertId c) {
  if (a == b || b == c || c == a) return FaceId();
  for (VertId v : {a, b, c})
    if (!_vertexRefs->isAllocated(v.id)) return FaceId();
  const VertId corners[3] = {a, b, c};
  EdgeId existing[3];
  for (int k = 0; k < 3; ++k) {
    const HEdgeId h = findHalfEdge(corners[k], corners[(k + 1) % 3]);
    if (h.isValid() && HELeft(h).isValid()) return FaceId();
    existing[k] = h.isValid() ? edgeOf(h) : EdgeId();
  }

  const FaceId f = allocateFace();
  _faceCorners.setGrowing(f, {a, b, c});
  for (int k = 0; k < 3; ++k) addTriangleEdge(f, corners[k], corners[(k + 1) % 3], k, existing[k]);
  _validVerts->setGrowing(c, true);
  _validVerts->setGrowing(b, true);
  _validVerts->setGrowing(a, true);
  updateTimeStamp();
  return f;
}

FaceId Tessel::AppendFace(HEdgeId h1, HEdgeId h2, HEdgeId h3) {
  // Two half-edges share an edge: ids 6 and 7 both shift down to edge 3.
  for (HEdgeId h : {h1, h2, h3})
    if (h.id < 0 || !_edgeRefs->isAllocated(h.id >> 1)) return FaceId();
  return AppendFace(HEOrg(h1), HEOrg(h2), HEOrg(h3));
}

MeshResult Tessel::RemoveFace(FaceId f, bool checkBowtie, bool keepVertexCounts, bool keepEdgeCounts) {
  if (!_faceRefs->isValid(f.id)) return kInvalidFace;
  const Index<VertId, 3> corners = _faceCorners[f];
  if (checkBowtie) {
    int onBoundary = 0;
    for (VertId v : corners) onBoundary += IsBoundary(v);
    // One boundary corner would leave it joined to the new hole by a vertex.
    if (onBoundary == 1) return kBowtie;
  }
  const Index<EdgeId, 3> slots = _faceEdges[f];
  // All three links are tested before the first one is cut, so this throw leaves the tables
  // unchanged.
  for (EdgeId e : slots)
    if (!namesFace(_edges, _edgeRefs->size(), e, f))
      throw std::runtime_error(fmt::format("Mesh3D[RemoveTriangle] - Replace edge({0})'s triangle {1}->-1 was failed", e, f));

  for (EdgeId e : slots) {
    replaceEdgeTriangle(e, f, FaceId());
    if (!keepEdgeCounts) _edgeRefs->Decrease(e.id, 1);
    // An edge whose count is still 0 or more stays, with its side towards f open. Below 0 it is
    // gone, so both ends let go of it and its record is blanked.
    if ((*_edgeRefs)[e.id] >= 0) continue;
    const EdgeRecord r = _edges[e];
    dropVertexReference(r.e1.v, keepVertexCounts);
    dropVertexReference(r.e2.v, keepVertexCounts);
    WOLD_REQUIRE_LINK(_vertexEdges->remove(r.e1.v.id, e.id), "_vertexEdges->remove(_edges[eid].e1.v, eid)");
    WOLD_REQUIRE_LINK(_vertexEdges->remove(r.e2.v.id, e.id), "_vertexEdges->remove(_edges[eid].e2.v, eid)");
    _edges[e] = EdgeRecord{};
  }
  deallocateFace(f);
  for (VertId v : corners) _validVerts->set(v, (*_vertexRefs)[v.id] >= 1);
  updateTimeStamp();
  return MeshResult::Ok;
}

Index<int, 2> Tessel::RemoveFaces(const MeshBaseSelection<FaceTag>& faces, bool checkBowtie) {
  return removeEach(*this, faces, checkBowtie);
}

Index<int, 2> Tessel::RemoveFaces(const std::vector<FaceId>& faces, bool checkBowtie) {
  return RemoveFaces(faces.data(), int(faces.size()), checkBowtie);
}

Index<int, 2> Tessel::RemoveFaces(const FaceId* faces, int count, bool checkBowtie) {
  if (!faces || count <= 0) return {};
  return removeEach(*this, std::span<const FaceId>(faces, size_t(count)), checkBowtie);
}

Index<int, 2> Tessel::RemoveFaces(const FaceBitSet& faces, bool checkBowtie) {
  return removeEach(*this, faces, checkBowtie);
}

// Accepts only an interior vertex with three edges, the fan that DivideFace leaves around its new
// vertex, and collapses one of those edges.
bool Tessel::MergeTripleTriangles(VertId v) {
  if (!Valid(v) || IsBoundary(v) || _vertexEdges->count(v.id) != 3) return false;
  const EdgeRecord& r = _edges[EdgeId(_vertexEdges->front(v.id))];
  const VertId o = r.e1.v == v ? r.e2.v : r.e1.v;
  CollapseEdgeInfo info;
  return CollapseEdge(o, v, info) == MeshResult::Ok;
}

// Splits (a, b, c) around s into f = (a, b, s), newT1 = (s, b, c) and newT2 = (c, a, s). f keeps
// its id and edge ab, so only bc and ca are handed over to the new faces.
MeshResult Tessel::DivideFace(FaceId f, const Vector3d& p, DivideFaceInfo* info) {
  if (!_faceRefs->isValid(f.id)) return kInvalidFace;
  const Index<VertId, 3> t = _faceCorners[f];
  const VertId a = t[0], b = t[1], c = t[2];
  const EdgeId ebc = _faceEdges[f][1], eca = _faceEdges[f][2];

  const VertId s = AppendVertex(p);
  const FaceId newT1 = addTriangleOnly(s, b, c, EdgeId(), EdgeId(), EdgeId());
  const FaceId newT2 = addTriangleOnly(c, a, s, EdgeId(), EdgeId(), EdgeId());
  const EdgeId esa = addEdge(s, a, f, newT2);
  const EdgeId ebs = addEdge(b, s, f, newT1);
  const EdgeId ecs = addEdge(c, s, newT1, newT2);
  WOLD_REQUIRE_LINK(replaceEdgeTriangle(ebc, f, newT1) != INVALID_ID, "replaceEdgeTriangle(ebc, tid, newT1) != INVALID_ID");
  WOLD_REQUIRE_LINK(replaceEdgeTriangle(eca, f, newT2) != INVALID_ID, "replaceEdgeTriangle(eca, tid, newT2) != INVALID_ID");
  WOLD_REQUIRE_LINK(replaceTriangleVertex(f, c, s) != INVALID_ID, "replaceTriangleVertex(tid, c, s) != INVALID_ID");
  WOLD_REQUIRE_LINK(replaceTriangleEdge(f, eca, esa) != INVALID_ID, "replaceTriangleEdge(tid, eca, esa) != INVALID_ID");
  WOLD_REQUIRE_LINK(replaceTriangleEdge(f, ebc, ebs) != INVALID_ID, "replaceTriangleEdge(tid, ebc, ebs) != INVALID_ID");
  setTriangleEdges(newT1, ebs, ebc, ecs);
  setTriangleEdges(newT2, eca, esa, ecs);
  _validVerts->set(s);
  if (info) *info = DivideFaceInfo{s, f, newT1, newT2, esa, ebs, ecs};
  return MeshResult::Ok;
}

MeshResult Tessel::DivideFace(FaceId f, DivideFaceInfo* info) {
  if (!_faceRefs->isValid(f.id)) return kInvalidFace;
  return DivideFace(f, GetFaceCenterUnsafe(f), info);
}

// The three swaps belong together. Corners (a, b, c) become (a, c, b), so slots (ab, bc, ca) must
// become (ca, bc, ab). Each edge record swaps its vertices but not its faces, since every face now
// runs its edges the other way.
void Tessel::FlipNormal() {
  for (Index<VertId, 3>& c : _faceCorners) std::swap(c[1], c[2]);
  for (Index<EdgeId, 3>& s : _faceEdges) std::swap(s[0], s[2]);
  for (EdgeRecord& r : _edges) std::swap(r.e1.v, r.e2.v);
  updateTimeStamp();
}

bool Tessel::RemoveVertex(VertId v) {
  const int count = _vertexRefs->At(v.id);
  if (count < 0) return false;
  if (count == 0) {
    _vertexRefs->Decrease(v.id);
    _vertexEdges->clear(v.id);
    return true;
  }
  const std::vector<int> edges(_vertexEdges->values(v.id).begin(), _vertexEdges->values(v.id).end());
  for (int e : edges)
    if ((*_edgeRefs)[e] == 0) RemoveLoneEdge(EdgeId(e), false);

  std::vector<FaceId> faces;
  // A face at v has one half-edge leaving v, so taking left faces lists it once. The list is
  // finished before RemoveFaces starts, as that unlinks edges from v.
  for (int e : _vertexEdges->values(v.id)) {
    const FaceId left = HELeft(HalfEdge(EdgeId(e), v));
    if (left.isValid()) faces.push_back(left);
  }
  RemoveFaces(faces, false);
  if (_vertexRefs->At(v.id) >= 1)
    throw WoldException(fmt::format("Mesh3D[RemoveVertex] : removing vertex{0} was not completed", v));
  updateTimeStamp();
  return true;
}

}  // namespace wold
