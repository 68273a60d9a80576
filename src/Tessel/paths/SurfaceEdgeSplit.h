#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Id.h"

namespace wold {
class Tessel;
}

namespace wold::alg {

// A surface-path point kept by the end vertices of its edge and the parameter
// along it, so it can be found again after that edge has been split.
struct TESSEL_API SurfaceEdgeSplitInfo {
  VertId org;
  VertId dest;
  double t = 0;
  VertId vert;  // the end the point lies at (within kSurfacePointEps), else -1

  SurfaceEdgeSplitInfo() = default;
  // A point whose half-edge is not in use gives the default record.
  SurfaceEdgeSplitInfo(const Tessel& mesh, const MeshEdgePoint& p);

  VertId inVertex() const { return vert; }

  // The sub-edge (first, second) that holds the point on the current mesh and
  // the parameter s along it. When org and dest are no longer joined, walks
  // from org along the sub-edges best aligned with the old edge. False for a
  // point at a vertex, a walk that meets a vertex without neighbours, and a
  // walk that has not arrived after one step per vertex slot.
  bool getSplitInfo(const Tessel& mesh, VertId& first, VertId& second, double& s) const;
};

TESSEL_API std::vector<SurfaceEdgeSplitInfo> convertSplitInfo(const Tessel& mesh,
                                                              const std::vector<MeshEdgePoint>& path);
TESSEL_API std::vector<std::vector<SurfaceEdgeSplitInfo>> convertSplitInfo(
    const Tessel& mesh, const std::vector<std::vector<MeshEdgePoint>>& paths);

// Not implemented: reports that on the standard error stream and answers false.
TESSEL_API bool checkIntersection(const Tessel& mesh, const std::vector<std::vector<MeshEdgePoint>>& paths);

}  // namespace wold::alg
