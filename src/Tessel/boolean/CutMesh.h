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
  // Points at exactly one position on one edge, or in one face, become one
  // vertex (a path through one place twice touches itself there); the path
  // entry between two points so merged stays -1. Off for the booleans, whose
  // two meshes must keep one cut vertex per contour point.
  bool mergeCoincidentPoints = false;
};

struct CutMeshResult {
  // Per contour, the half-edge from the cut vertex of point k to that of
  // point k + 1; empty for a contour of fewer than two points. Entries stay -1
  // past a pair of points that could not be joined, and between two merged
  // points.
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

// Makes a contour that runs through a place twice simple: steps out and
// straight back and repeated points go, and where two of its segments cross
// inside a face, the loop between the two visits (for a closed contour the
// one with fewer points) is cut off at the crossing, which becomes a face
// point. For cuts whose result only needs the contour's course (a path cut),
// not one cut vertex per given point.
TESSEL_API void dropContourLoops(const Tessel& mesh, OneMeshContour& contour);

}  // namespace alg
}  // namespace wold
