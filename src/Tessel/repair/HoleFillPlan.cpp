#include <algorithm>
#include <cfloat>
#include <array>
#include <deque>
#include <memory>
#include <utility>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/repair/HoleLoops.h"
#include "Tessel/repair/HolePatch.h"
#include "Tessel/repair/PlanarHoleFill.h"

namespace wold::alg {

namespace {

// Start positions per parallel task of one span.
constexpr int kPositionsPerTask = 16;

// Rims up to this length are re-planned without their crossing triangles;
// each round costs a whole table.
constexpr int kReplannedRimEdges = 400;

struct SplitChange {
  int a, b, k;
};

// The dynamic-programming table over pairs of rim positions: cell (i, j) is
// the best triangulation of positions i .. j (mod n) closed by the diagonal
// j -> i, with its cost and the position of the triangle's third corner on
// that diagonal. Adjacent pairs are rim edges: cost 0, no split. A cell of
// span 2 or more without a split is unusable; it keeps the cost DBL_MAX,
// which no usable cell can have (a split is only taken strictly below it).
class Planner {
 public:
  Planner(const Tessel& mesh, const std::vector<HEdgeId>& rim, const FillHoleParams& params, FillHoleMetric metric)
      : mesh_(mesh), rim_(rim), n_(int(rim.size())), maxCandidates_(params.maxSplitCandidates),
        policy_(params.duplicateEdgePolicy), metric_(std::move(metric)) {
    addTerms_ = !metric_.combineMetric;
    verts_.reserve(rim.size());
    across_.reserve(rim.size());
    for (HEdgeId e : rim) {
      verts_.push_back(mesh.HEOrg(e));
      across_.push_back(detail::cornerAcross(mesh, e));
    }
    if (policy_ != 0) {
      // The cells ask once each; the rings are few and short.
      neighbours_.resize(rim.size());
      for (size_t i = 0; i < rim.size(); ++i)
        for (VertId w : mesh.VertexVertexIter(verts_[i])) neighbours_[i].push_back(w);
    }
    cost_.assign(size_t(n_) * size_t(n_), 0.0);
    split_.assign(size_t(n_) * size_t(n_), -1);
  }

  void fillTable() {
    const int tasks = (n_ + kPositionsPerTask - 1) / kPositionsPerTask;
    for (int s = 2; s <= n_ - 2; ++s) {
      Parallel::For(0, tasks, Parallel::CallSimplyMaker{}, [&](int task) {
        std::vector<int> candidates;
        candidates.reserve(size_t(std::min(maxCandidates_, n_)) + 2);
        const int end = std::min(n_, (task + 1) * kPositionsPerTask);
        for (int i = task * kPositionsPerTask; i < end; ++i) computeCell(i, s, candidates);
      });
    }
  }

  // Picks the closure (the triangle c, c+1, c+2 and the rest) and writes the
  // plan; false when no closure is usable.
  bool close(HoleFillPlan& plan, double& bestCost, std::vector<detail::PatchTriangle>& triangles) {
    bestCost = DBL_MAX;
    int bestC = -1;
    std::vector<SplitChange> changes, keptChanges;
    for (int c = 0; c < n_; ++c) {
      const int g = (c + 2) % n_;
      if (!usable(c, g) || !usable(g, c)) continue;
      double value = combine(cost(c, g), cost(g, c));
      if (metric_.edgeMetric) {
        const VertId a1 = apex(c, g), a2 = apex(g, c);
        if (a1.isValid() && a2.isValid()) value = combine(value, metric_.edgeMetric(verts_[c], verts_[g], a1, a2));
      }
      if (!(value < bestCost)) continue;
      if (policy_ == 2 && !repair(g, c, changes)) continue;
      bestCost = value;
      bestC = c;
      keptChanges = changes;
    }
    if (bestC < 0) return false;
    for (const SplitChange& ch : keptChanges) split(ch.a, ch.b) = ch.k;
    detail::writePlanItems(rim_, verts_, bestC, [this](int a, int b) { return split(a, b); }, plan, &triangles);
    return true;
  }

