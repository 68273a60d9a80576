/*
 * Finds chains of half-edges over the mesh's edge graph by settling vertices in order of rising
 * cost. The single-pair search stores for each reached vertex the half-edge that arrived there,
 * then follows these back from the end. The forms for several points or pairs run it repeatedly
 * over one shared set of blocked edges, so every path found narrows the later searches. The
 * multi-source search works apart from these: it keeps its own heap, knows no blocking, and
 * remembers previous vertices instead of half-edges.
 */
#include "Tessel/paths/DijkstraPath.h"

#include <algorithm>
#include <limits>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/paths/IndexPriorityQueue.h"
#include "Tessel/paths/VertexWalk.h"

namespace wold {

namespace {

// Marks a vertex not yet reached. A new sum must be smaller than the stored one, so a sum of
// FLT_MAX or more never reaches a vertex.
constexpr double kUnreached = FLT_MAX;

// Blocks every edge at the origin of path[from..].
void blockEdgesAtOrigins(const Tessel& mesh, const std::vector<HEdgeId>& path, size_t from, EdgeBitSet& blocked) {
  // With all its edges blocked a vertex can be neither entered nor left, so edge bits alone keep
  // paths from meeting at it.
  for (size_t i = from; i < path.size(); ++i)
    for (int e : mesh.VertexEdgeLists().values(mesh.HEOrg(path[i]).id)) blocked.set(EdgeId(e));
}

}  // namespace

std::vector<HEdgeId> findDijkstraPath(const Tessel& mesh, VertId start, VertId end, EdgeBitSet& blocked,
                                      DijkstraPathOptions options) {
  if (!mesh.Valid(start) || !mesh.Valid(end) || start == end) return {};
  const auto& filter = options.edgeFilter;
  const auto& weight = options.edgeWeight;

  const size_t n = mesh.RawVertexCount();
  std::vector<double> dist(n, kUnreached);
  // The start's entry stays invalid, because its distance is set before the loop and a settled
  // vertex is not improved; the walk back from the end stops there.
  std::vector<HEdgeId> pred(n);
  IndexPriorityQueue<double, VertId> queue(n);
  queue.Insert(start, 0.0);
  dist[size_t(start.id)] = 0;

  while (!queue.empty()) {
    const VertId t = queue.Dequeue();
    if (t == end) break;
    const double dt = dist[size_t(t.id)];
    if (dt > options.maxWeightSum) {
      logError("Dijkstra: maxWeightSum exceeded");
      return {};
    }
    alg::forEachOutgoing(mesh, t, [&](HEdgeId h) {
      // Blocking is per edge and so shuts both directions, while the filter sees the half-edge and
      // can allow just one.
      if (!options.allowSharedEdges && blocked.test(edgeOf(h))) return;
      if (filter && !filter(mesh, h)) return;
      // An edge without faces has no length (it reads -1): not a way to walk.
      if (!weight && !mesh.Valid(edgeOf(h))) return;
      const VertId d = mesh.HEDest(h);
      const double s = dt + (weight ? weight(mesh, h) : mesh.GetEdgeLength(edgeOf(h)));
      double& dd = dist[size_t(d.id)];
      // The negated form also rejects a NaN sum; on an equal sum the earlier way stays.
      if (!(s < dd)) return;
      // A reached vertex that left the queue is settled and final: only a
      // negative weight could improve it, and a cycle of those would never
      // let the search end.
      const bool queued = queue.Contains(d);
      if (!queued && dd != kUnreached) return;
      dd = s;
      pred[size_t(d.id)] = h;
      if (queued)
        queue.Update(d, s);
      else
        queue.Insert(d, s);
    });
  }

  if (!pred[size_t(end.id)].isValid()) {
    logError("Dijkstra: no path found from {} to {}", start, end);
    return {};
  }
  std::vector<HEdgeId> path;
  for (HEdgeId h = pred[size_t(end.id)]; h.isValid(); h = pred[size_t(mesh.HEOrg(h).id)]) path.push_back(h);
  std::reverse(path.begin(), path.end());
  for (HEdgeId h : path) blocked.set(edgeOf(h));
  return path;
}

std::vector<HEdgeId> findDijkstraPath(const Tessel& mesh, VertId start, VertId end, DijkstraPathOptions options) {
  return findDijkstraPath(mesh, std::vector<VertId>{start, end}, std::move(options));
}

std::vector<HEdgeId> findDijkstraPath(const Tessel& mesh, std::vector<VertId> points, DijkstraPathOptions options) {
  if (points.size() < 2) return {};
  EdgeBitSet blocked(mesh.RawEdgeCount());
  std::vector<HEdgeId> result;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    // Without this a repeated point would give an empty leg, which is taken for a failure below.
    if (points[i] == points[i + 1]) continue;
    const std::vector<HEdgeId> leg = findDijkstraPath(mesh, points[i], points[i + 1], blocked, options);
    if (leg.empty()) return {};
    result.insert(result.end(), leg.begin(), leg.end());
    // For points A, B, C with legs A-x-B and B-y-C, the first leg blocks only x and the second
    // blocks B and y. A leg's last vertex is not an origin in it, so it stays open for the next
    // leg to leave from.
    if (!options.allowSharedVertices) blockEdgesAtOrigins(mesh, leg, i == 0 ? 1 : 0, blocked);
  }
  return result;
}

