/*
 * Renumbers a mesh by copying its live vertices and faces into dense arrays and building the mesh
 * anew from them. UpdateMesh first counts the referenced vertices and either writes identity maps
 * or calls compact. Vertices are numbered before faces, since triangles are written in new vertex
 * ids. Edges get their ids from the rebuild, so their maps can only be made afterwards, by looking
 * up each old pair of ends.
 */
#include "Tessel/repair/MeshCompact.h"

#include "Tessel/core/Tessel.h"

namespace wold {

MeshCompact::MeshCompact(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
MeshCompact::~MeshCompact() = default;

namespace {

template <class T>
void identity(std::vector<T>& map, size_t n) {
  map.resize(n);
  for (size_t i = 0; i < n; ++i) map[i] = T(i);
}

}  // namespace

std::unique_ptr<MeshOperatorStatus> MeshCompact::UpdateMesh(ProgressFn) {
  TimerStart("MeshCompactor");
  const Tessel& mesh = *mesh_;
  const size_t slots = mesh.RawVertexCount();
  size_t used = 0;
  // Only slots with at least one reference count as used; both free slots and vertices without
  // edges fall short of that and lead to a compaction.
  for (int c : mesh.VertexRefCounts().counts()) used += c >= 1;
  TimerSnapShot("Compute valid and zero reference vertex count");

  const bool facesFree = compactFreeFaces_ && mesh.FaceRefCounts().freeCount() > 0;
  if (used == slots && !facesFree) {
    fillIdentity();
    TimerSnapShot("no need to compact");
    return std::make_unique<MeshOperatorStatus>();
  }
  compact(used);
  TimerSnapShot("Rebuild mesh");
  return std::make_unique<MeshOperatorStatus>();
}

// Both directions, so no map of an earlier run survives this one.
void MeshCompact::fillIdentity() {
  const Tessel& mesh = *mesh_;
  identity(vertexAtoB_, mesh.RawVertexCount());
  identity(vertexBtoA_, mesh.RawVertexCount());
  identity(faceAtoB_, mesh.RawFaceCount());
  identity(faceBtoA_, mesh.RawFaceCount());
  if (edgeMapping_) {
    identity(edgeAtoB_, mesh.RawEdgeCount());
    identity(edgeBtoA_, mesh.RawEdgeCount());
    identity(hedgeAtoB_, mesh.RawHEdgeCount());
    identity(hedgeBtoA_, mesh.RawHEdgeCount());
  } else {
    // An empty map answers -1 for any id, so edge lookups find nothing unless edge mapping was
    // switched on before the run.
    edgeAtoB_.clear();
    edgeBtoA_.clear();
    hedgeAtoB_.clear();
    hedgeBtoA_.clear();
  }
}

void MeshCompact::compact(size_t used) {
  Tessel& mesh = *mesh_;
  // Held by reference, so it shows the removals made below. With 10 slots, 2 free and 7 used, the
  // sum 9 differs from 10, and the one slot with count 0 is freed.
  const ArrayReference& vrefs = mesh.VertexRefCounts();
  const size_t slots = mesh.RawVertexCount();
  // Slots that are neither free nor used hold vertices without edges.
  if (vrefs.freeCount() + used != slots)
    for (size_t v = 0; v < slots; ++v)
      if (vrefs[int(v)] == 0) mesh.RemoveVertex(VertId(v));
  TimerSnapShot("Remove zero reference vertex count");

  const size_t faceSlots = mesh.RawFaceCount(), edgeSlots = mesh.RawEdgeCount();
  // The B to A maps grow by push_back and must start empty, or entries of an earlier run would
  // shift the new ids.
  for (auto* m : {&vertexAtoB_, &vertexBtoA_}) m->clear();
  for (auto* m : {&faceAtoB_, &faceBtoA_}) m->clear();
  for (auto* m : {&edgeAtoB_, &edgeBtoA_}) m->clear();
  for (auto* m : {&hedgeAtoB_, &hedgeBtoA_}) m->clear();
  vertexAtoB_.assign(slots, VertId());
  faceAtoB_.assign(faceSlots, FaceId());
  if (edgeMapping_) {
    edgeAtoB_.assign(edgeSlots, EdgeId());
    hedgeAtoB_.assign(2 * edgeSlots, HEdgeId());
  }
  vertexBtoA_.reserve(mesh.ValidVertexCount());
  faceBtoA_.reserve(mesh.ValidFaceCount());

  // Freed edge slots may keep stale ends, so only allocated ones are copied.
  std::vector<Index<VertId, 2>> oldEdges;
  if (edgeMapping_) {
    // The ends are copied now because BuildMesh replaces the edges. Slots not copied keep negative
    // ids, which mapEdges skips.
    oldEdges.resize(edgeSlots);
    for (size_t e = 0; e < edgeSlots; ++e)
      if (mesh.IsNewOrValid(EdgeId(e))) oldEdges[e] = mesh.GetEdge(EdgeId(e));
  }

  std::vector<Vector3d> positions;
  positions.reserve(mesh.ValidVertexCount());
  for (size_t i = 0; i < slots; ++i) {
    const VertId v(i);
    // A vertex may have edges but no face, and it is dropped too. If slots 1 and 3 of 5 are
    // dropped, 0, 2 and 4 become 0, 1 and 2, and B to A holds 0, 2, 4.
    if (vrefs[v.id] < 1 || mesh.GetVertexFacesCountUnsafe(v) == 0) continue;
    vertexAtoB_[i] = VertId(positions.size());
    vertexBtoA_.push_back(v);
    positions.push_back(mesh.GetVertexUnsafe(v));
  }
  TimerSnapShot("Squeeze vertex data and compute mapping");

  std::vector<Index<VertId, 3>> triangles;
  triangles.reserve(mesh.ValidFaceCount());
  for (size_t i = 0; i < faceSlots; ++i) {
    const FaceId f(i);
    if (!mesh.Valid(f)) continue;
    const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(f);
    faceAtoB_[i] = FaceId(triangles.size());
    faceBtoA_.push_back(f);
    triangles.push_back({vertexAtoB_[size_t(c[0].id)], vertexAtoB_[size_t(c[1].id)], vertexAtoB_[size_t(c[2].id)]});
  }
  TimerSnapShot("Squeeze face data and compute mapping");

  // The face and vertex maps are already final here, so they hold only if BuildMesh numbers both
  // in the order given.
  mesh.BuildMesh(positions, triangles);
  if (edgeMapping_) mapEdges(oldEdges);
}

void MeshCompact::mapEdges(const std::vector<Index<VertId, 2>>& oldEdges) {
  const Tessel& mesh = *mesh_;
  edgeBtoA_.assign(mesh.RawEdgeCount(), EdgeId());
  hedgeBtoA_.assign(mesh.RawHEdgeCount(), HEdgeId());
  for (size_t j = 0; j < oldEdges.size(); ++j) {
    const VertId a0 = oldEdges[j][0], b0 = oldEdges[j][1];
    if (a0.id < 0 || b0.id < 0) continue;
    const VertId a = vertexAtoB_[size_t(a0.id)], b = vertexAtoB_[size_t(b0.id)];
    // An end that was dropped maps to -1 and fails this test, so the edge keeps -1 as its
    // counterpart.
    if (!mesh.Valid(a) || !mesh.Valid(b)) continue;
    const EdgeId e = mesh.FindEdgeUnsafe(a, b);
    if (!e.isValid()) continue;
    // Taking the half-edge that leaves a keeps the direction. If old edge 7 ran from a to b and
    // new edge 3 is stored from b to a, then h is 7, old half-edge 14 maps to 7 and 15 to 6.
    const HEdgeId h = mesh.HalfEdge(e, a);
    if (!h.isValid()) continue;
    edgeAtoB_[j] = edgeOf(h);
    edgeBtoA_[size_t(edgeOf(h).id)] = EdgeId(j);
    hedgeAtoB_[2 * j] = h;
    hedgeAtoB_[2 * j + 1] = twin(h);
    hedgeBtoA_[size_t(h.id)] = HEdgeId(2 * j);
    hedgeBtoA_[size_t(twin(h).id)] = HEdgeId(2 * j + 1);
  }
}

}  // namespace wold