 private:
  // Stored by (span, start): the cells that one task reads for consecutive
  // starts then sit side by side, whatever candidates it samples.
  int at(int i, int j) const { return dist(i, j) * n_ + i; }
  double cost(int i, int j) const { return cost_[size_t(at(i, j))]; }
  int split(int i, int j) const { return split_[size_t(at(i, j))]; }
  int& split(int i, int j) { return split_[size_t(at(i, j))]; }
  int dist(int i, int j) const { return ((j - i) % n_ + n_) % n_; }
  int wrap(int i) const { return i < n_ ? i : i - n_; }
  // A mesh edge joins the vertices of rim positions i and j.
  bool joined(int i, int j) const {
    const auto& ring = neighbours_[size_t(i)];
    return std::find(ring.begin(), ring.end(), verts_[size_t(j)]) != ring.end();
  }
  bool usable(int i, int j) const { return cost(i, j) != DBL_MAX; }
  double combine(double total, double term) const {
    return addTerms_ ? total + term : metric_.combineMetric(total, term);
  }

  // The corner beyond the diagonal (i, j): its cell's split, else the third
  // corner of the mesh face across rim edge i (-1 without one).
  VertId apex(int i, int j) const { return apexAt(size_t(at(i, j)), i); }
  VertId apexAt(size_t cell, int i) const {
    const int m = split_[cell];
    return m >= 0 ? verts_[size_t(m)] : across_[size_t(i)];
  }

  // Distances from a cell's start of the positions tried as its split, for
  // a cell of `span`, increasing: all of them, or for long spans both ends
  // and a strided middle.
  void candidates(int span, std::vector<int>& out) const {
    out.clear();
    const int K = span - 1, M = maxCandidates_;
    auto add = [&](int t) { out.push_back(1 + t); };
    if (K <= M) {
      for (int t = 0; t < K; ++t) add(t);
      return;
    }
    const int q = M / 4, h2 = M / 2;
    int stride = (K - h2) / h2;
    const int count = stride >= 2 ? h2 : q;
    stride = std::max(stride, 2);
    for (int t = 0; t < q; ++t) add(t);
    for (int t = 0; t < count; ++t) add(stride / 2 - 1 + q + t * stride);
    for (int t = K - q; t < K; ++t) add(t);
  }

  // Best split of cell (i, i + span) among the candidate distances; (DBL_MAX,
  // -1) when none fits. Candidates with an unusable sub-cell are passed over,
  // so a chosen split always leads to usable cells on both sides.
  std::pair<double, int> evaluate(int i, int span, const std::vector<int>& dists) const {
    double best = DBL_MAX;
    int bestK = -1;
    const int j = wrap(i + span);
    const VertId vi = verts_[size_t(i)], vj = verts_[size_t(j)];
    if (vi == vj) return {best, bestK};
    for (int d : dists) {
      const int k = wrap(i + d);
      const size_t left = size_t(d) * size_t(n_) + size_t(i), right = size_t(span - d) * size_t(n_) + size_t(k);
      if (cost_[left] == DBL_MAX || cost_[right] == DBL_MAX) continue;
      double c = combine(cost_[left], cost_[right]);
      if (c > best) continue;
      const VertId vk = verts_[size_t(k)];
      if (metric_.triangleMetric) c = combine(c, metric_.triangleMetric(vi, vk, vj));
      if (metric_.edgeMetric) {
        if (const VertId a = apexAt(left, i); a.isValid()) c = combine(c, metric_.edgeMetric(vi, vk, a, vj));
        if (const VertId a = apexAt(right, k); a.isValid()) c = combine(c, metric_.edgeMetric(vk, vj, a, vi));
      }
      if (c < best) {
        best = c;
        bestK = k;
      }
    }
    return {best, bestK};
  }

  void computeCell(int i, int span, std::vector<int>& cands) {
    const int j = (i + span) % n_;
    const size_t cell = size_t(at(i, j));
    cost_[cell] = DBL_MAX;
    split_[cell] = -1;
    if (policy_ != 0 && joined(i, j)) return;
    candidates(span, cands);
    const auto [c, k] = evaluate(i, span, cands);
    cost_[cell] = c;
    split_[cell] = k;
  }

