#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/repair/HoleFillTerms.h"
#include "Tessel/repair/HoleLoops.h"
#include "Tessel/repair/HolePatch.h"
#include "Tessel/repair/PlanarHoleFill.h"

namespace wold::alg {

namespace {

// The first spans, while their candidate evaluations are at most this many
// each, are filled on one thread: jobs cost more than that. A job is at
// least kMinCellsPerTask cells.
constexpr int64_t kSerialSpanWork = 8000;
constexpr int kMinCellsPerTask = 16;
// Cells that go candidate by candidate together.
constexpr int kBlock = 128;

// Rims up to this length are re-planned without their crossing triangles;
// each round costs a whole table.
constexpr int kReplannedRimEdges = 400;
constexpr int kReplanRounds = 48;
constexpr int kUniversalReplanRounds = 16;

struct SplitChange {
  int a, b, k;
};

using TriangleKey = std::array<int, 3>;

TriangleKey triangleKey(VertId a, VertId b, VertId c) {
  TriangleKey k{a.id, b.id, c.id};
  std::sort(k.begin(), k.end());
  return k;
}

// A named metric's formula the planner evaluates on positions itself.
enum class Formula { Custom, Circumscribed, MinArea, MinTriAngle, Universal };

template <class Member, class Fn>
bool madeFor(const Fn& fn, const Tessel& mesh) {
  const Member* member = fn.template target<Member>();
  return member && member->mesh == &mesh;
}

Formula formulaOf(const Tessel& mesh, const FillHoleMetric& m) {
  if (m.combineMetric || !m.triangleMetric) return Formula::Custom;
  if (m.edgeMetric) {
    return madeFor<detail::CircumscribedMember>(m.triangleMetric, mesh) &&
                   madeFor<detail::UniversalEdgeMember>(m.edgeMetric, mesh)
               ? Formula::Universal
               : Formula::Custom;
  }
  if (madeFor<detail::CircumscribedMember>(m.triangleMetric, mesh)) return Formula::Circumscribed;
  if (madeFor<detail::MinAreaMember>(m.triangleMetric, mesh)) return Formula::MinArea;
  if (madeFor<detail::MinTriAngleMember>(m.triangleMetric, mesh)) return Formula::MinTriAngle;
  return Formula::Custom;
}

// The dynamic-programming table over pairs of rim positions: cell (i, j) is
// the best triangulation of positions i .. j (mod n) closed by the diagonal
// j -> i, with its cost and the position of the triangle's third corner on
// that diagonal. Adjacent pairs are rim edges: cost 0, no split. A cell of
// span 2 or more without a split is unusable; it keeps the cost DBL_MAX,
// which no usable cell can have (a split is only taken strictly below it).
class Planner {
 public:
  // With `forbidden`, those triangles cost kForbiddenFillCost, whatever
  // their corner order (the metric must be a named one).
  Planner(const Tessel& mesh, const std::vector<HEdgeId>& rim, const FillHoleParams& params, FillHoleMetric metric,
          const HashSet<TriangleKey>* forbidden = nullptr)
      : mesh_(mesh), rim_(rim), n_(int(rim.size())), maxCandidates_(params.maxSplitCandidates),
        policy_(params.duplicateEdgePolicy), metric_(std::move(metric)), forbidden_(forbidden) {
    addTerms_ = !metric_.combineMetric;
    // The rim's vertices, then the corners across its edges.
    verts_.reserve(2 * rim.size());
    for (HEdgeId e : rim) verts_.push_back(mesh.HEOrg(e));
    for (HEdgeId e : rim) verts_.push_back(detail::cornerAcross(mesh, e));
    // A usable cell of span 2 or more has a split: then every candidate has
    // both its edge terms.
    allAcross_ = std::all_of(verts_.begin() + n_, verts_.end(), [](VertId v) { return v.isValid(); });
    formula_ = formulaOf(mesh, metric_);
    if (forbidden_) {
      // Only a candidate with three marked corners is looked up.
      HashSet<int> corners;
      for (const TriangleKey& t : *forbidden_) corners.insert(t.begin(), t.end());
      forbiddenCorner_.resize(rim.size());
      for (size_t i = 0; i < rim.size(); ++i) forbiddenCorner_[i] = corners.contains(verts_[i].id);
    }
    if (formula_ != Formula::Custom) {
      pos_.reserve(verts_.size());
      for (VertId v : verts_) pos_.push_back(mesh.GetVertex(v));
      // The rim's positions twice over, so that i + d and i + span need no wrap.
      twice_.reserve(2 * rim.size());
      for (int r = 0; r < 2; ++r) twice_.insert(twice_.end(), pos_.begin(), pos_.begin() + n_);
      for (const Vector3d& p : twice_) {
        tx_.push_back(p.x);
        ty_.push_back(p.y);
        tz_.push_back(p.z);
      }
    }
    if (policy_ != 0) {
      // The cells ask once each; the rings are few and short.
      neighbours_.resize(rim.size());
      for (size_t i = 0; i < rim.size(); ++i)
        for (VertId w : mesh.VertexVertexIter(verts_[i])) neighbours_[i].push_back(w);
    }
    // Every cell of span 2 or more is written before it is read; the spans
    // below are the rim edges.
    const size_t cells = size_t(n_) * size_t(n_);
    // Not initialised; a large table's pages are mapped at once on all threads.
    cost_ = wold::detail::scratchVector<double>(cells);
    split_ = wold::detail::scratchVector<int16_t>(cells);
    std::fill(cost_.begin(), cost_.begin() + 2 * ptrdiff_t(n_), 0.0);
    std::fill(split_.begin(), split_.begin() + 2 * ptrdiff_t(n_), int16_t(-1));
  }

