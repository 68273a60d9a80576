#include "Tessel/paths/AlgRegionBoundary.h"

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"

namespace wold::alg {

VertBitSet getIncidentVerts(const Tessel& mesh, const EdgeBitSet& edges) {
  VertBitSet out(mesh.RawVertexCount());
  const EdgeRecordVector& records = mesh.EdgeRecords();
  for (EdgeId e : edges) {
    if (!mesh.IsNewOrValid(e)) continue;
    for (VertId v : {records[e].e1.v, records[e].e2.v})
      if (v.isValid()) out.set(v);
  }
  return out;
}

VertBitSet getIncidentVerts(const Tessel& mesh, const FaceBitSet& faces) {
  VertBitSet out = mesh.GetValidVerts();
  const EdgeRecordVector& records = mesh.EdgeRecords();
  const SmallListSet& lists = mesh.VertexEdgeLists();
  // Each task owns whole words of `out`, so clearing its own bits is safe.
  BitSetParallelFor(out, [&](VertId v) {
    for (int e : lists.values(v.id)) {
      const EdgeRecord& r = records[EdgeId(e)];
      if (faces.test(r.e1.v == v ? r.e1.f : r.e2.f)) return;
    }
    out.reset(v);
  });
  return out;
}

const VertBitSet& getIncidentVerts(const Tessel& mesh, const EdgeBitSet* edges, VertBitSet& out) {
  if (!edges) return mesh.GetValidVerts();
  out = getIncidentVerts(mesh, *edges);
  return out;
}

const VertBitSet& getIncidentVerts(const Tessel& mesh, const FaceBitSet* faces, VertBitSet& out) {
  if (!faces) return mesh.GetValidVerts();
  out = getIncidentVerts(mesh, *faces);
  return out;
}

}  // namespace wold::alg
