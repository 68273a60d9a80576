/*
 * Walks hole rims and splits them into smaller loops until triangles can be closed on them. The
 * splitter keeps its own next and prev maps, which start from the loops passed to addLoop. connect
 * adds edges and rewires both maps, and closeTriangle reads the result to add faces. Added edges
 * and faces are logged, so a caller finishes with removeFacelessEdges or undoes the work with
 * rollBack.
 */
#include "Tessel/repair/HoleLoops.h"

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/RegionPredicates.h"

namespace wold::alg::detail {

bool isHalfEdgeSlot(const Tessel& mesh, HEdgeId h) {
  return h.id >= 0 && size_t(h.id) < mesh.RawHEdgeCount() && mesh.IsNewOrValid(edgeOf(h));
}

std::vector<HEdgeId> walkRim(const Tessel& mesh, HEdgeId h, const HEdgeNextMap* next) {
  std::vector<HEdgeId> rim;
  if (!isHalfEdgeSlot(mesh, h)) return rim;
  const size_t limit = mesh.RawHEdgeCount();
  HEdgeId x = h;
  do {
    // A map can lead into a cycle that never comes back to h, so the slot count bounds the walk.
    if (rim.size() >= limit) return {};
    rim.push_back(x);
    HEdgeId y;
    if (next) {
      const auto it = next->find(x);
      if (it != next->end()) y = it->second;
    } else {
      y = mesh.HEPrevOneRing(twin(x));
    }
    if (!isHalfEdgeSlot(mesh, y) || mesh.HEOrg(y) != mesh.HEDest(x)) return {};
    x = y;
  } while (x != h);
  return rim;
}

// For h from a to b, the twin runs b to a and its next runs a to c, so c is the answer.
VertId cornerAcross(const Tessel& mesh, HEdgeId h) {
  const HEdgeId t = twin(h);
  if (!mesh.HELeft(t).isValid()) return VertId();
  return mesh.HEDest(mesh.HENext(t));
}

void recordFaces(FaceBitSet* out, const std::vector<FaceId>& faces) {
  if (!out) return;
  for (FaceId f : faces) out->setGrowing(f, true);
}

LoopSplitter::LoopSplitter(Tessel& mesh, size_t reserve) : mesh_(mesh) {
  next_.reserve(reserve);
  prev_.reserve(reserve);
}

void LoopSplitter::addLoop(const std::vector<HEdgeId>& loop) {
  for (size_t i = 0; i < loop.size(); ++i) {
    const HEdgeId x = loop[i], y = loop[(i + 1) % loop.size()];
    next_[x] = y;
    prev_[y] = x;
  }
}

HEdgeId LoopSplitter::next(HEdgeId h) const {
  const auto it = next_.find(h);
  return it == next_.end() ? HEdgeId() : it->second;
}

HEdgeId LoopSplitter::connect(HEdgeId t, HEdgeId u) {
  const auto pt = prev_.find(t), pu = prev_.find(u);
  if (pt == prev_.end() || pu == prev_.end()) return HEdgeId();
  const VertId va = mesh_.HEOrg(t), vb = mesh_.HEOrg(u);
  if (va == vb || (mesh_.Valid(va) && mesh_.Valid(vb) && mesh_.FindEdgeUnsafe(va, vb).isValid())) return HEdgeId();
  const EdgeId e = mesh_.addEdge(va, vb, FaceId(), FaceId());
  edges_.push_back(e);
  const HEdgeId x = hedgeOf(e, 0), xt = twin(x);
  // Both predecessors are copied before prev_ is written, since the writes replace those very
  // entries. For a loop ab, bc, cd, da with t = ab and u = cd, x is ac: the loops become ac, cd,
  // da and ca, ab, bc.
  const HEdgeId pa = pt->second, pb = pu->second;
  prev_[u] = x;
  prev_[t] = xt;
  prev_[x] = pa;
  prev_[xt] = pb;
  next_[pa] = x;
  next_[pb] = xt;
  next_[x] = u;
  next_[xt] = t;
  return x;
}

bool LoopSplitter::closeTriangle(HEdgeId h) {
  if (!isLeftTri(mesh_, h, next_)) return false;
  const FaceId f = mesh_.AppendFace(mesh_.HEOrg(h), mesh_.HEDest(h), mesh_.HEDest(next(h)));
  if (!f.isValid()) return false;
  faces_.push_back(f);
  return true;
}

void LoopSplitter::removeFacelessEdges() {
  for (EdgeId e : edges_)
    if (mesh_.IsNew(e)) mesh_.RemoveLoneEdge(e, false);
  if (!edges_.empty()) mesh_.updateTimeStamp();
}

// Faces go first, because the edge pass skips edges that still carry one.
void LoopSplitter::rollBack() {
  for (FaceId f : faces_) mesh_.RemoveFace(f);
  faces_.clear();
  removeFacelessEdges();
  edges_.clear();
}

}  // namespace wold::alg::detail
