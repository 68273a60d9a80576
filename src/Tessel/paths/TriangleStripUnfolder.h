#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Vector2.h"

namespace wold {
class Tessel;
}

namespace wold::alg {

// Lays a triangle strip out flat, one triangle at a time, and keeps a funnel
// over the unfolded corners, so that once the end point is added the shortest
// polyline through the strip can be read off edge by edge. The first crossed
// edge lies on the positive y axis with its origin at (0, 0) and the start on
// the negative x side; each later triangle unfolds clockwise from the current
// edge. One instance is reused across strips: call reset() before each.
class TESSEL_API TriangleStripUnfolder {
 public:
  explicit TriangleStripUnfolder(const Tessel& mesh) : mesh_(mesh) {}

  void reset();
  // Begins a strip; both points may be rewritten onto their common triangle.
  // A crossing whose half-edge is not in use starts nothing (nextEdge then
  // fails and find reports nothing).
  void start(MeshFacePoint& startPoint, MeshEdgePoint& firstCrossing);
  // Extends the strip across the next crossing, rewriting it to the expected
  // half-edge when it names the twin; false, with nothing changed, when the
  // crossing does not continue the strip.
  bool nextEdge(MeshEdgePoint& crossing);
  // Closes the strip with the end point and reports, from the last crossing
  // back to the first, the parameter of the straightened path along each
  // portal (0 at the image of the edge's destination, 1 at its origin).
  void find(const MeshFacePoint& endPoint, const std::function<void(double)>& report);

  void pushDestSide(const Vector2d& p);
  void pushOrgSide(const Vector2d& p);

 private:
  Vector2d unfoldThird(VertId x) const;

  const Tessel& mesh_;
  HEdgeId lastEdge_;
  std::vector<Vector2d> points_;
  std::vector<int> prevLink_;
  std::vector<int> nextLink_;
  std::vector<std::pair<int, int>> portals_;  // (destination image, origin image)
  int apex_ = 0;
  int destHead_ = -1;
  int orgHead_ = -1;
};

}  // namespace wold::alg
