#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Id.h"
#include "Tessel/paths/BoundaryLoop.h"

namespace wold {
class Tessel;
}

// Conversions between element sets and the rims of face regions. A region
// pointer may be null for the whole mesh; a face is inside as for the
// half-edge predicates. Results are sized to the slot count of their kind
// unless stated; the set-valued ones are computed in parallel over 64-bit
// words and none reports progress.
namespace wold::alg {

// The loop of left boundary half-edges through h (which must be one), in walk
// order. Empty when h is not one, or when the walk does not return to h
// within as many steps as the mesh has half-edges (possible where the rim
// passes a vertex with several fans).
TESSEL_API BoundaryLoop trackLeftBoundaryLoop(const Tessel& mesh, HEdgeId h, const FaceBitSet* region);
// From the twin of a left boundary half-edge l: the twins of the left loop
// through l, in the same order; empty as above.
TESSEL_API BoundaryLoop trackRightBoundaryLoop(const Tessel& mesh, HEdgeId h, const FaceBitSet* region);
TESSEL_API BoundaryLoop trackBoundaryLoop(const Tessel& mesh, HEdgeId h, const FaceBitSet* region, bool left);

// Every left boundary loop, each starting at its smallest half-edge id and
// ordered by it. Each half-edge is reported once; rims whose walk fails are
// left out.
TESSEL_API BoundaryLoops findLeftBoundary(const Tessel& mesh, const FaceBitSet* region);
TESSEL_API BoundaryLoops findRegionBoundary(const Tessel& mesh, const FaceBitSet* region);

// Edges in use between a region face and an existing face outside it (mesh
// boundary edges never count).
TESSEL_API EdgeBitSet findRegionBoundaryUndirectedEdgesInsideMesh(const Tessel& mesh, const FaceBitSet& region);

// The end vertices of the edges in use in `edges` (edges not in use are
// skipped), sized to the vertex slots.
TESSEL_API VertBitSet getIncidentVerts(const Tessel& mesh, const EdgeBitSet& edges);
// The valid vertices that are a corner of a face in `faces` (ids at or
// beyond its size are outside).
TESSEL_API VertBitSet getIncidentVerts(const Tessel& mesh, const FaceBitSet& faces);
// The mesh's valid-vertex set for a null set; otherwise `out`, filled as above.
TESSEL_API const VertBitSet& getIncidentVerts(const Tessel& mesh, const EdgeBitSet* edges, VertBitSet& out);
TESSEL_API const VertBitSet& getIncidentVerts(const Tessel& mesh, const FaceBitSet* faces, VertBitSet& out);

// The edges of the set plus every edge in use sharing a vertex with one.
TESSEL_API EdgeBitSet getIncidentEdges(const Tessel& mesh, const EdgeBitSet& edges);
// The edges in use of the faces.
TESSEL_API EdgeBitSet getIncidentEdges(const Tessel& mesh, const FaceBitSet& faces);
// The faces in use with a corner in the set.
TESSEL_API FaceBitSet getIncidentFaces(const Tessel& mesh, const VertBitSet& verts);

// Valid vertices all of whose outgoing half-edges have an inside face on
// their left; with a null region, the valid vertices off the mesh boundary.
TESSEL_API VertBitSet getInnerVerts(const Tessel& mesh, const FaceBitSet* region);
TESSEL_API VertBitSet getInnerVerts(const Tessel& mesh, const FaceBitSet& region);
// Edges with both ends in the set.
TESSEL_API EdgeBitSet getInnerEdges(const Tessel& mesh, const VertBitSet& verts);
// Valid faces with all three corners in the set.
TESSEL_API FaceBitSet getInnerFaces(const Tessel& mesh, const VertBitSet& verts);

// Valid vertices with a face in the region and an existing face outside it.
TESSEL_API VertBitSet getRegionBoundaryVerts(const Tessel& mesh, const FaceBitSet& region);
// Valid vertices on an edge with exactly one face inside (a missing face
// counts as outside); with a null region, the mesh boundary vertices.
TESSEL_API VertBitSet getBoundaryVerts(const Tessel& mesh, const FaceBitSet* region);

// Exported with fixed answers: each returns an empty set (size 0).
TESSEL_API HEdgeBitSet getRegionEdges(const Tessel& mesh, const FaceBitSet& faces);
TESSEL_API VertBitSet getInnerVerts(const Tessel& mesh, const EdgeBitSet& edges);
TESSEL_API FaceBitSet getNeighborFaces(const Tessel& mesh, const EdgeBitSet& edges);
TESSEL_API FaceBitSet getIncidentFaces(const Tessel& mesh, const EdgeBitSet& edges);
TESSEL_API EdgeBitSet getInnerEdges(const Tessel& mesh, const FaceBitSet& faces);
TESSEL_API FaceBitSet findRegionOuterFaces(const Tessel& mesh, const FaceBitSet& faces);
TESSEL_API FaceBitSet getCrossedFaces(const Tessel& mesh, const std::vector<MeshEdgePoint>& points);

}  // namespace wold::alg
