#pragma once

#include <variant>
#include <vector>

#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold::alg {

// A point of a cut contour, tied to the element that holds it: inside a face,
// inside the edge of a half-edge, or at a vertex.
struct OneMeshContourPoint {
  std::variant<FaceId, HEdgeId, VertId> element;
  Vector3d position;  // in the mesh's own space
};

// An ordered chain of contour points on one mesh. A closed contour repeats its
// first point as its last one; the cut relies on that.
struct OneMeshContour {
  std::vector<OneMeshContourPoint> points;
  bool closed = false;
};

}  // namespace wold::alg
