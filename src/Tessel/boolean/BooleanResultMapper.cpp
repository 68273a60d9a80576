/*
 * Translates selections on the inputs or cut meshes of a boolean into selections on its result by
 * walking the recorded maps. Face queries scan the cut faces and go through both face maps,
 * whereas edge and vertex queries look up cut-mesh ids directly. A side marked identity returns
 * its selection unchanged.
 */
#include "Tessel/boolean/BooleanResultMapper.h"

#include <algorithm>

namespace wold::alg {

namespace {

const BooleanResultMapper::SideMaps& side(const BooleanResultMapper& m, BooleanResultMapper::MapObject obj) {
  return m.maps[size_t(obj)];
}

}  // namespace

FaceBitSet BooleanResultMapper::map(const FaceBitSet& oldBS, MapObject obj) const {
  const SideMaps& s = side(*this, obj);
  if (s.identity) return oldBS;
  FaceBitSet out;
  if (s.cutToResultFaces.empty()) return out;
  const size_t n = std::min(s.cutToInputFaces.size(), s.cutToResultFaces.size());
  // The scan runs over cut faces because one input face may have been split into several, each
  // with its own result face.
  for (size_t i = 0; i < n; ++i) {
    const FaceId input = s.cutToInputFaces[i];
    if (!oldBS.test(input)) continue;
    const FaceId r = s.cutToResultFaces[i];
    if (r.id >= 0) out.setGrowing(r, true);
  }
  return out;
}

HEdgeBitSet BooleanResultMapper::map(const HEdgeBitSet& oldBS, MapObject obj) const {
  const SideMaps& s = side(*this, obj);
  if (s.identity) return oldBS;
  HEdgeBitSet out;
  for (const HEdgeId h : oldBS) {
    const size_t e = size_t(h.id >> 1);
    // Bits come in ascending order, so the first edge beyond the map ends the search.
    if (e >= s.edgesToResult.size()) break;
    HEdgeId r = s.edgesToResult[e];
    if (r.id < 0) continue;
    // Half-edge 9 is the second of edge 4, so it takes the twin of edgesToResult[4].
    if (h.id & 1) r = twin(r);
    out.setGrowing(r, true);
  }
  return out;
}

VertBitSet BooleanResultMapper::map(const VertBitSet& oldBS, MapObject obj) const {
  const SideMaps& s = side(*this, obj);
  if (s.identity) return oldBS;
  VertBitSet out;
  for (const VertId v : oldBS) {
    if (size_t(v.id) >= s.vertsToResult.size()) break;
    const VertId r = s.vertsToResult[size_t(v.id)];
    if (r.id >= 0) out.setGrowing(r, true);
  }
  return out;
}

FaceBitSet BooleanResultMapper::newFaces() const {
  FaceBitSet out(std::max(maps[0].cutToResultFaces.size(), maps[1].cutToResultFaces.size()));
  for (const SideMaps& s : maps) {
    const size_t n = std::min(s.cutToInputFaces.size(), s.cutToResultFaces.size());
    for (size_t i = 0; i < n; ++i) {
      const FaceId input = s.cutToInputFaces[i], r = s.cutToResultFaces[i];
      // A face that kept its own id is old; cut face 12 recorded as coming from input face 5 is
      // new.
      if (input.id >= 0 && size_t(input.id) != i && r.id >= 0) out.setGrowing(r, true);
    }
  }
  return out;
}

FaceBitSet BooleanResultMapper::filteredOldFaceBitSet(const FaceBitSet& oldBS, MapObject obj) const {
  const SideMaps& s = side(*this, obj);
  if (s.identity) return oldBS;
  FaceBitSet out(oldBS.size());
  const size_t n = std::min(s.cutToInputFaces.size(), s.cutToResultFaces.size());
  for (size_t i = 0; i < n; ++i) {
    const FaceId input = s.cutToInputFaces[i];
    // An input that passes the test lies within oldBS, and so within out, which has the same size.
    if (oldBS.test(input) && s.cutToResultFaces[i].id >= 0) out.set(input);
  }
  return out;
}

}  // namespace wold::alg
