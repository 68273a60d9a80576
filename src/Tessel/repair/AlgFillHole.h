#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/math/Id.h"
#include "Tessel/repair/AlgMetric.h"

namespace wold {
class Tessel;
}

// Closing holes with triangles on their rim vertices, and joining two holes
// by a strip. A hole is named by a half-edge without a face on its left; its
// rim follows a given next map or else the mesh's boundary step. Every rim
// walk stops after as many steps as the mesh has half-edge slots, and a step
// that leaves the map, the edge slots or the chain (each half-edge starting
// where the previous one ends) means the rim does not close: nothing changes.
// Nothing here reports progress or observes cancellation; nothing throws.
namespace wold::alg {

struct FillHoleParams {
  // Empty triangle and edge members: the circumscribed metric.
  FillHoleMetric metric;
  // When given, every created face is set in it (the set grows as needed).
  FaceBitSet* outNewFaces = nullptr;
  // 0: no test. Otherwise no diagonal joins two rim vertices that a mesh edge
  // already joins; 2: the chosen triangulation is also repaired so that no
  // two of its diagonals join the same pair of vertices.
  int duplicateEdgePolicy = 0;
  // Plan the central-vertex fan instead of a triangulation.
  bool fanFill = false;
  // About this many split vertices are tried per sub-polygon; below 2 no plan
  // is made (execution then closes a triangle or builds the fan).
  int maxSplitCandidates = 20;
  // Cleared when planning starts, set when there is no plan or the best one
  // costs more than 1e10; fillHole then changes nothing.
  bool* badPlanFlag = nullptr;
  // The rim's successor of each rim half-edge; null: follow the mesh.
  const HEdgeNextMap* nextMap = nullptr;
};

struct HoleFillPlan {
  // New edges in order: (x, y) joins the origins of x and y. A reference
  // r >= 0 is a half-edge id, r < 0 the half-edge that item -r-1 creates.
  std::vector<std::pair<int, int>> items;
  // n - 2 for a triangulation of n rim edges, 1 for a triangular hole, n for
  // the fan, 0 when nothing is planned.
  int numTriangles = 0;
};

struct StitchHolesParams {
  // Empty triangle and edge members: the complex stitch metric.
  FillHoleMetric metric;
  // When given, every created face is set in it (the set grows as needed).
  FaceBitSet* outNewFaces = nullptr;
};

// Rims longer than this get no table (it grows with the square of the rim):
// a rim in a plane is filled flat, another on the facets of the Delaunay
// triangulation of its vertices, and by the fan (with a warning) only when
// neither exists.
inline constexpr int kMaxPlannedRimEdges = 3000;

// Pairs of rim positions beyond which two holes are not stitched (with a
// warning): the search table holds one cell per pair.
inline constexpr size_t kMaxStitchCells = size_t(3001) * 3001;

// The least-cost triangulation of the hole of h under the metric, by dynamic
// programming over pairs of rim positions (spans in parallel). A patch that
// would pass through itself or the surface is replaced by the best plan on
// the rim's Delaunay facets when one exists that does not. The fan plan
// when no triangulation is usable or the rim is too long; an empty plan with
// numTriangles 0 (flag set) when the rim does not close. Reads only.
TESSEL_API HoleFillPlan getHoleFillPlan(const Tessel& mesh, HEdgeId h, const FillHoleParams& params);

// Plans and executes unless the bad-plan flag went up; no change for a
// half-edge with a face on its left or a rim that does not close.
TESSEL_API void fillHole(Tessel& mesh, HEdgeId h, const FillHoleParams& params);
TESSEL_API void fillHoles(Tessel& mesh, const std::vector<HEdgeId>& holes, const FillHoleParams& params);

// Whether `loop` is exactly the hole rim walked by the mesh from loop[0].
TESSEL_API bool isHoleBd(const Tessel& mesh, const std::vector<HEdgeId>& loop);

// Inserts the plan's edges one by one, splitting a private copy of the rim
// loop, and adds a face wherever a piece has shrunk to a triangle. An item
// whose ends are already joined, or that refers to a skipped item, is skipped
// (its first member becomes -1; the others receive the half-edges they
// created), so its piece stays open; edges left without a face are removed
// again. An empty plan closes a triangular rim with one face and any other
// rim with the fan.
TESSEL_API void executeHoleFillPlan(Tessel& mesh, HEdgeId h, HoleFillPlan& plan, FaceBitSet* outNewFaces,
                                    const HEdgeNextMap* nextMap);

// One new vertex at the mean of the rim vertices and one face per rim
// half-edge; -1 (no change) when the rim does not close or no face fits.
TESSEL_API VertId fillHoleTrivially(Tessel& mesh, HEdgeId h, FaceBitSet* outNewFaces, const HEdgeNextMap* nextMap);

// Joins the holes of a and b by a closed strip of triangles, each with two
// corners on one rim and one on the other, chosen by a shortest-path search
// over pairs of rim positions that starts at the closest pair of rim vertices
// not yet joined by an edge, never bridges a pair an edge already joins and
// never fans a whole rim from one vertex (that bridge would come twice). The
// strip is built whole or not at all: false,
// with the mesh as it was, when either half-edge has a face on its left, a
// rim does not close, both name one rim, no strip is found, a bridge would
// repeat an edge, the mesh refuses a face or the rims are too long.
TESSEL_API bool stitchTwoHoles(Tessel& mesh, HEdgeId a, HEdgeId b, const StitchHolesParams& params);

}  // namespace wold::alg
