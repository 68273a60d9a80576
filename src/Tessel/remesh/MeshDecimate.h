#pragma once

#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/QuadraticForm3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Tessel;

// Every value other than ShortestEdgeFirst decimates by quadric error.
enum DecimateStrategy : int { MinimizeError = 0, ShortestEdgeFirst = 1 };

namespace alg {

using wold::DecimateStrategy;

// The run works on a copy of this record, but the bit sets and forms it
// points to are the caller's and are edited during the run.
struct DecimateSettings {
  // 0: cost is the quadric error; 1: the squared edge length.
  int32_t strategy = 0;
  // Elements costlier than maxError^2 are not queued; DBL_MAX: no limit.
  double maxError = DBL_MAX;
  // A collapse may not make a new edge longer than both this and the longest
  // old edge at its two ends.
  double maxEdgeLength = DBL_MAX;
  // Farthest that boundary geometry may move by one collapse; DBL_MAX: off.
  double maxBoundaryShift = DBL_MAX;
  // Aspect ratio that new triangles may always reach.
  double maxAspectRatio = 20;
  // Triangles at or above it count as broken already: their normals are not
  // tested, and the aspect test is off when the worst old one exceeds it.
  double criticalTriAspectRatio = DBL_MAX;
  // Not negative: an edge this short that collapses onto an end skips the
  // aspect test.
  double tinyEdgeLength = -1;
  // Added to the diagonal of every vertex form; pulls optima toward vertices.
  double stabilizer = 0.001;
  // Face planes weighted by their corner angle / pi instead of 1.
  bool angleWeightedPlanes = false;
  // False: the kept vertex goes to the cheaper end point.
  bool optimizeVertexPos = true;
  int32_t maxReduceVertex = INT_MAX;
  int32_t maxReduceFace = INT_MAX;
  // Limits the work to these faces; faces that collapses delete leave it.
  FaceBitSet* region = nullptr;
  // Creases: never flipped, lines in the forms, no collapse next to them
  // (unless touchNearNotFlippable); the set follows edge merges.
  EdgeBitSet* notFlippable = nullptr;
  bool touchNearNotFlippable = false;
  // Only these edges are candidates; the set follows edge merges.
  EdgeBitSet* decimateTargets = nullptr;
  // False: no edge with an end on the boundary is a candidate.
  bool touchNearBdEdges = true;
  // False: collapses of edges outside notFlippable never move boundary
  // vertices, and never join two of them.
  bool touchBdVerts = true;
  // Null: computed when one of the two flags above is false.
  const VertBitSet* boundaryVerts = nullptr;
  // Negative: no flips; else flips compete with collapses under this
  // dihedral-angle limit (radians).
  double maxAngleChange = -1;
  // Asked before every collapse with the edge and the new position.
  std::function<bool(EdgeId, const Vector3d&)> preCollapse;
  // May change every evaluated collapse (the cost only where an end is held
  // by touchBdVerts); called from worker threads.
  std::function<void(EdgeId, double& cost, Vector3d& position)> collapseHook;
  // Every edge a collapse deletes, with the edge taking its place (-1: none).
  std::function<void(EdgeId removed, EdgeId kept)> onEdgeDel;
  // Forms kept up to date for the caller; filled when empty.
  WoldVector<QuadraticForm3d, VertId>* vertexForms = nullptr;
  // Compacts the mesh afterwards; region, notFlippable, decimateTargets and
  // vertexForms are renumbered with it.
  bool packMesh = false;
  // A new face may not point away from the input surface its corners stand
  // for (the summed normals of the input faces each vertex has absorbed), so
  // deep reductions cannot drift a face over. The remesh pipeline, whose
  // length-bound collapses stay near the input, leaves it off.
  bool keepFacingInput = true;
  // False: no collapses are checked ahead on worker threads; for a run that
  // shares the cores with runs of its own kind (one per strip of a mesh).
  bool checkAhead = true;
  std::function<bool(float)> progress;
};

struct DecimateResult {
  int32_t removedVertCount = 0;
  int32_t removedFaceCount = 0;
  // Root of the cost at which a limit stopped the run; maxError when the
  // queue ran empty; 0 when cancelled during set-up.
  double lastError = 0;
  bool cancelled = false;
};

// Collapses edges in order of increasing cost until a limit is reached or no
// collapse is admissible. With no limit at all, half of the faces (of the
// region when given) go. Results do not depend on the thread count.
TESSEL_API DecimateResult decimate(Tessel& mesh, const DecimateSettings& settings);

// One form per vertex slot: the planes of the faces around each vertex of the
// part (and the lines of its boundary and crease edges), plus the stabilizer
// on the diagonal.
TESSEL_API WoldVector<QuadraticForm3d, VertId> computeFormsAtVertices(const RegionMesh<FaceTag>& part,
                                                                       double stabilizer, bool angleWeightedPlanes,
                                                                       const EdgeBitSet* creases);

}  // namespace alg
}  // namespace wold
