#pragma once

#include <cfloat>
#include <functional>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/math/Id.h"

namespace wold {

class Tessel;

// Options of the edge-path searches; copied for every single search.
struct DijkstraPathOptions {
  // A search fails when the vertex it settles next has a larger sum of weights.
  double maxWeightSum = DBL_MAX;
  // Within one call, a found path blocks its own edges for the later searches;
  // without shared vertices also every edge at its inner vertices.
  bool allowSharedVertices = false;
  // Ignore blocked edges altogether.
  bool allowSharedEdges = false;
  // A half-edge may be walked only when this accepts it; empty accepts all.
  std::function<bool(const Tessel&, HEdgeId)> edgeFilter;
  // Cost of walking a half-edge; empty means the length of its edge.
  std::function<double(const Tessel&, HEdgeId)> edgeWeight;
};

// Paths are chains of half-edges from the first vertex to the last; empty means
// none. The searches read the mesh only and log their failures at error level
// (none for an invalid or repeated vertex).
TESSEL_API std::vector<HEdgeId> findDijkstraPath(const Tessel& mesh, VertId start, VertId end,
                                                 DijkstraPathOptions options = {});
// One path through all points in order; empty when any leg fails. A later
// leg avoids the edges of the earlier ones and, without shared vertices, the
// inner vertices of the path so far (the first point stays reachable, so a
// closed loop can return to it).
TESSEL_API std::vector<HEdgeId> findDijkstraPath(const Tessel& mesh, std::vector<VertId> points,
                                                 DijkstraPathOptions options = {});
// One path per pair that could be joined, in pair order (failing pairs are
// left out); each path blocks edges for the later pairs as above.
TESSEL_API std::vector<std::vector<HEdgeId>> findDijkstraPaths(const Tessel& mesh,
                                                               const std::vector<std::pair<VertId, VertId>>& pairs,
                                                               DijkstraPathOptions options = {});
// The shortest path by edge length from any source to the nearest target;
// empty when none is reachable or the nearest target is itself a source. Ids
// outside the vertex slots are skipped; nothing is logged.
TESSEL_API std::vector<HEdgeId> findMultiSourceDijkstraPath(const Tessel& mesh, const std::vector<VertId>& sources,
                                                            const std::vector<VertId>& targets);
// Sum of the edge lengths in path order (-1 for each edge not in use).
TESSEL_API double computePathLength(const Tessel& mesh, const std::vector<HEdgeId>& path);

// The single search the exported forms share (not exported): skips the edges
// set in `blocked` (one bit per edge slot) unless shared edges are allowed,
// and sets the edges of the path it finds.
std::vector<HEdgeId> findDijkstraPath(const Tessel& mesh, VertId start, VertId end, EdgeBitSet& blocked,
                                      DijkstraPathOptions options);

}  // namespace wold
