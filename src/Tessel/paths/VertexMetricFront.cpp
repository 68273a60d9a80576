/*
 * Searches over mesh vertices with an edge cost supplied by the caller, used to grow or shrink
 * regions and to find edge paths between seeds. Region functions on faces work through vertices:
 * they spread from the region's rim and then take the faces enclosed by what was reached. Path
 * functions return half-edges directed from start to end and report the end vertices through
 * optional pointers, which they write on success only.
 */
#include "Tessel/paths/VertexMetricFront.h"

#include <algorithm>

#include "Tessel/paths/AlgRegionBoundary.h"

namespace wold::alg {

// An edge without faces has no length (-1), and a step of -1 each way would
// let its two ends improve each other without end; such an edge is no part
// of the surface, so it is not walked.
EdgeMetric edgeLengthMetric(const Tessel& mesh) {
  // Holds the mesh by reference, so it must outlive the metric. Half-edges 6 and 7 both map to
  // edge 3, which makes the cost equal in both directions.
  return [&mesh](HEdgeId h) {
    const EdgeId e(h.id >> 1);
    return mesh.Valid(e) ? mesh.GetEdgeLengthUnsafe(e) : DBL_MAX;
  };
}

EdgeMetric identityMetric() {
  return [](HEdgeId) { return 1.0; };
}

// Reports the corners of the smallest element that holds p: one for a vertex, two for an edge,
// three for the inside of a triangle.
void forEachSupportVertex(const Tessel& mesh, const MeshFacePoint& p, const std::function<void(VertId)>& f) {
  if (!mesh.Valid(p.hedge)) return;
  auto apex = [&]() {
    const HEdgeId next = mesh.HENext(p.hedge);
    return next.isValid() ? mesh.HEDest(next) : VertId();
  };
  auto emit = [&](VertId v) {
    if (v.isValid()) f(v);
  };
  switch (p.bary.inVertex()) {
    case 0: return emit(mesh.HEOrg(p.hedge));
    case 1: return emit(mesh.HEDest(p.hedge));
    case 2: return emit(apex());
    default: break;
  }
  if (const MeshEdgePoint e = p.onEdge(mesh); e.valid()) {
    emit(mesh.HEOrg(e.hedge));
    emit(mesh.HEDest(e.hedge));
    return;
  }
  const VertId c = apex();
  // Tested before the first call of f, so a triangle without a third corner reports nothing
  // instead of two of its corners.
  if (!c.isValid()) return;
  f(mesh.HEOrg(p.hedge));
  f(mesh.HEDest(p.hedge));
  f(c);
}

bool expandVertsByMetric(const Tessel& mesh, const EdgeMetric& metric, VertBitSet& region, double distance,
                         ProgressFn progress) {
  PlainMetricFront front(mesh, metric);
  for (VertId v : region) front.addStart(v, 0);
  int taken = 0;
  for (ReachedVertex r = front.reachNext(); r.vertex.isValid(); r = front.reachNext()) {
    // Relies on the front handing out vertices by increasing key; a vertex at exactly distance
    // still joins the region.
    if (r.key > distance) break;
    region.setGrowing(r.vertex, true);
    front.expandFrom(r);
    // Progress is asked at the first vertex and then once per 1024. A stop here leaves region with
    // the vertices added so far.
    if (progress && taken % 1024 == 0 && !progress(float(r.key / distance))) return false;
    ++taken;
  }
  return reportProgress(progress, 1.0f);
}

namespace {

// The faces all of whose corners lie within `distance` of the region's
// boundary vertices; false when progress asked to stop.
bool facesNearRim(const Tessel& mesh, const EdgeMetric& metric, const FaceBitSet& region, double distance,
                  ProgressFn progress, FaceBitSet& faces) {
  // Starts as the rim vertices and is grown in place, to both sides of the rim.
  VertBitSet verts = getRegionBoundaryVerts(mesh, region);
  if (!expandVertsByMetric(mesh, metric, verts, distance, std::move(progress))) return false;
  faces = getInnerFaces(mesh, verts);
  return true;
}

}  // namespace

bool expandFacesByMetric(const Tessel& mesh, const EdgeMetric& metric, FaceBitSet& region, double distance,
                         ProgressFn progress) {
  FaceBitSet faces;
  // A stop leaves region as it was, because the faces are collected apart. Those already inside
  // change nothing in the union.
  if (!facesNearRim(mesh, metric, region, distance, std::move(progress), faces)) return false;
  region |= faces;
  return true;
}

bool shrinkFacesByMetric(const Tessel& mesh, const EdgeMetric& metric, FaceBitSet& region, double distance,
                         ProgressFn progress) {
  FaceBitSet faces;
  if (!facesNearRim(mesh, metric, region, distance, std::move(progress), faces)) return false;
  // Faces near the rim but outside the region are not in it, so the subtraction removes just the
  // inner band.
  region -= faces;
  return true;
}

namespace {

// One step of the bidirectional search on `grow`; a popped vertex that the
// other front has reached is a meeting candidate.
void meetStep(PlainMetricFront& grow, const PlainMetricFront& other, bool keepGrowing, VertId& join, double& best) {
  const ReachedVertex r = grow.reachNext();
  if (!r.vertex.isValid()) return;
  if (keepGrowing) grow.expandFrom(r);
  // The record is null for a vertex the other front has not reached. Otherwise the two metrics add
  // up to the length of a path through this vertex: 4 and 5 replace a best of 10.
  const VertexMetricRecord* rec = other.record(r.vertex);
  if (rec && r.metric + rec->metric < best) {
    join = r.vertex;
    best = r.metric + rec->metric;
  }
}

}  // namespace

std::vector<HEdgeId> findMetricPathBidirectional(const Tessel& mesh, const EdgeMetric& metric,
                                                 const MetricSeed* startSeeds, int startCount,
                                                 const MetricSeed* endSeeds, int endCount, VertId* startReached,
                                                 VertId* endReached, double maxMetric) {
  PlainMetricFront s(mesh, metric), e(mesh, metric);
  for (int i = 0; i < startCount; ++i) s.addStart(startSeeds[i].vertex, startSeeds[i].metric);
  for (int i = 0; i < endCount; ++i) e.addStart(endSeeds[i].vertex, endSeeds[i].metric);

  bool keepGrowing = true;
  VertId join;
  // Meetings must be strictly below this, so a path of exactly maxMetric is not accepted.
  double best = maxMetric;
  // Once the two top keys cannot beat the best meeting, the fronts only drain:
  // popped vertices are still tested but no longer expanded.
  for (;;) {
    const double ts = s.topKey(), te = e.topKey();
    // With best = 10, top keys 6 and 5 sum to 11 and end the growth. Without a meeting the fronts
    // go on, since best is then just the caller's limit.
    if (keepGrowing && join.isValid() && ts + te >= best) keepGrowing = false;
    if (te < ts) {
      meetStep(e, s, keepGrowing, join, best);
    } else {
      // Here ts is not above te, so a key of DBL_MAX means that both heaps are exhausted.
      if (ts >= DBL_MAX) break;
      meetStep(s, e, keepGrowing, join, best);
    }
  }
  if (!join.isValid()) return {};

  // This half runs from join back to the start seeds. Reversing the order and taking twins turns
  // join-b, b-a into a-b, b-join, after which the half from join to the end seeds can be appended.
  std::vector<HEdgeId> path = s.pathBack(join);
  std::reverse(path.begin(), path.end());
  for (HEdgeId& h : path) h = twin(h);
  const std::vector<HEdgeId> tail = e.pathBack(join);
  path.insert(path.end(), tail.begin(), tail.end());

  // The path is empty when join is a seed of both fronts; it then serves as first and last vertex.
  const VertId first = path.empty() ? join : mesh.HEOrg(path.front());
  const VertId last = path.empty() ? join : mesh.HEDest(path.back());
  if (startReached) *startReached = first;
  if (endReached) *endReached = last;
  return path;
}

std::vector<HEdgeId> findMetricPathTargeted(const Tessel& mesh, const MeshFacePoint& start, const MeshFacePoint& end,
                                            VertId* startReached, VertId* endReached, double maxMetric) {
  const Vector3d startPos = facePoint(mesh, start), endPos = facePoint(mesh, end);
  // The front grows from end toward start, so pathBack from a start vertex already runs in path
  // order and needs no reversal.
  TargetedMetricFront front(mesh, edgeLengthMetric(mesh), TargetDistancePenalty{&mesh, startPos});
  forEachSupportVertex(mesh, end, [&](VertId v) { front.addStart(v, distance(mesh.GetVertex(v), endPos)); });
  std::vector<VertId> goals;
  forEachSupportVertex(mesh, start, [&](VertId v) { goals.push_back(v); });

  ReachedVertex r = front.reachNext();
  front.expandFrom(r);
  while (r.vertex.isValid() && r.metric <= maxMetric) {
    // The first support vertex of start to be taken from the front ends the search.
    if (std::find(goals.begin(), goals.end(), r.vertex) != goals.end()) {
      std::vector<HEdgeId> path = front.pathBack(r.vertex);
      if (startReached) *startReached = r.vertex;
      if (endReached) *endReached = path.empty() ? r.vertex : mesh.HEDest(path.back());
      return path;
    }
    r = front.reachNext();
    front.expandFrom(r);
  }
  // The reached vertices keep the caller's values here, which tells a failed search from an empty
  // path at a shared vertex.
  return {};
}

}  // namespace wold::alg