std::vector<std::vector<HEdgeId>> findDijkstraPaths(const Tessel& mesh,
                                                    const std::vector<std::pair<VertId, VertId>>& pairs,
                                                    DijkstraPathOptions options) {
  EdgeBitSet blocked(mesh.RawEdgeCount());
  std::vector<std::vector<HEdgeId>> result;
  for (const auto& [a, b] : pairs) {
    if (a == b) continue;
    std::vector<HEdgeId> path = findDijkstraPath(mesh, a, b, blocked, options);
    // A skipped pair shifts the later results, so an index in the result need not match the index
    // of its pair.
    if (path.empty()) continue;
    if (!options.allowSharedVertices && path.size() >= 2) blockEdgesAtOrigins(mesh, path, 1, blocked);
    result.push_back(std::move(path));
  }
  return result;
}

std::vector<HEdgeId> findMultiSourceDijkstraPath(const Tessel& mesh, const std::vector<VertId>& sources,
                                                 const std::vector<VertId>& targets) {
  if (sources.empty() || targets.empty()) return {};
  const size_t n = mesh.RawVertexCount();
  auto inSlots = [n](VertId v) { return v.id >= 0 && size_t(v.id) < n; };
  std::vector<double> dist(n, std::numeric_limits<double>::infinity());
  std::vector<VertId> pred(n);
  std::vector<char> isTarget(n, 0), settled(n, 0);
  for (VertId t : targets)
    if (inSlots(t)) isTarget[size_t(t.id)] = 1;

  using Entry = std::pair<double, VertId>;
  std::vector<Entry> heap;
  // The standard heap functions keep the greatest element in front, so the comparison is reversed
  // to bring the smallest distance there.
  auto later = [](const Entry& a, const Entry& b) { return a.first > b.first; };
  auto push = [&](double d, VertId v) {
    heap.emplace_back(d, v);
    std::push_heap(heap.begin(), heap.end(), later);
  };
  for (VertId s : sources) {
    if (!inSlots(s) || !(dist[size_t(s.id)] > 0)) continue;
    dist[size_t(s.id)] = 0;
    pred[size_t(s.id)] = VertId();
    push(0, s);
  }

  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const double d = heap.back().first;
    const VertId m = heap.back().second;
    heap.pop_back();
    // Stale entries, and vertices already settled.
    if (dist[size_t(m.id)] < d || settled[size_t(m.id)]) continue;
    settled[size_t(m.id)] = 1;
    if (!isTarget[size_t(m.id)]) {
      alg::forEachOutgoing(mesh, m, [&](HEdgeId h) {
        if (!mesh.Valid(edgeOf(h))) return;
        const VertId v = mesh.HEDest(h);
        const double u = d + mesh.GetEdgeLength(edgeOf(h));
        if (settled[size_t(v.id)] || !(u < dist[size_t(v.id)])) return;
        dist[size_t(v.id)] = u;
        pred[size_t(v.id)] = m;
        // Entries cannot be lowered in place, so an improved vertex is pushed again: after 5 and
        // then 3, the entry with 3 settles it and the one with 5 is dropped as stale.
        push(u, v);
      });
      continue;
    }
    std::vector<VertId> chain;
    for (VertId v = m; v.isValid(); v = pred[size_t(v.id)]) chain.push_back(v);
    std::reverse(chain.begin(), chain.end());
    // A single vertex means the nearest target is itself a source, which leaves no half-edge to
    // return.
    if (chain.size() < 2) return {};
    std::vector<HEdgeId> path;
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      const VertId a = chain[i], b = chain[i + 1];
      if (!mesh.Valid(a) || !mesh.Valid(b)) return {};
      const EdgeId e = mesh.FindEdgeUnsafe(a, b);
      const HEdgeId h = e.isValid() ? mesh.HalfEdge(e, a) : HEdgeId();
      if (!h.isValid()) return {};
      path.push_back(h);
    }
    return path;
  }
  return {};
}

double computePathLength(const Tessel& mesh, const std::vector<HEdgeId>& path) {
  double sum = 0.0;
  for (HEdgeId h : path) sum += mesh.GetEdgeLength(edgeOf(h));
  return sum;
}

}  // namespace wold