  // Policy 2: walks the triangulation under closure cell (g, c) and re-splits
  // every cell one of whose diagonals repeats a mesh edge or an earlier
  // diagonal; false when some cell has no other split.
  bool repair(int g, int c, std::vector<SplitChange>& changes) const {
    changes.clear();
    HashSet<std::pair<int, int>> used;
    auto pairOf = [&](int x, int y) {
      const int a = verts_[size_t(x)].id, b = verts_[size_t(y)].id;
      return std::pair<int, int>(std::min(a, b), std::max(a, b));
    };
    auto duplicate = [&](int x, int y) {
      const int d = dist(x, y);
      if (d == 1 || d == n_ - 1) return false;
      const VertId vx = verts_[size_t(x)], vy = verts_[size_t(y)];
      if (mesh_.Valid(vx) && mesh_.Valid(vy) && mesh_.FindEdgeUnsafe(vx, vy).isValid()) return true;
      return used.contains(pairOf(x, y));
    };
    std::deque<std::pair<int, int>> queue;
    auto enqueue = [&](int a, int b) {
      used.insert(pairOf(a, b));
      queue.emplace_back(a, b);
    };
    enqueue(g, c);
    std::vector<int> cands;
    while (!queue.empty()) {
      const int a = queue.front().first;
      const int b = queue.front().second;
      queue.pop_front();
      int m = split(a, b);
      if (duplicate(a, m) || duplicate(b, m)) {
        const int span = dist(a, b);
        candidates(span, cands);
        std::erase_if(cands, [&](int d) { return duplicate(a, wrap(a + d)) || duplicate(b, wrap(a + d)); });
        if (cands.empty()) return false;
        m = evaluate(a, span, cands).second;
        if (m < 0) return false;
        changes.push_back({a, b, m});
      }
      if (const int d = dist(m, a); d >= 2 && d <= n_ - 2) enqueue(a, m);
      if (const int d = dist(m, b); d >= 2 && d <= n_ - 2) enqueue(m, b);
    }
    return true;
  }