  // Span by span (a cell reads only shorter spans). The short spans go on
  // one thread; the rest is cut into runs of consecutive cells, and a job is
  // one run's next span, started once the cells its candidates read are
  // there (no barrier between spans). Each cell's result depends on nothing
  // else, so any thread count gives the same table.
  void fillTable() {
    // A cell of the universal metric, or one that calls the members, costs
    // ten times one on positions, in the span's work as in a job's.
    const bool dear = formula_ == Formula::Universal || formula_ == Formula::Custom || forbidden_;
    const int64_t weight = dear ? 10 : 1;
    std::vector<std::vector<int>> lists(size_t(std::max(n_ - 1, 2)));
    int serialUpTo = 1;
    for (int s = 2; s <= n_ - 2; ++s) {
      candidates(s, lists[size_t(s)]);
      if (serialUpTo == s - 1 && weight * int64_t(n_) * int64_t(lists[size_t(s)].size()) <= kSerialSpanWork) {
        fillCells(s, lists[size_t(s)], 0, n_);
        serialUpTo = s;
      }
    }
    if (serialUpTo >= n_ - 2) return;
    const int threads = std::max(1, tbb::this_task_arena::max_concurrency());
    const int cellsPerJob = std::clamp(n_ / (2 * threads), kMinCellsPerTask, dear ? 96 : kBlock);
    const int chunks = (n_ + cellsPerJob - 1) / cellsPerJob;
    // The longest span each run of cells is complete for, and the longest
    // taken (one more while a thread fills it).
    std::vector<std::atomic<int>> done(static_cast<size_t>(chunks)), taken(static_cast<size_t>(chunks));
    for (auto& d : done) d.store(serialUpTo, std::memory_order_relaxed);
    for (auto& t : taken) t.store(serialUpTo, std::memory_order_relaxed);
    const int last = n_ - 2;
    // Runs complete to the last span, and a count of the jobs done, which
    // waiting threads watch.
    std::atomic<int> finished{0};
    std::atomic<uint32_t> progress{0};
    // Whether the cells job (s, c) reads are all there: (i, d) in its own
    // run, and (i + d, s - d).
    auto ready = [&](int s, int c) {
      if (done[size_t(c)].load(std::memory_order_acquire) < s - 1) return false;
      const int lo = c * cellsPerJob, hi = std::min(n_, lo + cellsPerJob);
      for (const int d : lists[size_t(s)]) {
        const int need = s - d;
        if (need <= serialUpTo) continue;
        const int from = (lo + d) % n_ / cellsPerJob, to = (hi - 1 + d) % n_ / cellsPerJob;
        for (int x = from;; x = x + 1 == chunks ? 0 : x + 1) {
          if (done[size_t(x)].load(std::memory_order_acquire) < need) return false;
          if (x == to) break;
        }
      }
      return true;
    };
    // Any thread takes any run's next span whose cells are there, the
    // shortest span first (later ones wait for it); -1 when none is. A job
    // belongs to no thread before it starts, so a thread that the system
    // puts aside holds up only the runs that need the one it fills, and the
    // others go on with whatever is ready, up to spans ahead.
    auto take = [&](std::vector<std::pair<int, int>>& open, int& span) {
      open.clear();
      for (int c = 0; c < chunks; ++c) {
        const int t = taken[size_t(c)].load(std::memory_order_acquire);
        if (t < last && done[size_t(c)].load(std::memory_order_acquire) == t) open.emplace_back(t + 1, c);
      }
      std::sort(open.begin(), open.end());
      for (const auto& [s, c] : open) {
        int expected = s - 1;
        if (ready(s, c) && taken[size_t(c)].compare_exchange_strong(expected, s, std::memory_order_acq_rel)) {
          span = s;
          return c;
        }
      }
      return -1;
    };
    // With nothing ready, a short spin, a few yields, then sleep until a
    // job is done.
    auto work = [&] {
      std::vector<std::pair<int, int>> open;
      open.reserve(size_t(chunks));
      while (finished.load(std::memory_order_acquire) < chunks) {
        const uint32_t seen = progress.load(std::memory_order_acquire);
        int s = 0;
        if (const int c = take(open, s); c >= 0) {
          const int lo = c * cellsPerJob;
          fillCells(s, lists[size_t(s)], lo, std::min(n_, lo + cellsPerJob));
          done[size_t(c)].store(s, std::memory_order_release);
          if (s == last) finished.fetch_add(1, std::memory_order_acq_rel);
          progress.fetch_add(1, std::memory_order_acq_rel);
          progress.notify_all();
          continue;
        }
        for (int spins = 0; progress.load(std::memory_order_acquire) == seen; ++spins) {
          if (finished.load(std::memory_order_acquire) == chunks) return;
          if (spins < 32) {
#if defined(__SSE2__)
            _mm_pause();
#endif
          } else if (spins < 48) {
            std::this_thread::yield();
          } else {
            progress.wait(seen, std::memory_order_acquire);
          }
        }
      }
    };
    // A job needs only the runs' earlier spans, and the shortest open span
    // always has its cells there once the jobs under way are done, so
    // however many threads run this the table completes.
    tbb::parallel_for(tbb::blocked_range<int>(0, threads, 1), [&](const tbb::blocked_range<int>&) { work(); },
                      tbb::simple_partitioner());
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
    for (const SplitChange& ch : keptChanges) setSplit(ch.a, ch.b, ch.k);
    detail::writePlanItems(rim_, verts_, bestC, [this](int a, int b) { return split(a, b); }, plan, &triangles);
    return true;
  }

