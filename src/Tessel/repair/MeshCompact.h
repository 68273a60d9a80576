#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Id.h"

namespace wold {

// Squeezes free slots and faceless vertices out of its mesh so vertex and face
// ids run from 0 without gaps, and keeps maps between the old ids (A) and the
// new ones (B); edge and half-edge maps only on request. An entry of -1 has
// no counterpart. The maps describe the last run and stay until the next.
//
// By default the mesh is left as it is while every vertex slot is in use,
// free face slots notwithstanding (all maps are then identities); with
// CompactFreeFaces a free face slot also triggers the compaction.
class TESSEL_API MeshCompact : public MeshOperator {
 public:
  explicit MeshCompact(std::shared_ptr<Tessel> mesh);
  MeshCompact(const MeshCompact&) = default;
  MeshCompact(MeshCompact&&) = default;
  MeshCompact& operator=(const MeshCompact&) = default;
  MeshCompact& operator=(MeshCompact&&) = default;
  ~MeshCompact() override;

  void EdgeMapping(bool on) { edgeMapping_ = on; }
  void CompactFreeFaces(bool on) { compactFreeFaces_ = on; }

  // -1 for a negative id and for one at or past the end of the map.
  VertId MapAtoB(VertId v) const { return lookup(vertexAtoB_, v); }
  EdgeId MapAtoB(EdgeId e) const { return lookup(edgeAtoB_, e); }
  HEdgeId MapAtoB(HEdgeId h) const { return lookup(hedgeAtoB_, h); }
  FaceId MapAtoB(FaceId f) const { return lookup(faceAtoB_, f); }
  VertId MapBtoA(VertId v) const { return lookup(vertexBtoA_, v); }
  EdgeId MapBtoA(EdgeId e) const { return lookup(edgeBtoA_, e); }
  HEdgeId MapBtoA(HEdgeId h) const { return lookup(hedgeBtoA_, h); }
  FaceId MapBtoA(FaceId f) const { return lookup(faceBtoA_, f); }

  // A bit set of the old ids renumbered by the last run's maps, sized
  // newSize; ids without a counterpart drop out.
  template <class Tag>
  void RemapBits(WoldBitSet<Tag>& bits, size_t newSize) const {
    WoldBitSet<Tag> out(newSize);
    for (Id<Tag> id = bits.findFirst(); id.isValid(); id = bits.findNext(id))
      if (const Id<Tag> to = MapAtoB(id); to.isValid() && size_t(to.id) < newSize) out.set(to);
    bits = std::move(out);
  }

 protected:
  // Always status 0; the progress callable is not used.
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  template <class T>
  static T lookup(const std::vector<T>& map, T id) {
    return id.id >= 0 && size_t(id.id) < map.size() ? map[size_t(id.id)] : T();
  }
  void fillIdentity();
  void compact(size_t used);
  void mapEdges(const std::vector<Index<VertId, 2>>& oldEdges);

  bool edgeMapping_ = false;
  bool compactFreeFaces_ = false;
  std::vector<VertId> vertexAtoB_;
  std::vector<VertId> vertexBtoA_;
  std::vector<EdgeId> edgeAtoB_;
  std::vector<EdgeId> edgeBtoA_;
  std::vector<HEdgeId> hedgeAtoB_;
  std::vector<HEdgeId> hedgeBtoA_;
  std::vector<FaceId> faceAtoB_;
  std::vector<FaceId> faceBtoA_;
};

}  // namespace wold
