// The self-intersection members of MeshUtils live with the search they run,
// so the repair folder needs nothing from the booleans.
#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

bool MeshUtils::HasSelfIntersection(const Tessel& mesh) {
  const auto faces = alg::findSelfCollidingFaces(mesh);
  return faces && faces->any();
}

std::vector<FaceId> MeshUtils::FindSelfIntersections(const Tessel& mesh) {
  const auto faces = alg::findSelfCollidingFaces(mesh);
  if (!faces) return {};
  return std::vector<FaceId>(faces->begin(), faces->end());
}

}  // namespace wold
