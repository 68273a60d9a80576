#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaGuard.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// Half-edge lists go out as the library's own vectors of 4-byte ids.
static_assert(sizeof(HEdgeId) == sizeof(int) && std::is_trivially_copyable_v<HEdgeId>);

constexpr VectorArrayOutput kNoIds{nullptr, 0, 4, nullptr, nullptr};

}  // namespace

VectorArrayOutput Wold_GetBoundaryLoop(void* handle, int hedge, bool direction) {
  return withMesh("Wold_GetBoundaryLoop", handle, kNoIds, [&](Tessel& mesh) {
    return toVectorArrayOutput(findBounaryLoop(mesh, HEdgeId(hedge), direction));
  });
}

VectorArrayOutputList Wold_GetBoundaryLoops(void* handle, bool faceSide) {
  return withMesh("Wold_GetBoundaryLoops", handle, VectorArrayOutputList{},
                  [&](Tessel& mesh) { return toVectorArrayOutputList(findBounaryLoops(mesh, faceSide)); });
}