 private:
  // Stored by (span, start): the cells that one task reads for consecutive
  // starts then sit side by side, whatever candidates it samples.
  int at(int i, int j) const { return dist(i, j) * n_ + i; }
  double cost(int i, int j) const { return cost_[size_t(at(i, j))]; }
  int split(int i, int j) const { return split_[size_t(at(i, j))]; }
  void setSplit(int i, int j, int k) { split_[size_t(at(i, j))] = int16_t(k); }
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
  VertId apex(int i, int j) const {
    const int a = apexIndex(size_t(at(i, j)), i);
    return a >= 0 ? verts_[size_t(a)] : VertId();
  }
  // The corner beyond a cell starting at i as an index into verts_ and pos_:
  // its split, else n + i for the corner across rim edge i; -1 for none.
  int apexIndex(size_t cell, int i) const {
    const int m = split_[cell];
    if (m >= 0) return m;
    return verts_[size_t(n_ + i)].isValid() ? n_ + i : -1;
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
  // so a chosen split always leads to usable cells on both sides. The answer
  // is the first candidate of least cost in the given order.
  std::pair<double, int> evaluate(int i, int span, const std::vector<int>& dists) const {
    using detail::circumscribedTerm, detail::minAreaTerm, detail::minTriAngleTerm;
    switch (formula_) {
      case Formula::Circumscribed: return scanAll(i, span, dists, OnPositions<&circumscribedTerm>{*this});
      case Formula::MinArea: return scanAll(i, span, dists, OnPositions<&minAreaTerm>{*this});
      case Formula::MinTriAngle: return scanAll(i, span, dists, OnPositions<&minTriAngleTerm>{*this});
      case Formula::Universal: return scanUniversal(i, span, dists);
      case Formula::Custom: break;
    }
    return scanCalling(i, span, dists);
  }

  template <double (*Term)(const Vector3d&, const Vector3d&, const Vector3d&)>
  struct OnPositions {
    const Planner& planner;
    double operator()(int a, int b, int c) const {
      if (planner.forbidden(a, b, c)) return kForbiddenFillCost;
      const std::vector<Vector3d>& pos = planner.pos_;
      return Term(pos[size_t(a)], pos[size_t(b)], pos[size_t(c)]);
    }
  };

  bool forbidden(int a, int b, int c) const {
    return forbidden_ && forbiddenCorner_[size_t(a)] && forbiddenCorner_[size_t(b)] && forbiddenCorner_[size_t(c)] &&
           forbidden_->contains(triangleKey(verts_[size_t(a)], verts_[size_t(b)], verts_[size_t(c)]));
  }

  double subCost(size_t span, int i) const { return cost_[span * size_t(n_) + size_t(i)]; }

  // A named metric with only a triangle term, which is cheap on positions:
  // every candidate, without a bar (testing one costs about as much).
  template <class Tri>
  std::pair<double, int> scanAll(int i, int span, const std::vector<int>& dists, const Tri& tri) const {
    const int j = wrap(i + span);
    if (verts_[size_t(i)] == verts_[size_t(j)]) return {DBL_MAX, -1};
    double best = DBL_MAX;
    int bestK = -1;
    for (const int d : dists) {
      const int k = wrap(i + d);
      const double l = subCost(size_t(d), i), r = subCost(size_t(span - d), k);
      if (l == DBL_MAX || r == DBL_MAX) continue;
      const double c = (l + r) + tri(i, k, j);
      if (c < best) {
        best = c;
        bestK = k;
      }
    }
    return {best, bestK};
  }

  // A cell of the universal metric under way: its corners and closing side,
  // and the best candidate so far.
  struct UniversalCell {
    int i, j, span;
    const Vector3d *pi, *pj;
    double ijSq, ij, ijFloor, pairFloor;
    double best;
    int bestT, bestK;
  };

  void startUniversal(UniversalCell& cell, int i, int span) const {
    cell.i = i;
    cell.j = wrap(i + span);
    cell.span = span;
    cell.pi = &pos_[size_t(i)];
    cell.pj = &pos_[size_t(cell.j)];
    cell.ijSq = distanceSq(*cell.pi, *cell.pj);
    cell.ij = std::sqrt(cell.ijSq);
    // The triangle's term is at least the closing side (the circumscribed
    // circle is no narrower) or the forbidden cost: a bar before the other
    // sides' roots.
    cell.ijFloor = std::min(cell.ij * (1 - 1e-12), kForbiddenFillCost);
    // With both edge terms present, each at least its length, the two other
    // sides add at least the closing one more (the triangle inequality).
    cell.pairFloor = allAcross_ ? 2 * cell.ij * (1 - 1e-12) : cell.ijFloor;
    cell.best = DBL_MAX;
    cell.bestT = -1;
    cell.bestK = -1;
  }

  // Candidate t at distance d, whose usable sub-cells cost l and r, against
  // the best so far. Every term is not negative and an edge term is at
  // least its edge's length and at least its floor (no atan2 or exp), so a
  // candidate whose sub-cells, triangle, lengths or floors already cost more
  // than the best so far cannot win and is dropped at the first of these
  // that shows it; ties go to the earlier candidate, as in a plain scan in
  // order, so the order of the calls does not change the answer. The
  // squared lengths, roots and the triangle's normal are worked out once and
  // fed to the terms, which take them as they would compute them.
  // kFree: no triangle is forbidden.
  template <bool kFree = false>
  [[gnu::always_inline]] void considerUniversal(UniversalCell& cell, int t, int d, double l, double r) const {
    const int i = cell.i, j = cell.j, span = cell.span;
    const Vector3d &pi = *cell.pi, &pj = *cell.pj;
    const double ijSq = cell.ijSq, ij = cell.ij;
    double& best = cell.best;
    const size_t row = size_t(n_);
    const int k = wrap(i + d);
    double c = l + r;
    if (c + cell.ijFloor > best) return;
    const Vector3d& pk = pos_[size_t(k)];
    const int a = apexIndex(size_t(d) * row + size_t(i), i), b = apexIndex(size_t(span - d) * row + size_t(k), k);
    const double ikSq = distanceSq(pi, pk), kjSq = distanceSq(pk, pj);
    const double ik = std::sqrt(ikSq), kj = std::sqrt(kjSq);
    const double leftLength = a >= 0 ? ik : 0, rightLength = b >= 0 ? kj : 0;
    // The normal cross(k - i, j - i): its negation is circumcircleDiameterSq's
    // cross(j - i, k - i), with the same squared length.
    const Vector3d normal = cross(pk - pi, pj - pi);
    // The triangle's term is the forbidden cost or at least its longest side
    // (the circumscribed circle is no narrower): with the edges' lengths,
    // then their floors, a bar before the term's division and root.
    const bool isForbidden = !kFree && forbidden(i, k, j);
    const double floor = c + (isForbidden ? kForbiddenFillCost : std::max({ij, ik, kj}) * (1 - 1e-12));
    if ((floor + leftLength) + rightLength > best) return;
    detail::DihedralPending left{}, right{};
    double leftFloor = 0, rightFloor = 0;
    if (a >= 0 && b >= 0) [[likely]] {
      detail::universalEdgeTermFloors(pi, pk, pos_[size_t(a)], normal, ik, pk, pj, pos_[size_t(b)],
                                      cross(pj - pk, pi - pk), kj, left, right, leftFloor, rightFloor);
      if ((floor + leftFloor) + rightFloor > best) return;
    } else if (a >= 0) {
      left = detail::dihedralPending(pi, pk, pos_[size_t(a)], normal, ik);
      leftFloor = detail::universalEdgeTermFloor(left);
      if ((floor + leftFloor) + rightLength > best) return;
    } else if (b >= 0) {
      right = detail::dihedralPending(pk, pj, pos_[size_t(b)], cross(pj - pk, pi - pk), kj);
      rightFloor = detail::universalEdgeTermFloor(right);
      if ((floor + leftFloor) + rightFloor > best) return;
    }
    c += isForbidden ? kForbiddenFillCost : detail::circumscribedTerm(ikSq, ijSq, kjSq, normal.lengthSq());
    if ((c + leftFloor) + rightFloor > best) return;
    if (a >= 0) {
      c += detail::universalEdgeTerm(leftLength, left.parts());
      if (c + rightFloor > best) return;
    }
    if (b >= 0) c += detail::universalEdgeTerm(rightLength, right.parts());
    if (c < best || (c == best && c < DBL_MAX && t < cell.bestT)) {
      best = c;
      cell.bestT = t;
      cell.bestK = k;
    }
  }

  // The candidate index of the splits of the two cells one shorter, with
  // the same start and the same end (-1 for none): they go first, to set a
  // low bar.
  std::array<int, 2> priorSplits(int i, int span, const std::vector<int>& dists) const {
    std::array<int, 2> first{-1, -1};
    const size_t row = size_t(n_);
    for (int h = 0; h < 2; ++h) {
      const int before = split_[size_t(span - 1) * row + size_t(h == 0 ? i : wrap(i + 1))];
      if (before < 0) continue;
      const int d = (before - i + n_) % n_;
      const auto at = std::lower_bound(dists.begin(), dists.end(), d);
      if (at == dists.end() || *at != d || int(at - dists.begin()) == first[0]) continue;
      first[size_t(h)] = int(at - dists.begin());
    }
    return first;
  }

  // The universal metric, whose edge terms are dear, for one cell.
  std::pair<double, int> scanUniversal(int i, int span, const std::vector<int>& dists) const {
    const int j = wrap(i + span);
    if (verts_[size_t(i)] == verts_[size_t(j)]) return {DBL_MAX, -1};
    UniversalCell cell;
    startUniversal(cell, i, span);
    auto consider = [&](int t, int d) {
      const int k = wrap(i + d);
      const double l = subCost(size_t(d), i), r = subCost(size_t(span - d), k);
      if (l == DBL_MAX || r == DBL_MAX) return;
      considerUniversal(cell, t, d, l, r);
    };
    const std::array<int, 2> first = priorSplits(i, span, dists);
    for (const int t : first)
      if (t >= 0) consider(t, dists[size_t(t)]);
    for (int t = 0; t < int(dists.size()); ++t)
      if (t != first[0] && t != first[1]) consider(t, dists[size_t(t)]);
    return {cell.best, cell.bestK};
  }

  // The universal metric over a block of consecutive cells: first each
  // cell's prior splits, then candidate by candidate across the block, where
  // the sub-cells' costs sit side by side and most candidates fall to the
  // first bar before the dear part is entered.
  void fillUniversalBlocks(int span, const std::vector<int>& dists, int lo, int hi) {
    constexpr int kCells = 96;
    UniversalCell cells[kCells];
    std::array<int, 2> first[kCells];
    uint8_t live[kCells];
    int queue[kCells];
    double subL[kCells], subR[kCells];
    const size_t row = size_t(n_);
    for (int b0 = lo; b0 < hi; b0 += kCells) {
      const int b1 = std::min(hi, b0 + kCells);
      // The rows the candidates read were mostly written long ago: they are
      // asked for all at once, while the prior splits are worked out.
      for (const int d : dists) {
        const size_t l0 = size_t(d) * row, r0 = size_t(span - d) * row;
        for (int i = b0; i < b1; i += 8) {
          wold::detail::hintElement(cost_.data(), ptrdiff_t(l0) + i);
          wold::detail::hintElement(cost_.data(), ptrdiff_t(r0) + wrap(i + d));
        }
        wold::detail::hintElement(cost_.data(), ptrdiff_t(r0) + wrap(b1 - 1 + d));
        for (int i = b0; i < b1; i += 32) {
          wold::detail::hintElement(split_.data(), ptrdiff_t(l0) + i);
          wold::detail::hintElement(split_.data(), ptrdiff_t(r0) + wrap(i + d));
        }
      }
      for (int i = b0; i < b1; ++i) {
        UniversalCell& cell = cells[i - b0];
        const int j = wrap(i + span);
        live[i - b0] = !(verts_[size_t(i)] == verts_[size_t(j)] || (policy_ != 0 && joined(i, j)));
        startUniversal(cell, i, span);
        first[i - b0] = {-1, -1};
        if (!live[i - b0]) continue;
        first[i - b0] = priorSplits(i, span, dists);
        for (const int t : first[i - b0]) {
          if (t < 0) continue;
          const int d = dists[size_t(t)];
          const double l = subCost(size_t(d), i), r = subCost(size_t(span - d), wrap(i + d));
          if (l != DBL_MAX && r != DBL_MAX) considerUniversal<true>(cell, t, d, l, r);
        }
      }
      for (int t = 0; t < int(dists.size()); ++t) {
        const int d = dists[size_t(t)];
        const double* left = &cost_[size_t(d) * row];
        const double* right = &cost_[size_t(span - d) * row];
        // Cells whose split position i + d passes the rim's end read the
        // right row from its start.
        const int wrapAt = std::clamp(n_ - d, b0, b1);
        // First the cells whose sub-cells leave room, without a branch on
        // the data: about one in three does.
        int roomy = 0;
        for (const auto [from, to, shift] : {std::array{b0, wrapAt, 0}, std::array{wrapAt, b1, n_}}) {
          for (int i = from; i < to; ++i) {
            const double l = left[i], r = right[i + d - shift];
            const int x = i - b0;
            queue[roomy] = x;
            subL[roomy] = l;
            subR[roomy] = r;
            roomy += (l != DBL_MAX) & (r != DBL_MAX) & (live[x] != 0) & !(l + r + cells[x].pairFloor > cells[x].best) &
                     (t != first[x][0]) & (t != first[x][1]);
          }
        }
        for (int q = 0; q < roomy; ++q) considerUniversal<true>(cells[queue[q]], t, d, subL[q], subR[q]);
      }
      for (int i = b0; i < b1; ++i) {
        const size_t cell = size_t(span) * row + size_t(i);
        const UniversalCell& u = cells[i - b0];
        cost_[cell] = live[i - b0] ? u.best : DBL_MAX;
        split_[cell] = int16_t(live[i - b0] ? u.bestK : -1);
      }
    }
  }

  // Any other metric, through its members, as a plain scan in order; a
  // candidate whose sub-cells already cost more than the best is dropped.
  std::pair<double, int> scanCalling(int i, int span, const std::vector<int>& dists) const {
    double best = DBL_MAX;
    int bestK = -1;
    const int j = wrap(i + span);
    const VertId vi = verts_[size_t(i)], vj = verts_[size_t(j)];
    if (vi == vj) return {best, bestK};
    for (const int d : dists) {
      const int k = wrap(i + d);
      const size_t left = size_t(d) * size_t(n_) + size_t(i), right = size_t(span - d) * size_t(n_) + size_t(k);
      if (cost_[left] == DBL_MAX || cost_[right] == DBL_MAX) continue;
      double c = combine(cost_[left], cost_[right]);
      if (c > best) continue;
      const VertId vk = verts_[size_t(k)];
      if (metric_.triangleMetric) c = combine(c, metric_.triangleMetric(vi, vk, vj));
      if (metric_.edgeMetric) {
        if (const int a = apexIndex(left, i); a >= 0)
          c = combine(c, metric_.edgeMetric(vi, vk, verts_[size_t(a)], vj));
        if (const int a = apexIndex(right, k); a >= 0)
          c = combine(c, metric_.edgeMetric(vk, vj, verts_[size_t(a)], vi));
      }
      if (c < best) {
        best = c;
        bestK = k;
      }
    }
    return {best, bestK};
  }

  void computeCell(int i, int span, const std::vector<int>& dists) {
    const int j = (i + span) % n_;
    const size_t cell = size_t(at(i, j));
    cost_[cell] = DBL_MAX;
    split_[cell] = -1;
    if (policy_ != 0 && joined(i, j)) return;
    const auto [c, k] = evaluate(i, span, dists);
    cost_[cell] = c;
    split_[cell] = int16_t(k);
  }

  // Cells lo .. hi - 1 of one span.
  void fillCells(int span, const std::vector<int>& dists, int lo, int hi) {
    using detail::circumscribedTerm, detail::minAreaTerm, detail::minTriAngleTerm;
    switch (forbidden_ ? Formula::Custom : formula_) {
      case Formula::Circumscribed: return fillBlocks<&circumscribedTerm, kCircumscribedRun>(span, dists, lo, hi);
      case Formula::MinArea: return fillBlocks<&minAreaTerm, kMinAreaRun>(span, dists, lo, hi);
      case Formula::MinTriAngle: return fillBlocks<&minTriAngleTerm, kMinTriAngleRun>(span, dists, lo, hi);
      case Formula::Universal: return fillUniversalBlocks(span, dists, lo, hi);
      case Formula::Custom: break;
    }
    for (int i = lo; i < hi; ++i) computeCell(i, span, dists);
  }

  // A named metric with only a triangle term: candidate by candidate over a
  // block of consecutive cells, which reads the table's rows and the
  // positions in order. Each cell still takes the first candidate of least
  // cost in the candidates' order, so the result is computeCell's. The terms
  // are not negative, so a candidate with an unusable sub-cell (DBL_MAX)
  // never costs less than DBL_MAX and is never taken.
  // The flag, not a comparison of function addresses: those are no constant
  // expressions in a sanitized build.
  static constexpr int kTermRun = 0, kMinAreaRun = 1, kCircumscribedRun = 2, kMinTriAngleRun = 3;
  template <double (*Term)(const Vector3d&, const Vector3d&, const Vector3d&), int kRun = kTermRun>
  void fillBlocks(int span, const std::vector<int>& dists, int lo, int hi) {
    double best[kBlock], bestK[kBlock];
    const size_t row = size_t(n_);
    for (int b0 = lo; b0 < hi; b0 += kBlock) {
      const int b1 = std::min(hi, b0 + kBlock), m = b1 - b0;
      std::fill(best, best + m, DBL_MAX);
      std::fill(bestK, bestK + m, -1.0);
      for (const int d : dists) {
        const double* left = &cost_[size_t(d) * row];
        const double* right = &cost_[size_t(span - d) * row];
        // Cells whose split position i + d passes the rim's end read the
        // right row from its start.
        const int wrapAt = std::clamp(n_ - d, b0, b1);
        for (const auto [from, to, shift] : {std::array{b0, wrapAt, 0}, std::array{wrapAt, b1, n_}}) {
          if constexpr (kRun == kMinAreaRun) {
            minAreaRun(from, to, b0, d, span, left, right + d - shift, best, bestK, double(d - shift));
          } else if constexpr (kRun == kCircumscribedRun) {
            circumscribedRun(from, to, b0, d, span, left, right + d - shift, best, bestK, double(d - shift));
          } else if constexpr (kRun == kMinTriAngleRun) {
            // A candidate whose sub-cells and term's floor already pass the
            // best so far cannot come out below it: its term is not taken.
            for (int i = from; i < to; ++i) {
              const int t = i - b0;
              const double sub = left[i] + right[i + d - shift];
              if (!(sub < best[t])) continue;
              const Vector3d &p = twice_[size_t(i)], &q = twice_[size_t(i + d)], &r = twice_[size_t(i + span)];
              if (sub + detail::minTriAngleTermFloor(p, q, r) > best[t]) continue;
              const double c = sub + Term(p, q, r);
              if (c < best[t]) {
                best[t] = c;
                bestK[t] = double(i + d - shift);
              }
            }
          } else {
            for (int i = from; i < to; ++i) {
              const int t = i - b0;
              const double c = (left[i] + right[i + d - shift]) +
                                Term(twice_[size_t(i)], twice_[size_t(i + d)], twice_[size_t(i + span)]);
              if (c < best[t]) {
                best[t] = c;
                bestK[t] = double(i + d - shift);
              }
            }
          }
        }
      }
      for (int i = b0; i < b1; ++i) {
        const int j = wrap(i + span);
        const size_t cell = size_t(span) * row + size_t(i);
        const bool unusable = verts_[size_t(i)] == verts_[size_t(j)] || (policy_ != 0 && joined(i, j));
        cost_[cell] = unusable ? DBL_MAX : best[i - b0];
        split_[cell] = int16_t(unusable ? -1 : int(bestK[i - b0]));
      }
    }
  }

  // The least-area candidate d for cells from .. to - 1 of the block at b0:
  // minAreaTerm's arithmetic, two cells at a time. `right` is the right row
  // already moved to cell i's split; k = i + kOffset.
  void minAreaRun(int from, int to, int b0, int d, int span, const double* left, const double* right, double* best,
                  double* bestK, double kOffset) const {
    const double *x = tx_.data(), *y = ty_.data(), *z = tz_.data();
    int i = from;
#if defined(__SSE2__)
    // The sub-cells cost sub, the best so far old; a candidate with
    // sub >= old, or whose squared area passes (old - sub)^2 by more than
    // rounding can explain, cannot come out below old: its root is not
    // taken.
    const __m128d zero = _mm_setzero_pd(), margin = _mm_set1_pd(1 + 0x1p-44);
    for (; i + 1 < to; i += 2) {
      const __m128d ax = _mm_loadu_pd(x + i), ay = _mm_loadu_pd(y + i), az = _mm_loadu_pd(z + i);
      const __m128d ux = _mm_sub_pd(_mm_loadu_pd(x + i + d), ax), uy = _mm_sub_pd(_mm_loadu_pd(y + i + d), ay),
                    uz = _mm_sub_pd(_mm_loadu_pd(z + i + d), az);
      const __m128d vx = _mm_sub_pd(_mm_loadu_pd(x + i + span), ax), vy = _mm_sub_pd(_mm_loadu_pd(y + i + span), ay),
                    vz = _mm_sub_pd(_mm_loadu_pd(z + i + span), az);
      const __m128d cx = _mm_sub_pd(_mm_mul_pd(uy, vz), _mm_mul_pd(uz, vy));
      const __m128d cy = _mm_sub_pd(_mm_mul_pd(uz, vx), _mm_mul_pd(ux, vz));
      const __m128d cz = _mm_sub_pd(_mm_mul_pd(ux, vy), _mm_mul_pd(uy, vx));
      const __m128d sq = _mm_add_pd(_mm_add_pd(_mm_mul_pd(cx, cx), _mm_mul_pd(cy, cy)), _mm_mul_pd(cz, cz));
      const __m128d sub = _mm_add_pd(_mm_loadu_pd(left + i), _mm_loadu_pd(right + i));
      const int t = i - b0;
      const __m128d old = _mm_loadu_pd(best + t), gap = _mm_sub_pd(old, sub);
      const __m128d beaten = _mm_or_pd(_mm_cmple_pd(gap, zero),
                                       _mm_cmpgt_pd(sq, _mm_mul_pd(_mm_mul_pd(gap, gap), margin)));
      if (_mm_movemask_pd(beaten) == 3) continue;
      const __m128d c = _mm_add_pd(sub, _mm_sqrt_pd(sq));
      const __m128d take = _mm_cmplt_pd(c, old);
      const __m128d k = _mm_set_pd(double(i + 1) + kOffset, double(i) + kOffset);
      _mm_storeu_pd(best + t, _mm_or_pd(_mm_and_pd(take, c), _mm_andnot_pd(take, old)));
      const __m128d oldK = _mm_loadu_pd(bestK + t);
      _mm_storeu_pd(bestK + t, _mm_or_pd(_mm_and_pd(take, k), _mm_andnot_pd(take, oldK)));
    }
#endif
    for (; i < to; ++i) {
      const Vector3d a(x[i], y[i], z[i]), b(x[i + d], y[i + d], z[i + d]), p(x[i + span], y[i + span], z[i + span]);
      const double c = (left[i] + right[i]) + detail::minAreaTerm(a, b, p);
      const int t = i - b0;
      if (c < best[t]) {
        best[t] = c;
        bestK[t] = double(i) + kOffset;
      }
    }
  }

  // As minAreaRun for the circumscribed metric: a candidate whose squared
  // diameter pq pr qr / x passes (old - sub)^2 by more than rounding can
  // explain (tested as pq pr qr against (old - sub)^2 x, without the
  // division) cannot come out below old; the others take
  // circumscribedTerm's arithmetic. A zero side never passes the test, a
  // zero x with the sides not zero (an infinite diameter) always does.
  void circumscribedRun(int from, int to, int b0, int d, int span, const double* left, const double* right,
                        double* best, double* bestK, double kOffset) const {
    const double *x = tx_.data(), *y = ty_.data(), *z = tz_.data();
    auto term = [&](int i) {
      const Vector3d p(x[i], y[i], z[i]), q(x[i + d], y[i + d], z[i + d]), r(x[i + span], y[i + span], z[i + span]);
      return detail::circumscribedTerm(distanceSq(p, q), distanceSq(p, r), distanceSq(q, r),
                                       cross(r - p, q - p).lengthSq());
    };
    auto take = [&](int i) {
      const int t = i - b0;
      const double c = (left[i] + right[i]) + term(i);
      if (c < best[t]) {
        best[t] = c;
        bestK[t] = double(i) + kOffset;
      }
    };
    int i = from;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd(), margin = _mm_set1_pd(1 + 0x1p-40);
    for (; i + 1 < to; i += 2) {
      const __m128d px = _mm_loadu_pd(x + i), py = _mm_loadu_pd(y + i), pz = _mm_loadu_pd(z + i);
      const __m128d qx = _mm_loadu_pd(x + i + d), qy = _mm_loadu_pd(y + i + d), qz = _mm_loadu_pd(z + i + d);
      const __m128d rx = _mm_loadu_pd(x + i + span), ry = _mm_loadu_pd(y + i + span), rz = _mm_loadu_pd(z + i + span);
      auto lengthSq = [](__m128d a, __m128d b, __m128d c) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(b, b)), _mm_mul_pd(c, c));
      };
      const __m128d pq = lengthSq(_mm_sub_pd(px, qx), _mm_sub_pd(py, qy), _mm_sub_pd(pz, qz));
      const __m128d pr = lengthSq(_mm_sub_pd(px, rx), _mm_sub_pd(py, ry), _mm_sub_pd(pz, rz));
      const __m128d qr = lengthSq(_mm_sub_pd(qx, rx), _mm_sub_pd(qy, ry), _mm_sub_pd(qz, rz));
      const __m128d ux = _mm_sub_pd(rx, px), uy = _mm_sub_pd(ry, py), uz = _mm_sub_pd(rz, pz);
      const __m128d vx = _mm_sub_pd(qx, px), vy = _mm_sub_pd(qy, py), vz = _mm_sub_pd(qz, pz);
      const __m128d cx = _mm_sub_pd(_mm_mul_pd(uy, vz), _mm_mul_pd(uz, vy));
      const __m128d cy = _mm_sub_pd(_mm_mul_pd(uz, vx), _mm_mul_pd(ux, vz));
      const __m128d cz = _mm_sub_pd(_mm_mul_pd(ux, vy), _mm_mul_pd(uy, vx));
      const __m128d crossSq = lengthSq(cx, cy, cz);
      const __m128d sub = _mm_add_pd(_mm_loadu_pd(left + i), _mm_loadu_pd(right + i));
      const int t = i - b0;
      const __m128d gap = _mm_sub_pd(_mm_loadu_pd(best + t), sub);
      const __m128d product = _mm_mul_pd(_mm_mul_pd(pq, pr), qr);
      const int beaten = _mm_movemask_pd(_mm_or_pd(
          _mm_cmple_pd(gap, zero), _mm_cmpgt_pd(product, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(gap, gap), margin), crossSq))));
      if (beaten == 3) continue;
      double sq[2], cr[2], a[2], b[2], c[2];
      _mm_storeu_pd(a, pq);
      _mm_storeu_pd(b, pr);
      _mm_storeu_pd(c, qr);
      _mm_storeu_pd(cr, crossSq);
      for (int lane = 0; lane < 2; ++lane) {
        if (beaten & (1 << lane)) continue;
        const int at = i + lane;
        sq[lane] = (left[at] + right[at]) + detail::circumscribedTerm(a[lane], b[lane], c[lane], cr[lane]);
        if (sq[lane] < best[at - b0]) {
          best[at - b0] = sq[lane];
          bestK[at - b0] = double(at) + kOffset;
        }
      }
    }
