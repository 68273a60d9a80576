#pragma once

#include <algorithm>
#include <cfloat>
#include <functional>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/paths/VertexWalk.h"

// Dijkstra-style fronts over the vertices of a mesh, driven by an edge metric,
// and the growth, shrinkage and vertex-chain searches built on them. All of it
// reads the mesh and runs on the calling thread.
namespace wold::alg {

// The cost of stepping along a half-edge, called with the half-edge that leaves
// the vertex being expanded. Any sign is allowed; an accumulated metric of
// DBL_MAX or more is never taken, so DBL_MAX (or infinity) forbids a step.
using EdgeMetric = std::function<double(HEdgeId)>;

// The length of the half-edge's edge; DBL_MAX (never walked) for an edge not
// in use, such as one without faces. The callable keeps a reference to the
// mesh.
TESSEL_API EdgeMetric edgeLengthMetric(const Tessel& mesh);
// 1 for every half-edge: the metric of a vertex is its hop count.
TESSEL_API EdgeMetric identityMetric();

struct VertexMetricRecord {
  HEdgeId back;             // leaves this vertex toward the one it was reached from; -1 for a seed
  double metric = DBL_MAX;  // best known sum from the seeds
};

struct FrontCandidate {
  VertId vertex;
  double key = 0;
};

// What reachNext takes from a front; vertex -1 and DBL_MAX values once the
// front is exhausted.
struct ReachedVertex {
  VertId vertex;
  HEdgeId back;
  double key = DBL_MAX;
  double metric = DBL_MAX;
};

struct MetricSeed {
  VertId vertex;
  double metric = 0;
};

// Key of a plain front: the metric itself.
struct NoKeyPenalty {
  double keyOf(VertId, double metric) const { return metric; }
};

// Key of a targeted front: the metric plus the straight distance to the target,
// a lower bound of the remaining edge-length cost.
struct TargetDistancePenalty {
  const Tessel* mesh = nullptr;
  Vector3d target;
  double keyOf(VertId v, double metric) const { return metric + distance(mesh->GetVertex(v), target); }
};

// Improved vertices are pushed again rather than updated in the heap; entries
// whose key no longer matches their vertex's record are skipped on the way
// out. Records live in a hash map, so memory follows the explored area.
template <class Penalty>
class VertexMetricFront {
 public:
  VertexMetricFront(const Tessel& mesh, EdgeMetric metric, Penalty penalty = {})
      : penalty_(penalty), mesh_(mesh), metric_(std::move(metric)) {}

  double keyOf(VertId v, double metric) const { return penalty_.keyOf(v, metric); }

  // Seeds v when startMetric is below its recorded metric.
  bool addStart(VertId v, double startMetric) {
    VertexMetricRecord& rec = records_[v];
    if (!(startMetric < rec.metric)) return false;
    rec = {HEdgeId(), startMetric};
    push(v, keyOf(v, startMetric));
    return true;
  }

  // The smallest key on the heap, DBL_MAX when it is empty (stale entries
  // included).
  double topKey() const { return candidates_.empty() ? DBL_MAX : candidates_.front().key; }

  ReachedVertex reachNext() {
    while (!candidates_.empty()) {
      std::pop_heap(candidates_.begin(), candidates_.end(), later);
      const FrontCandidate c = candidates_.back();
      candidates_.pop_back();
      const VertexMetricRecord& rec = records_.find(c.vertex)->second;
      if (c.key <= keyOf(c.vertex, rec.metric)) return {c.vertex, rec.back, c.key, rec.metric};
    }
    return {};
  }

  // Relaxes every half-edge leaving r.vertex in edge-list order; whether a
  // neighbour improved. A vertex without edges (also a free or out-of-range
  // slot) has no neighbours.
  bool expandFrom(const ReachedVertex& r) {
    if (r.vertex.id < 0) return false;
    bool improved = false;
    forEachOutgoing(mesh_, r.vertex, [&](HEdgeId h) {
      const double c = metric_(h) + r.metric;
      if (!(c < DBL_MAX)) return;
      const VertId w = mesh_.HEDest(h);
      VertexMetricRecord& rec = records_[w];
      if (!(c < rec.metric)) return;
      rec = {twin(h), c};
      push(w, keyOf(w, c));
      improved = true;
    });
    return improved;
  }