  const Tessel& mesh_;
  const std::vector<HEdgeId>& rim_;
  const int n_;
  const int maxCandidates_;
  const int policy_;
  FillHoleMetric metric_;
  bool addTerms_ = true;
  std::vector<VertId> verts_;
  std::vector<VertId> across_;
  std::vector<std::vector<VertId>> neighbours_;
  std::vector<double> cost_;
  std::vector<int> split_;
};

using TriangleKey = std::array<int, 3>;

TriangleKey triangleKey(VertId a, VertId b, VertId c) {
  TriangleKey k{a.id, b.id, c.id};
  std::sort(k.begin(), k.end());
  return k;
}

// The metric with the given triangles forbidden, whatever their corner order.
FillHoleMetric forbidding(const FillHoleMetric& metric, std::shared_ptr<const HashSet<TriangleKey>> forbidden) {
  FillHoleMetric out = metric;
  out.triangleMetric = [inner = metric.triangleMetric, forbidden](VertId a, VertId b, VertId c) {
    if (forbidden->contains(triangleKey(a, b, c))) return kForbiddenFillCost;
    return inner ? inner(a, b, c) : 0.0;
  };
  return out;
}

// Re-plans without the triangles that cross the surface or each other, a
// few rounds at most; false when every round still crosses or must use a
// forbidden triangle.
bool replanWithoutCrossings(const Tessel& mesh, const std::vector<HEdgeId>& rim, const FillHoleParams& params,
                            const FillHoleMetric& metric, const detail::HolePatchCheck& check,
                            std::vector<detail::PatchTriangle> triangles,
                            HoleFillPlan& plan, double& cost) {
  constexpr int kRounds = 48;
  auto forbidden = std::make_shared<HashSet<TriangleKey>>();
  std::vector<char> colliding;
  for (int round = 0; round < kRounds; ++round) {
    colliding.clear();
    if (!check.collides(triangles, &colliding)) return round > 0;
    for (size_t t = 0; t < triangles.size(); ++t)
      if (colliding[t]) forbidden->insert(triangleKey(triangles[t][0], triangles[t][1], triangles[t][2]));
    Planner planner(mesh, rim, params, forbidding(metric, forbidden));
    planner.fillTable();
    HoleFillPlan next;
    std::vector<detail::PatchTriangle> nextTriangles;
    double best = DBL_MAX;
    if (!planner.close(next, best, nextTriangles) || best >= kForbiddenFillCost) return false;
    plan = std::move(next);
    cost = best;
    triangles = std::move(nextTriangles);
  }
  return !check.collides(triangles);
}

// The centroid fan of the executor turns a triangle against the rim seen
// along its area vector, or passes through itself or the surface.
bool fanFolds(const Tessel& mesh, const std::vector<HEdgeId>& rim, const detail::HolePatchCheck& check) {
  const size_t n = rim.size();
  std::vector<VertId> verts;
  verts.reserve(n);
  Vector3d centre;
  for (HEdgeId e : rim) {
    verts.push_back(mesh.HEOrg(e));
    centre += mesh.HEOrgPos(e);
  }
  centre = centre * (1.0 / double(n));
  Vector3d area;
  for (size_t i = 0; i < n; ++i)
    area += cross(mesh.GetVertex(verts[i]) - centre, mesh.GetVertex(verts[(i + 1) % n]) - centre);
  for (size_t i = 0; i < n; ++i)
    if (dot(cross(mesh.GetVertex(verts[i]) - centre, mesh.GetVertex(verts[(i + 1) % n]) - centre), area) <= 0)
      return true;
  return check.fanCollides(verts, centre);
}

}  // namespace

namespace detail {

std::vector<PatchTriangle> planTriangles(const Tessel& mesh, const std::vector<HEdgeId>& rim,
                                         const HoleFillPlan& plan) {
  // Tokens: rim half-edge i is i, item k's new half-edge n + 2k and its twin
  // n + 2k + 1; each splits its loop as the executor's connect does.
  const int n = int(rim.size());
  const int tokens = n + 2 * int(plan.items.size());
  std::vector<int> next(static_cast<size_t>(tokens), -1), prev(static_cast<size_t>(tokens), -1);
  std::vector<VertId> origin(static_cast<size_t>(tokens));
  HashMap<int, int> rimIndex;
  for (int i = 0; i < n; ++i) {
    next[size_t(i)] = (i + 1) % n;
    prev[size_t((i + 1) % n)] = i;
    origin[size_t(i)] = mesh.HEOrg(rim[size_t(i)]);
    rimIndex[rim[size_t(i)].id] = i;
  }
  auto token = [&](int ref, size_t item) {
    if (ref >= 0) {
      const auto it = rimIndex.find(ref);
      return it == rimIndex.end() ? -1 : it->second;
    }
    const size_t k = size_t(-(ref + 1));
    return k < item ? n + 2 * int(k) : -1;
  };
  for (size_t k = 0; k < plan.items.size(); ++k) {
    const int t = token(plan.items[k].first, k), u = token(plan.items[k].second, k);
    if (t < 0 || u < 0) return {};
    const int e = n + 2 * int(k), f = e + 1, pt = prev[size_t(t)], pu = prev[size_t(u)];
    origin[size_t(e)] = origin[size_t(t)];
    origin[size_t(f)] = origin[size_t(u)];
    next[size_t(pt)] = e, prev[size_t(e)] = pt, next[size_t(e)] = u, prev[size_t(u)] = e;
    next[size_t(pu)] = f, prev[size_t(f)] = pu, next[size_t(f)] = t, prev[size_t(t)] = f;
  }
  std::vector<PatchTriangle> out;
  std::vector<char> seen(static_cast<size_t>(tokens), 0);
  for (int s = 0; s < tokens; ++s) {
    if (seen[size_t(s)] || next[size_t(s)] < 0) continue;
    std::vector<int> loop;
    for (int x = s; !seen[size_t(x)] && loop.size() <= size_t(tokens); x = next[size_t(x)]) {
      seen[size_t(x)] = 1;
      loop.push_back(x);
    }
    if (loop.size() == 3) out.push_back({origin[size_t(loop[0])], origin[size_t(loop[1])], origin[size_t(loop[2])]});
  }
  return out;
}

FillHoleMetric plannedMetric(const Tessel& mesh, const FillHoleMetric& metric) {
  return metric.triangleMetric || metric.edgeMetric ? metric : getCircumscribedMetric(mesh);
}

}  // namespace detail

HoleFillPlan getHoleFillPlan(const Tessel& mesh, HEdgeId h, const FillHoleParams& params) {
  HoleFillPlan plan;
  if (params.badPlanFlag) *params.badPlanFlag = false;
  if (params.maxSplitCandidates < 2) return plan;
  const std::vector<HEdgeId> rim = detail::walkRim(mesh, h, params.nextMap);
  const int n = int(rim.size());
  if (n == 0) {
    if (params.badPlanFlag) *params.badPlanFlag = true;
    return plan;
  }
  if (n <= 3) {
    plan.numTriangles = 1;
    return plan;
  }
  // Every patch on the rim vertices lies in the rim's box.
  Box3d rimBox;
  for (HEdgeId e : rim) rimBox.include(mesh.HEOrgPos(e));
  const std::unique_ptr<detail::HolePatchCheck> check = detail::makeHolePatchCheck(mesh, rimBox);
  // A fan that would fold, in space or seen along the rim's area vector,
  // gives way to the planned fill.
  if (params.fanFill && !fanFolds(mesh, rim, *check)) {
    plan.numTriangles = n;
    return plan;
  }
  const FillHoleMetric metric = detail::plannedMetric(mesh, params.metric);
  HoleFillPlan delaunay;
  double delaunayCost = DBL_MAX;
  std::vector<detail::PatchTriangle> delaunayTriangles;
  bool delaunayTried = false;
  auto delaunayPlan = [&] {
    delaunayTried = true;
    return detail::planOnDelaunayFacets(mesh, rim, metric, params.duplicateEdgePolicy != 0, delaunay, delaunayCost,
                                        delaunayTriangles) &&
           delaunayCost <= kForbiddenFillCost && !check->collides(delaunayTriangles);
  };
  // Where the rim seen along its area vector does not cross itself, its
  // projected triangulation cannot fold.
  HoleFillPlan planar;
  auto projectedPlan = [&] {
    return getProjectedHoleFillPlan(mesh, rim, planar) && !check->collides(detail::planTriangles(mesh, rim, planar));
  };
  // Past the table's reach the rim's projection is triangulated, or else the
  // facets of its Delaunay triangulation, which never cross each other; the
  // fan only when neither exists.
  if (n > kMaxPlannedRimEdges) {
    if (projectedPlan()) return planar;
    if (delaunayPlan()) return delaunay;
    if (planar.numTriangles > 0) return planar;
    logWarn("getHoleFillPlan: hole of {} edges is too long to plan, filling it by a fan", n);
    plan.numTriangles = n;
    return plan;
  }
  Planner planner(mesh, rim, params, metric);
  planner.fillTable();
  double best = DBL_MAX;
  std::vector<detail::PatchTriangle> triangles;
  const bool found = planner.close(plan, best, triangles);
  // A patch through itself or the surface around it is no fill: a plan
  // under the same metric whose triangles do not cross replaces it, from the
  // table without the crossing triangles or from the Delaunay facets; else
  // the projected rim's triangulation or the least-area patch.
  if (found && best <= kForbiddenFillCost && check->collides(triangles)) {
    HoleFillPlan replanned;
    double cost = best;
    if (n < kReplannedRimEdges &&
        replanWithoutCrossings(mesh, rim, params, metric, *check, triangles, replanned, cost))
      return replanned;
    if (!delaunayTried && delaunayPlan()) return delaunay;
    if (projectedPlan()) return planar;
    // Last, the least-area patch, which hugs the surface around the hole.
    if (n < kReplannedRimEdges && !metric.edgeMetric) {
      const FillHoleMetric least = getMinAreaMetric(mesh);
      Planner leastPlanner(mesh, rim, params, least);
      leastPlanner.fillTable();
      HoleFillPlan leastPlan;
      std::vector<detail::PatchTriangle> leastTriangles;
      double leastCost = DBL_MAX;
      if (leastPlanner.close(leastPlan, leastCost, leastTriangles) && leastCost < kForbiddenFillCost) {
        if (!check->collides(leastTriangles)) return leastPlan;
        if (replanWithoutCrossings(mesh, rim, params, least, *check, leastTriangles, replanned, cost)) return replanned;
      }
    }
  }
  if (params.badPlanFlag && (!found || best > kForbiddenFillCost)) {
    *params.badPlanFlag = true;
    plan = HoleFillPlan();
    return plan;
  }
  if (!found) plan.numTriangles = n;
  // A flat rim is filled flat: where the planner's triangles (or its fan)
  // would overlap on a rim that is not convex, the rim's own triangulation.
  if (isPlanarRim(mesh, rim) && !isConvexRim(mesh, rim) && planFoldsInProjection(mesh, rim, plan))
    getProjectedHoleFillPlan(mesh, rim, plan);
  return plan;
}

}  // namespace wold::alg
