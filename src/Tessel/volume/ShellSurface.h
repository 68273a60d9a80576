#pragma once

#include <memory>
#include <vector>

#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/volume/MarchingCubes.h"

// Fixed-setting wrappers that the shell builders apply to the surfaces coming
// out of the volume offsets. Nothing here reports a status: the operators'
// statuses are dropped and the caller goes on with the mesh as they left it.
namespace wold {

// Decimates toward the face count of an equilateral tiling of the mesh's area
// at edge length L; nothing goes when that count is not below the current one
// or does not fit 32 bits (L of 0, for one).
void decimateToEdgeLength(std::shared_ptr<Tessel> mesh, double targetEdgeLength, ProgressFn progress);
// Collapses the edges shorter than 0.15 of the mean edge length.
void decimateShortEdges(std::shared_ptr<Tessel> mesh, ProgressFn progress);
// Remeshes to the length, projecting onto the surface as it was before.
void remeshWithProjection(std::shared_ptr<Tessel> mesh, double targetEdgeLength, ProgressFn progress);
// The same with two final relaxation iterations that keep the volume.
void remeshWithProjectionAndRelax(std::shared_ptr<Tessel> mesh, double targetEdgeLength, ProgressFn progress);

// The shell's own forms of decimateToEdgeLength and remeshWithProjection,
// with the same face targets: the mesh cut into strips across the longest
// side of its box (their count from the target, so the same mesh for any
// thread count), each strip worked on its own thread with its cut rim held,
// in rounds whose cuts lie between the last round's. They return the new
// mesh (the given one when nothing is to go), null only for a null mesh.
// Only the calling thread reports; once `progress` answered false the
// strips stop, and the mesh of the last whole round comes back.
std::shared_ptr<Tessel> decimateToEdgeLengthByStrips(std::shared_ptr<Tessel> mesh, double targetEdgeLength,
                                                    ProgressFn progress = {});
std::shared_ptr<Tessel> remeshWithProjectionByStrips(std::shared_ptr<Tessel> mesh, double targetEdgeLength,
                                                    ProgressFn progress);
// The same from triangles over points (a divided offset's, say): only the
// result is ever built into a mesh, never the triangles as they came.
std::shared_ptr<Tessel> decimateToEdgeLengthByStrips(TesselSimple soup, double targetEdgeLength,
                                                    ProgressFn progress = {});
std::shared_ptr<Tessel> remeshWithProjectionByStrips(TesselSimple soup, double targetEdgeLength,
                                                    ProgressFn progress);

// Triangles over points, as the rounds of strips pass them on.
struct SurfaceTriangles {
  std::vector<Vector3d> points;
  std::vector<Index<VertId, 3>> triangles;
};
// The same decimation of a soup, its result left as triangles for a caller
// that builds them into a larger mesh (the triangles a mesh build of them
// would keep, when the strips were too few to run).
SurfaceTriangles decimateToEdgeLengthByStripsAsTriangles(TesselSimple soup, double targetEdgeLength,
                                                         ProgressFn progress = {});
// The face corners of a mesh in the order of their ids, its faces in theirs:
// a free or unused vertex slot would come back from a build as a vertex of
// its own.
SurfaceTriangles trianglesOf(const Tessel& mesh);

// One mesh of the mesh's faces, then the triangles', built at once (in
// parallel, where appending them face by face is a serial walk). The
// triangles' points take the vertex ids an append of them to the mesh would
// give (its free slots first) unless a free slot would be left over; then
// the vertices close up. The mesh is spent.
std::shared_ptr<Tessel> joinTriangles(Tessel& mesh, SurfaceTriangles triangles);

// Exactly one group of edge-connected faces (false without faces).
bool isSingleComponent(const Tessel& mesh);
// A new mesh of the edge-connected group with the most faces; null without
// faces.
std::shared_ptr<Tessel> extractLargestPart(std::shared_ptr<Tessel> mesh);
// The part of the surface farther than `distance` along the surface from its
// boundary, cut along that isoline: of the two sides of the cut, the larger
// by area. Null, with a log line, when the isoline is not unique (a closed
// surface, a distance the surface cannot hold) or the cut fails.
std::shared_ptr<Tessel> shrinkFromBoundary(const Tessel& mesh, double distance);

// Sum of the valid edges' lengths over their count; 0 without edges.
double meanEdgeLength(const Tessel& mesh);

}  // namespace wold
