#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/boolean/MeshContours.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Tessel;

namespace alg {

// The input face each new edge of a cut lies in, by edge index.
struct CutEdgeFaceMap {
  HashMap<int, int> map;
};

struct CutMeshParameters {
  // Filled so that every face of the cut mesh maps to the input face it lies in.
  std::vector<FaceId>* faceMap = nullptr;
  CutEdgeFaceMap* edgeFaceMap = nullptr;
};

struct CutMeshResult {
  // Per contour, the half-edge from the cut vertex of point k to that of
  // point k + 1; empty for a contour of fewer than two points. Entries stay -1
  // past a pair of points that could not be joined.
  std::vector<std::vector<HEdgeId>> cutPaths;
  // Sized to the input face slots: the face whose re-triangulation failed.
  FaceBitSet failedFaces;
  // Set when an element of a contour is not live in the mesh (nothing is
  // changed then), an edge could not be split or two cut vertices not joined.
  bool failed = false;
  // The triangulation input of the face that failed with an error.
  std::vector<VertId> cdtVertices;
  std::vector<Vector3d> cdtPositions;
};

// Makes the contours part of the mesh: vertex points are kept, edge points
// split their edge, face points become new vertices; consecutive points are
// joined by edges and every face a contour touched is removed and filled by a
// constrained Delaunay triangulation of its corners, the cut vertices on and
// in it and the cut edges across it. Contours must lie on this mesh, a closed
// one repeating its first point last. Faces no contour touched keep their
// ids. A failed face (the triangulation raised an error, "CDT error: {}" is
// logged with the face and its input, or gave no triangle) or a failed split
// stops the cut where it is with empty cutPaths: cut a copy.
TESSEL_API CutMeshResult cutMesh(Tessel& mesh, const std::vector<OneMeshContour>& contours,
                                 const CutMeshParameters& params = {});

}  // namespace alg
}  // namespace wold
