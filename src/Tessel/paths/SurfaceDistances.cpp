/*
 * Spreads distances from start vertices or points over the mesh with a priority queue, moving both
 * along edges and straight across triangles. The overloads differ in how they seed the front and
 * when they stop; each builds its own propagator, sets the update cap, seeds, advances and takes
 * the distances out. Vertices the front has not touched stay at DBL_MAX, while those at its edge
 * may hold values that a longer run would still lower.
 */
#include "Tessel/paths/SurfaceDistances.h"

#include <algorithm>
#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/VertexWalk.h"

namespace wold::alg {

namespace {

bool later(const FrontCandidate& a, const FrontCandidate& b) { return a.key > b.key; }

// Counts are kept in a uint8_t, so 255 is the highest cap; with a cap of 0 no vertex could ever
// advance.
int clampUpdates(int n) { return std::clamp(n, 1, 255); }

double above(double d) { return std::nextafter(d, DBL_MAX); }

// Seeds start vertices at 0 and relaxes them; starts are never queued.
void seedVertices(SurfaceDistancePropagator& prop, const VertBitSet& starts) {
  std::vector<VertId> seeds;
  for (VertId v : starts) {
    // Stopping at the first id outside the slots relies on the set giving its ids in ascending
    // order.
    if (!prop.inSlots(v)) break;
    seeds.push_back(v);
  }
  HashMap<VertId, double> zero;
  for (VertId v : seeds) zero[v] = 0;
  prop.addStartDistances(zero);
}

// The limit applies to the queue, not to the results: with maxDist 5, a vertex advanced at 4 can
// leave 7 in a neighbour across an edge of length 3.
void runUntil(SurfaceDistancePropagator& prop, double maxDist) {
  while (!prop.empty() && maxDist > prop.topKey()) prop.advance();
}

}  // namespace

SurfaceDistancePropagator::SurfaceDistancePropagator(const Tessel& mesh)
    : mesh_(mesh), distances_(mesh.RawVertexCount(), DBL_MAX), updateCounts_(mesh.RawVertexCount(), 0) {}

// With a target the straight-line distance to it is added, which steers the front there; it never
// exceeds the remaining way over the surface.
double SurfaceDistancePropagator::keyOf(double d, VertId v) const {
  return target_ ? d + wold::distance(mesh_.GetVertex(v), *target_) : d;
}

void SurfaceDistancePropagator::push(VertId v, double key) {
  candidates_.push_back({v, key});
  std::push_heap(candidates_.begin(), candidates_.end(), later);
}

// Only a strict drop is stored and queued. Older entries for v stay in the heap until advance
// discards them. v must lie inside the slots.
bool SurfaceDistancePropagator::offerDistance(VertId v, double d) {
  double& cur = distances_[size_t(v.id)];
  if (!(d < cur)) return false;
  cur = d;
  push(v, keyOf(d, v));
  return true;
}

void SurfaceDistancePropagator::addStartFacePoint(const MeshFacePoint& p) {
  if (!mesh_.Valid(p.hedge)) return;
  const Vector3d pos = facePoint(mesh_, p);
  forEachSupportVertex(mesh_, p, [&](VertId v) { addStartVertex(v, wold::distance(mesh_.GetVertex(v), pos)); });
}

void SurfaceDistancePropagator::addStartDistances(const HashMap<VertId, double>& startDistances) {
  // Relaxation follows ascending ids so the result does not depend on the
  // map's iteration order.
  std::vector<VertId> seeds;
  seeds.reserve(startDistances.size());
  for (const auto& [v, d] : startDistances) {
    if (!inSlots(v)) continue;
    seeds.push_back(v);
    if (d < distances_[size_t(v.id)]) distances_[size_t(v.id)] = d;
  }
  std::sort(seeds.begin(), seeds.end());
  // Relaxing waits until all start values are written, so triangle updates see every seed.
  for (VertId v : seeds) relaxNeighbours(v);
}

VertId SurfaceDistancePropagator::advance() {
  while (!candidates_.empty()) {
    std::pop_heap(candidates_.begin(), candidates_.end(), later);
    const FrontCandidate c = candidates_.back();
    candidates_.pop_back();
    // The vertex has been lowered since this entry was pushed, and a newer entry stands for it.
    if (c.key > keyOf(distances_[size_t(c.vertex.id)], c.vertex)) continue;
    uint8_t& count = updateCounts_[size_t(c.vertex.id)];
    // A vertex can be lowered again after its turn. Once the cap is reached it keeps the lower
    // distance but no longer passes it on.
    if (count >= maxVertUpdates_) continue;
    ++count;
    relaxNeighbours(c.vertex);
    return c.vertex;
  }
  return VertId();
}

void SurfaceDistancePropagator::relaxNeighbours(VertId v) {
  const double dv = distances_[size_t(v.id)];
  forEachOutgoing(mesh_, v, [&](HEdgeId h) {
    // A faceless edge still has its geometric length; the checked length (-1)
    // would make it a free step.
    double c = dv + mesh_.GetEdgeLengthUnsafe(h);
    // Zero-length edges, or ones lost to rounding, still raise the distance by the smallest step,
    // so two vertices cannot keep lowering each other.
    if (c <= dv) c = above(dv);
    // A neighbour just lowered is queued, and its triangles wait for its own turn. Otherwise both
    // ends already have values to carry across the two faces.
    if (!offerDistance(mesh_.HEDest(h), c)) {
      updateAcrossTriangle(h);
      updateAcrossTriangle(twin(h));
    }
  });
}

// Treats the front as a straight line crossing edge a-b and extends it to the third vertex c. ca
// and cb are the squared cosines of the angles that the travel direction and edge a-c make with
// a-b. With dA = dB = 0, u = (4,0,0) and w = (1,3,0), ca is 0, cb is 16 / 160 = 0.1 and dC is 3,
// less than the 3.16 along a-c.
void SurfaceDistancePropagator::updateAcrossTriangle(HEdgeId h) {
  if (!mesh_.HELeft(h).isValid()) return;
  VertId a = mesh_.HEOrg(h), b = mesh_.HEDest(h);
  if (distances_[size_t(b.id)] < distances_[size_t(a.id)]) std::swap(a, b);
  const VertId c = mesh_.HEDest(mesh_.HENext(h));
  if (!c.isValid()) return;
  const double dA = distances_[size_t(a.id)], dB = distances_[size_t(b.id)];
  const Vector3d pA = mesh_.GetVertex(a);
  const Vector3d u = mesh_.GetVertex(b) - pA, w = mesh_.GetVertex(c) - pA;
  const double uw = dot(u, w);
  if (uw <= 0) return;
  const double delta = dB - dA;
  const double uu = u.lengthSq(), ww = w.lengthSq();
  // No straight front can make the values differ by the edge's full length or more.
  if (uu <= delta * delta) return;
  if (uu * ww <= 0) return;
  double cb = uw * uw / (uu * ww);
  const double ca = delta * delta / uu;
  // The path to c would pass through a or outside the edge beyond it, so the edge steps cover it.
  if (cb <= ca) return;
  const Vector3d bc = w - u;
  const double c2 = dot(u, bc);
  // The same test at the other end, for a path through or beyond b.
  if (c2 >= 0 && c2 * c2 >= bc.lengthSq() * delta * delta) return;
  cb = std::min(cb, 1.0);
  double dC = dA + std::sqrt(ww) * (std::sqrt((1 - ca) * (1 - cb)) + std::sqrt(ca * cb));
  if (dC <= dA) dC = above(dA);
  offerDistance(c, dC);
}

std::vector<double> computeSurfaceDistances(const Tessel& mesh, const VertBitSet& starts, double maxDist,
                                            int maxVertUpdates) {
  SurfaceDistancePropagator prop(mesh);
  prop.setMaxVertUpdates(clampUpdates(maxVertUpdates));
  seedVertices(prop, starts);
  runUntil(prop, maxDist);
  return prop.takeDistances();
}

std::vector<double> computeSurfaceDistances(const Tessel& mesh, const VertBitSet& starts, const VertBitSet& targets,
                                            double maxDist, int maxVertUpdates) {
  SurfaceDistancePropagator prop(mesh);
  prop.setMaxVertUpdates(clampUpdates(maxVertUpdates));
  seedVertices(prop, starts);
  VertBitSet goals = targets;
  // Starts are seeded without being queued, so advance would not report them and n could not reach
  // 0.
  for (VertId v : starts) {
    if (size_t(v.id) >= goals.size()) break;
    goals.reset(v);
  }
  size_t n = goals.count();
  while (n > 0 && !prop.empty() && maxDist > prop.topKey()) {
    const VertId v = prop.advance();
    if (goals.test(v)) --n;
  }
  return prop.takeDistances();
}

std::vector<double> computeSurfaceDistances(const Tessel& mesh, const HashMap<VertId, double>& startDistances,
                                            double maxDist, int maxVertUpdates) {
  SurfaceDistancePropagator prop(mesh);
  prop.setMaxVertUpdates(clampUpdates(maxVertUpdates));
  prop.addStartDistances(startDistances);
  runUntil(prop, maxDist);
  return prop.takeDistances();
}

std::vector<double> computeSurfaceDistances(const Tessel& mesh, const MeshFacePoint& start, const MeshFacePoint& end,
                                            bool* endReached, int maxVertUpdates) {
  SurfaceDistancePropagator prop(mesh);
  prop.setMaxVertUpdates(clampUpdates(maxVertUpdates));
  // The target must be set before seeding, so that all keys in the heap are measured alike.
  if (mesh.Valid(end.hedge)) prop.setTarget(facePoint(mesh, end));
  prop.addStartFacePoint(start);
  std::vector<VertId> goals;
  forEachSupportVertex(mesh, end, [&](VertId v) { goals.push_back(v); });
  if (endReached) *endReached = true;
  while (!goals.empty()) {
    // An invalid vertex means the queue ran dry before all of the end's vertices had their turn.
    const VertId v = prop.advance();
    if (!v.isValid()) {
      if (endReached) *endReached = false;
      break;
    }
    std::erase(goals, v);
  }
  return prop.takeDistances();
}

std::vector<double> computeSurfaceDistances(const Tessel& mesh, const MeshFacePoint& start, double maxDist,
                                            int maxVertUpdates) {
  SurfaceDistancePropagator prop(mesh);
  prop.setMaxVertUpdates(clampUpdates(maxVertUpdates));
  // No target is set here, so the keys compared with maxDist are plain distances.
  prop.addStartFacePoint(start);
  runUntil(prop, maxDist);
  return prop.takeDistances();
}

std::vector<double> computeSurfaceDistances(const Tessel& mesh, const std::vector<MeshFacePoint>& starts,
                                            double maxDist, int maxVertUpdates) {
  SurfaceDistancePropagator prop(mesh);
  prop.setMaxVertUpdates(clampUpdates(maxVertUpdates));
  // All starts go in before the front moves, so one run serves them together.
  for (const MeshFacePoint& p : starts) prop.addStartFacePoint(p);
  runUntil(prop, maxDist);
  return prop.takeDistances();
}

}  // namespace wold::alg
