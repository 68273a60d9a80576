#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/ModelBase.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/AlgRegionBoundary.h"

using namespace wold;
using namespace wold::capsa;

namespace {

constexpr NativeArray kNoIds{nullptr, 0, 4};

FaceBitSet modelBase(const Tessel& mesh, double minBottomArea, int part) {
  return findModelBase(mesh, minBottomArea, std::clamp(part, 0, 2));
}

template <class Tag>
std::vector<int> ascendingIds(const WoldBitSet<Tag>& set) {
  std::vector<int> ids;
  ids.reserve(set.count());
  for (Id<Tag> id : set) ids.push_back(id.id);
  return ids;
}

}  // namespace

NativeArray Wold_FindTeethModelBaseFaces(void* mesh, double minBottomArea, int part) {
  return withMesh("Wold_FindTeethModelBaseFaces", mesh, kNoIds, [&](Tessel& m) {
    return toNativeArray(ascendingIds(modelBase(m, minBottomArea, part)));
  });
}

NativeArray Wold_FindTeethModelBaseVerts(void* mesh, double minBottomArea, int part) {
  return withMesh("Wold_FindTeethModelBaseVerts", mesh, kNoIds, [&](Tessel& m) {
    const std::vector<int> ids = ascendingIds(alg::getIncidentVerts(m, modelBase(m, minBottomArea, part)));
    if (!ids.empty()) return toNativeArray(ids);
    // Hosts of this export expect a block even for no vertices.
    void* block = std::malloc(1);
    if (!block) flatError("allocation failed: nativeArray.data != nullptr");
    return NativeArray{block, 0, 4};
  });
}
