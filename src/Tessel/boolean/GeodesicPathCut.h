#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"
#include "Tessel/paths/OneMeshContour.h"

namespace wold {

class Tessel;

// Cuts a copy of the mesh along one closed contour and returns the part it
// encloses (inside) or the rest. A contour that touches or crosses itself is
// made simple first (alg::dropContourLoops: the smaller loop at each such
// place goes), and its points at one place become one vertex. The inside is the side nearer the loop's
// centroid, unless the other side's boundary is shorter (a part that also
// keeps the surface's own border is not the enclosed one); when both
// boundaries are shorter than 5 the larger part is the inside. With fillHole
// the cut opening of the returned part is triangulated. Null, after an error
// line, when the cut fails, the loop does not close or both sides touch (a
// tunnel); null without a line for any count of contours but one.
TESSEL_API std::shared_ptr<Tessel> getCuttingMesh(const Tessel& mesh, const std::vector<alg::OneMeshContour>& contours,
                                                  bool inside, bool fillHole);

// The cut loop without its repeated vertices: the half-edges whose
// destination the path reaches once, rejoined through the mesh's edges ring
// vertex to ring vertex; when some pair is not joined, the kept half-edges
// as they are. Half-edges not in use are left out.
TESSEL_API std::vector<HEdgeId> squeezePath(const Tessel& mesh, std::vector<HEdgeId> path);

}  // namespace wold