#endif
    for (; i < to; ++i) take(i);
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
  const HashSet<TriangleKey>* forbidden_ = nullptr;
  std::vector<char> forbiddenCorner_;
  bool addTerms_ = true;
  bool allAcross_ = false;
  std::vector<VertId> verts_;
  Formula formula_ = Formula::Custom;
  std::vector<Vector3d> pos_;
  std::vector<Vector3d> twice_;
  std::vector<double> tx_, ty_, tz_;
  std::vector<std::vector<VertId>> neighbours_;
  wold::detail::ScratchVector<double> cost_;
  // Rim positions fit: the table is only made up to kMaxPlannedRimEdges.
  static_assert(kMaxPlannedRimEdges < 32767);
  wold::detail::ScratchVector<int16_t> split_;
};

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
  // Each round costs a whole table, a universal one about ten of the
  // others'. A universal patch that still crosses after a dozen rounds (a
  // rim under an overhang of the surface, as a crown's cap) went on crossing
  // to the last round on the dental scans: it gets a third of the rounds
  // before the fallbacks, whose patches are tested for crossings as well.
  const int rounds = formulaOf(mesh, metric) == Formula::Universal ? kUniversalReplanRounds : kReplanRounds;
  auto forbidden = std::make_shared<HashSet<TriangleKey>>();
  std::vector<char> colliding;
  for (int round = 0; round < rounds; ++round) {
    colliding.clear();
    if (!check.collides(triangles, &colliding)) return round > 0;
    for (size_t t = 0; t < triangles.size(); ++t)
      if (colliding[t]) forbidden->insert(triangleKey(triangles[t][0], triangles[t][1], triangles[t][2]));
    // A named metric keeps its own evaluation, with the triangles marked.
    std::optional<Planner> planner;
    if (formulaOf(mesh, metric) != Formula::Custom)
      planner.emplace(mesh, rim, params, metric, forbidden.get());
    else
      planner.emplace(mesh, rim, params, forbidding(metric, forbidden));
    planner->fillTable();
    HoleFillPlan next;
    std::vector<detail::PatchTriangle> nextTriangles;
    double best = DBL_MAX;
    if (!planner->close(next, best, nextTriangles) || best >= kForbiddenFillCost) return false;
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
