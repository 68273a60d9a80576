#include "Tessel/paths/AlgRegionBoundary.h"

#include <bit>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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
  auto touches = [&](int v) {
    for (int e : lists.values(v)) {
      const EdgeRecord& r = records[EdgeId(e)];
      const FaceId left = r.e1.v.id == v ? r.e1.f : r.e2.f;
      if (faces.test(left)) return true;
    }
    return false;
  };
  // One 64-bit word per step, so tasks never share a word.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, out.num_blocks()), [&](const tbb::blocked_range<size_t>& words) {
    for (size_t k = words.begin(); k < words.end(); ++k) {
      uint64_t w = out.word(k);
      for (uint64_t rest = w; rest; rest &= rest - 1) {
        const int bit = std::countr_zero(rest);
        if (!touches(int(k * 64) + bit)) w &= ~(uint64_t(1) << bit);
      }
      out.setWord(k, w);
    }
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