  // The record of v without creating one; null for an untouched vertex.
  const VertexMetricRecord* record(VertId v) const {
    const auto it = records_.find(v);
    return it == records_.end() ? nullptr : &it->second;
  }

  // The back half-edges from v toward a seed; empty for a seed or an untouched
  // vertex. Negative metrics can close a loop of back links, so the walk takes
  // at most one step per record.
  std::vector<HEdgeId> pathBack(VertId v) const {
    std::vector<HEdgeId> path;
    for (const VertexMetricRecord* rec = record(v); rec && rec->back.id >= 0 && path.size() < records_.size();
         rec = record(mesh_.HEDest(rec->back)))
      path.push_back(rec->back);
    return path;
  }

 private:
  static bool later(const FrontCandidate& a, const FrontCandidate& b) { return a.key > b.key; }
  void push(VertId v, double key) {
    candidates_.push_back({v, key});
    std::push_heap(candidates_.begin(), candidates_.end(), later);
  }

  Penalty penalty_;
  const Tessel& mesh_;
  EdgeMetric metric_;
  HashMap<VertId, VertexMetricRecord> records_;
  std::vector<FrontCandidate> candidates_;
};

using PlainMetricFront = VertexMetricFront<NoKeyPenalty>;
using TargetedMetricFront = VertexMetricFront<TargetDistancePenalty>;

// Calls f(v) for each vertex that carries p: its corner when p lies at one,
// else both ends of the edge it lies on, else the three corners (origin,
// destination, apex of p.hedge). A point whose half-edge is not in use, or
// whose apex is needed but missing, carries no vertex.
TESSEL_API void forEachSupportVertex(const Tessel& mesh, const MeshFacePoint& p, const std::function<void(VertId)>& f);

// Adds to `region` (grown as needed) every vertex within `distance` of it.
// False, with the vertices added so far kept, when progress asked to stop; it
// is asked every 1024 vertices taken and once at the end.
TESSEL_API bool expandVertsByMetric(const Tessel& mesh, const EdgeMetric& metric, VertBitSet& region, double distance,
                                    ProgressFn progress = {});
// The face forms work from the region's boundary vertices (those with faces
// inside and outside): they grow those by `distance`, then add to the region
// (expand) or remove from it (shrink) every valid face whose three corners
// were reached. False, with the region unchanged, when progress asked to stop.
TESSEL_API bool expandFacesByMetric(const Tessel& mesh, const EdgeMetric& metric, FaceBitSet& region, double distance,
                                    ProgressFn progress = {});
TESSEL_API bool shrinkFacesByMetric(const Tessel& mesh, const EdgeMetric& metric, FaceBitSet& region, double distance,
                                    ProgressFn progress = {});

// The two vertex-chain searches. Both return the half-edges of a chain, or an
// empty one with the reached-vertex outputs untouched when there is none
// within maxMetric; a null output is skipped.
//
// Grows a front from each seed list until the two meet at the cheapest known
// vertex; the chain leads from a start seed to an end seed.
TESSEL_API std::vector<HEdgeId> findMetricPathBidirectional(const Tessel& mesh, const EdgeMetric& metric,
                                                            const MetricSeed* startSeeds, int startCount,
                                                            const MetricSeed* endSeeds, int endCount,
                                                            VertId* startReached, VertId* endReached,
                                                            double maxMetric = DBL_MAX);
// Searches by edge length from the support vertices of `end` toward those of
// `start`, guided by the straight distance to `start`; the chain leads from a
// support vertex of start to one of end.
TESSEL_API std::vector<HEdgeId> findMetricPathTargeted(const Tessel& mesh, const MeshFacePoint& start,
                                                       const MeshFacePoint& end, VertId* startReached,
                                                       VertId* endReached, double maxMetric = DBL_MAX);

}  // namespace wold::alg
