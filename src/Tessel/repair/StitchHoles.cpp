#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <queue>
#include <tuple>
#include <vector>

#include "Tessel/core/BitSet.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/WoldAssert.h"
#include "Tessel/paths/VertexWalk.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/repair/HoleFillTerms.h"
#include "Tessel/repair/HoleLoops.h"

namespace wold::alg {

namespace {

// Cell (i, j) of the search: a bridge between vA(i mod nA) and vB(j mod nB)
// reached after i steps along A and j along B, with its predecessor.
struct StitchCell {
  int posA = -1, posB = -1;
  double cost = DBL_MAX;
  int prevA = -1, prevB = -1;
};

// Equal costs leave the heap by position, so the strip never depends on the
// heap's internal order.
struct CheaperLast {
  bool operator()(const StitchCell& x, const StitchCell& y) const {
    return std::tie(x.cost, x.posA, x.posB) > std::tie(y.cost, y.posA, y.posB);
  }
};

class Stitcher {
 public:
  Stitcher(const Tessel& mesh, std::vector<HEdgeId> loopA, std::vector<HEdgeId> loopB, const FillHoleMetric& metric)
      : mesh_(mesh), loopA_(std::move(loopA)), loopB_(std::move(loopB)), nA_(int(loopA_.size())),
        nB_(int(loopB_.size())), metric_(metric) {
    if (!metric_.triangleMetric && !metric_.edgeMetric) metric_ = getComplexStitchMetric(mesh);
    summedTriangles_ = metric_.triangleMetric && !metric_.edgeMetric && !metric_.combineMetric;
    const auto* minArea = metric_.triangleMetric.template target<detail::MinAreaMember>();
    minArea_ = summedTriangles_ && minArea && minArea->mesh == &mesh_;
    if (!metric_.combineMetric) metric_.combineMetric = [](double total, double term) { return total + term; };
    // The search asks for these at every cell.
    for (const HEdgeId h : loopA_) {
      vertsA_.push_back(mesh_.HEOrg(h));
      apexA_.push_back(detail::cornerAcross(mesh_, h));
    }
    for (const HEdgeId h : loopB_) {
      vertsB_.push_back(mesh_.HEOrg(h));
      apexB_.push_back(detail::cornerAcross(mesh_, h));
    }
    if (minArea_) {
      // By position, one past each rim's end (its start again).
      for (int i = 0; i <= nA_; ++i) atA_.push_back(mesh_.GetVertex(vA(i)));
      for (int j = 0; j <= nB_; ++j) atB_.push_back(mesh_.GetVertex(vB(j)));
    }
    // Most rim vertices have no edge to the other rim: their bridges need
    // no look-up.
    VertBitSet onB(mesh_.RawVertexCount());
    for (int j = 0; j < nB_; ++j) onB.set(vB(j));
    joinsB_.assign(size_t(nA_), 0);
    for (int i = 0; i < nA_; ++i)
      forEachOutgoing(mesh_, vA(i), [&](HEdgeId h) { joinsB_[size_t(i)] |= onB.test(mesh_.HEDest(h)); });
  }

  // Dijkstra from (0, 0) to (nA, nB); false when the end is never reached.
  // Entries are expanded with the predecessor they were pushed with, even
  // when their cell has improved since, because the edge terms depend on it.
  bool search(double startCost) {
    makeTable();
    std::priority_queue<StitchCell, std::vector<StitchCell>, CheaperLast> heap;
    StitchCell& start = cell(0, 0);
    start.posA = 0;
    start.posB = 0;
    start.cost = startCost;
    heap.push(start);
    while (!heap.empty()) {
      const StitchCell e = heap.top();
      heap.pop();
      if (e.posA == nA_ && e.posB == nB_) return true;
      relax(e, true, heap);
      relax(e, false, heap);
    }
    return false;
  }

  // The search's result by a sweep over the table, row by row, when the cost
  // is a sum of triangle terms: none of them negative, a cell then takes
  // its cost and predecessor from the first of its two neighbours the search
  // would settle, replaced only by a strictly cheaper other; the search would
  // stop at the end, and the cells it leaves unsettled cost more than the end
  // and so change nothing on its path. A predecessor whose settled entry may
  // not complete a rim gives the entry it was first reached by, as the
  // search expands that one too (later, by its cost). False when the sweep
  // does not apply; else whether the end is reached.
  //
  // Cells dearer than a bound (a greedy strip's cost) are left unreached:
  // a cell within it takes its value from cells within it, so these keep
  // their values, and the result stands when the end is within the bound;
  // else the sweep runs again without one.
  bool sweep(double startCost, bool& reached) {
    if (!summedTriangles_) return false;
    const double greedy = greedyCost(startCost);
    const double bound = greedy < DBL_MAX ? greedy * (1 + 1e-6) : DBL_MAX;
    if (!sweepWithin(startCost, bound)) return false;
    if (bound < DBL_MAX && !(endCost_ <= bound) && !sweepWithin(startCost, DBL_MAX)) return false;
    reached = endCost_ < DBL_MAX;
    swept_ = true;
    return true;
  }

  // The cost of the strip that always takes the allowed step to the shorter
  // bridge, as a zipper closes.
  double greedyCost(double startCost) const {
    double cost = startCost;
    for (int i = 0, j = 0; i < nA_ || j < nB_;) {
      double shortest = DBL_MAX;
      bool viaA = false, any = false;
      for (const bool advanceA : {true, false}) {
        const int ti = advanceA ? i + 1 : i, tj = advanceA ? j : j + 1;
        if (ti > nA_ || tj > nB_ || (ti == nA_ && tj == 0) || (ti == 0 && tj == nB_) || joined(ti, tj)) continue;
        const double length = distanceSq(mesh_.GetVertexUnsafe(vA(ti)), mesh_.GetVertexUnsafe(vB(tj)));
        if (!any || length < shortest) {
          shortest = length;
          viaA = advanceA;
          any = true;
        }
      }
      if (!any) return DBL_MAX;
      const double term = metric_.triangleMetric(vA(i), vB(j), viaA ? vA(i + 1) : vB(j + 1));
      if (!(term < DBL_MAX)) return DBL_MAX;
      cost = cost + term;
      (viaA ? i : j) += 1;
    }
    return cost;
  }

  // Positions along A of the chosen strip's bridges, from the end back to
  // the start.
  std::vector<int> path() const {
    std::vector<int> out;
    for (int i = nA_, j = nB_, pi = 0, pj = 0; i >= 0; i = pi, j = pj) {
      out.push_back(i);
      previous(i, j, swept_, pi, pj);
    }
    return out;
  }

 private:
  using Heap = std::priority_queue<StitchCell, std::vector<StitchCell>, CheaperLast>;

  // The sweep keeps two rows of costs, each with the span it visited (DBL_MAX
  // outside it: unreached), and for every cell whether it was reached along
  // A: a table of full cells would be tens of megabytes to map and free for
  // the few percent of them the sweep visits.
  struct SweepRow {
    std::vector<double> cost;
    int from = 0, to = 0;  // the visited span [from, to)
  };

  // False on a negative (or NaN) term.
  //
  // A row's reachable span starts where the row before's does and ends at
  // most a cell past the farther of its end and the row's own reached run,
  // so the terms are made batch by batch only from the span's start to its
  // end plus a reach foreseen from the batches before: the next batch's on
  // the other threads while this one is swept. A cell past that makes its
  // own. Only the terms a visited cell reads are checked: every step out of
  // a cell within the bound is one, and a negative term elsewhere lies
  // beyond cells dearer than the end, which the search never expands either.
  bool sweepWithin(double startCost, double bound) {
    constexpr int kBatch = 32;
    const size_t width = size_t(nB_ + 1);
    endCost_ = DBL_MAX;
    rows_[0] = {std::vector<double>(width, DBL_MAX), 0, 0};
    rows_[1] = rows_[0];
    viaA_.assign(size_t(nA_ + 1) * width, false);
    // Per row of two batches: the triangle advancing A into the row at j,
    // and the one advancing B from j within it.
    std::vector<double> termsA[2], termsB[2];
    for (int k = 0; k < 2; ++k) {
      termsA[k].resize(size_t(kBatch) * width);
      termsB[k].resize(size_t(kBatch) * width);
    }
    // The columns [from, ready) whose terms a batch has made.
    struct Window {
      int from, ready;
    };
    auto makeBatch = [&](int r0, Window w) {
      const int k = (r0 / kBatch) & 1;
      if (r0 <= nA_ && w.from < w.ready)
        Parallel::For(r0, std::min(nA_ + 1, r0 + kBatch), Parallel::CallSimplyMaker{}, [&](int i) {
          const size_t at = size_t(i - r0) * width;
          for (int j = w.from; j < w.ready; ++j) makeTerms(i, j, &termsA[k][at], &termsB[k][at]);
        });
    };
    // The first entries of the cells before the last row and column, when a
    // cheaper one replaced them.
    std::vector<StitchCell> firstOfRow(width), firstOfColumn(size_t(nA_ + 1));
    // The reached span of the row before; a row starts where it does.
    int lo = 0, hi = 0;
    // How far the span's end moved over the batch before; unknown at first.
    int moved = nB_;
    enum class Batch { Swept, Ended, BadTerm };
    auto sweepBatch = [&](int r0, Window w) {
      const int k = (r0 / kBatch) & 1;
      for (int i = r0; i < std::min(nA_ + 1, r0 + kBatch); ++i) {
        double* a = &termsA[k][size_t(i - r0) * width];
        double* b = &termsB[k][size_t(i - r0) * width];
        SweepRow& row = rows_[i & 1];
        // The row two before leaves its span here.
        std::fill(row.cost.begin() + row.from, row.cost.begin() + row.to, DBL_MAX);
        row.from = lo;
        double* cost = row.cost.data();
        const double* above = rows_[(i + 1) & 1].cost.data();
        // Away from the first and the last two rows and columns no entry
        // closes a rim or is kept as a first one: a cell there takes the
        // cheaper of its two ways in, as settle would.
        const bool plainRow = i > 0 && i < nA_ - 1;
        const bool rowJoins = plainRow && joinsB_[size_t(i)];
        // Kept in locals: the stores into the row could otherwise alias them.
        const int start = lo, reach = hi;
        const double limit = bound;
        int first = -1, last = -1, j = start;
        const auto take = [&](int at) {
          double& c = cost[size_t(at)];
          if (!(c <= limit)) {
            c = DBL_MAX;
            return;
          }
          if (first < 0) first = at;
          last = at;
        };
        // Up to the row before's span's end no cell breaks the row off, and
        // inside the batch's window every term is made: there a plain row's
        // cells go without those checks.
        const int plainEnd = plainRow ? std::min({reach, w.ready - 1, nB_ - 2}) : -1;
        for (; j <= nB_; ++j) {
          if (j > 0 && j <= plainEnd) {
            for (; j <= plainEnd; ++j) {
              if (!(a[j] >= 0) || (j > start && !(b[j - 1] >= 0))) return Batch::BadTerm;
              if (!(rowJoins && mesh_.FindEdgeUnsafe(vA(i), vB(j)).isValid()))
                cost[size_t(j)] = cheaperWayIn(i, j, above[j], cost[j - 1], a[j], b[j - 1]);
              take(j);
            }
          }
          // Past the row before's span only the cell before along B reaches.
          if (j > reach && !(cost[j - 1] < DBL_MAX)) break;
          if (j >= w.ready) makeTerms(i, j, a, b);
          // The cell before the span's start is never reached along B.
          if ((i > 0 && !(a[j] >= 0)) || (j > start && !(b[j - 1] >= 0))) return Batch::BadTerm;
          double& c = cost[size_t(j)];
          if (plainRow && j > 0 && j < nB_ - 1) {
            if (!(rowJoins && mesh_.FindEdgeUnsafe(vA(i), vB(j)).isValid()))
              c = cheaperWayIn(i, j, above[j], cost[j - 1], a[j], b[j - 1]);
          } else {
            c = i == 0 && j == 0 ? startCost
                                 : settle(i, j, a[j], j > start ? b[j - 1] : 0.0, firstOfRow, firstOfColumn);
          }
          take(j);
        }
        row.to = j;
        if (i == nA_) endCost_ = cost[nB_];
        if (first < 0) return Batch::Ended;
        lo = first;
        hi = last;
      }
      return Batch::Swept;
    };
    Window window{0, nB_ + 1};
    makeBatch(0, window);
    for (int r0 = 0; r0 <= nA_; r0 += kBatch) {
      // The next batch's span starts no earlier than this one's, and its end
      // moves on by about twice what it moved over the batch before.
      const int hiBefore = hi;
      const Window next{lo, int(std::min<int64_t>(nB_ + 1, int64_t(hi) + 1 + 4 * int64_t(moved) + 2 * kBatch))};
      Batch swept = Batch::Swept;
      Parallel::Together([&] { swept = sweepBatch(r0, window); }, [&] { makeBatch(r0 + kBatch, next); });
      if (swept != Batch::Swept) return swept == Batch::Ended;
      window = next;
      moved = std::max(0, hi - hiBefore);
    }
    return true;
  }

  // Settle's cost of a plain cell from its neighbours' costs (DBL_MAX when
  // unreached), its predecessor marked.
  double cheaperWayIn(int i, int j, double costA, double costB, double termA, double termB) {
    const bool hasA = costA < DBL_MAX, hasB = costB < DBL_MAX;
    // The search expands the cheaper entry first, on a tie the one before
    // along A.
    const bool aFirst = !hasB || (hasA && !(costB < costA));
    double target = DBL_MAX;
    for (const bool alongA : {aFirst, !aFirst}) {
      if (!(alongA ? hasA : hasB)) continue;
      const double c = alongA ? costA + termA : costB + termB;
      if (!(c < target)) continue;
      target = c;
      viaA_[size_t(i) * size_t(nB_ + 1) + size_t(j)] = alongA;
    }
    return target;
  }

  // The terms of row i at column j: the triangle advancing A into it (none
  // in row 0) and the one advancing B from it (none in the last column).
  void makeTerms(int i, int j, double* a, double* b) const {
    if (i > 0) a[j] = triangleTerm(true, i, j);
    if (j < nB_) b[j] = triangleTerm(false, i, j);
  }

  // The triangle from bridge (i - 1, j) to (i, j) when alongA, else from
  // (i, j) to (i, j + 1). The least-area metric made for this mesh is
  // evaluated here on the rims' positions: the same numbers, without a call
  // through the member and a vertex look-up per corner.
  double triangleTerm(bool alongA, int i, int j) const {
    if (!minArea_)
      return alongA ? metric_.triangleMetric(vA(i - 1), vB(j), vA(i)) : metric_.triangleMetric(vA(i), vB(j), vB(j + 1));
    return alongA ? detail::minAreaTerm(atA_[size_t(i - 1)], atB_[size_t(j)], atA_[size_t(i)])
                  : detail::minAreaTerm(atA_[size_t(i)], atB_[size_t(j)], atB_[size_t(j + 1)]);
  }

  // A swept cell's cost; DBL_MAX for a cell its row did not reach (the
  // sweep asks only for the row it is in and the one before).
  double costAt(int i, int j) const { return rows_[i & 1].cost[size_t(j)]; }
  // A reached swept cell's predecessor; -1, -1 for the start.
  void sweptPrev(int i, int j, int& pi, int& pj) const {
    const bool alongA = viaA_[size_t(i) * size_t(nB_ + 1) + size_t(j)];
    pi = i == 0 && j == 0 ? -1 : alongA ? i - 1 : i;
    pj = i == 0 && j == 0 ? -1 : alongA ? j : j - 1;
  }
  // A reached cell's predecessor by the sweep's bits or the search's table.
  void previous(int i, int j, bool swept, int& pi, int& pj) const {
    if (swept) {
      sweptPrev(i, j, pi, pj);
    } else {
      pi = cell(i, j).prevA;
      pj = cell(i, j).prevB;
    }
  }

  // The full table, for the search only.
  void makeTable() {
    if (cells_) return;
    cellCount_ = size_t(nA_ + 1) * size_t(nB_ + 1);
    cells_ = {std::allocator<StitchCell>().allocate(cellCount_), FreeCells{cellCount_}};
    // Touched first on all threads: the table is often tens of megabytes.
    Parallel::For(size_t(0), (cellCount_ + kCellBlock - 1) / kCellBlock, Parallel::CallSimplyMaker{}, [&](size_t b) {
      StitchCell* from = cells_.get() + b * kCellBlock;
      std::uninitialized_fill(from, cells_.get() + std::min(cellCount_, (b + 1) * kCellBlock), StitchCell{});
    });
  }
  StitchCell& cell(int i, int j) { return cells_[size_t(i) * size_t(nB_ + 1) + size_t(j)]; }
  const StitchCell& cell(int i, int j) const { return cells_[size_t(i) * size_t(nB_ + 1) + size_t(j)]; }
  VertId vA(int i) const { return vertsA_[size_t(i % nA_)]; }
  VertId vB(int j) const { return vertsB_[size_t(j % nB_)]; }
  double combine(double total, double term) const { return metric_.combineMetric(total, term); }

  // Whether every step of e's path along one rim (B when alongB, else A)
  // stays at e's position on the other: the step that completes that rim
  // would then bridge the same pair of vertices as the path's first bridge
  // at that position, the case that (nA, 0) and (0, nB) exclude at the start.
  // Past e the path follows the search's table, else the sweep's.
  bool wholeRimAt(const StitchCell& e, bool alongB, bool swept) const {
    const int stay = alongB ? e.posA : e.posB;
    for (int i = e.posA, j = e.posB, pi = e.prevA, pj = e.prevB; (alongB ? i : j) == stay;) {
      if ((alongB ? j : i) == 0) return true;
      if (pi < 0) return false;
      i = pi;
      j = pj;
      previous(i, j, swept, pi, pj);
    }
    return false;
  }

  // A bridge over two vertices that an edge already joins cannot be built
  // (the end's bridge is the start's).
  bool joined(int ti, int tj) const {
    return (ti != nA_ || tj != nB_) && joinsB_[size_t(ti % nA_)] && mesh_.FindEdgeUnsafe(vA(ti), vB(tj)).isValid();
  }

  // The entry of the swept neighbour (i, j) that reaches the cell after it
  // along A (else B); false when none does.
  bool expandedEntry(int i, int j, bool advanceA, const std::vector<StitchCell>& firstOfRow,
                     const std::vector<StitchCell>& firstOfColumn, StitchCell& out) const {
    const double cost = costAt(i, j);
    if (!(cost < DBL_MAX)) return false;
    out = {i, j, cost, -1, -1};
    sweptPrev(i, j, out.prevA, out.prevB);
    const bool closesRim = advanceA ? i + 1 == nA_ : j + 1 == nB_;
    if (!closesRim || !wholeRimAt(out, !advanceA, true)) return true;
    const StitchCell& first = advanceA ? firstOfRow[size_t(j)] : firstOfColumn[size_t(i)];
    if (first.posA < 0 || wholeRimAt(first, !advanceA, true)) return false;
    out = first;
    return true;
  }

  // The swept cost of (ti, tj), its predecessor marked; DBL_MAX when
  // unreached.
  double settle(int ti, int tj, double termA, double termB, std::vector<StitchCell>& firstOfRow,
                std::vector<StitchCell>& firstOfColumn) {
    if ((ti == nA_ && tj == 0) || (ti == 0 && tj == nB_) || joined(ti, tj)) return DBL_MAX;
    StitchCell fromA, fromB;
    const bool hasA = ti > 0 && expandedEntry(ti - 1, tj, true, firstOfRow, firstOfColumn, fromA);
    const bool hasB = tj > 0 && expandedEntry(ti, tj - 1, false, firstOfRow, firstOfColumn, fromB);
    // The search expands the cheaper entry first, on a tie the one before
    // along A.
    const bool aFirst = !hasB || (hasA && !(fromB.cost < fromA.cost));
    StitchCell target;
    for (const bool alongA : {aFirst, !aFirst}) {
      if (!(alongA ? hasA : hasB)) continue;
      const StitchCell& e = alongA ? fromA : fromB;
      const double cost = e.cost + (alongA ? termA : termB);
      if (!(cost < target.cost)) continue;
      if (target.posA >= 0) {
        if (ti == nA_ - 1) firstOfRow[size_t(tj)] = target;
        if (tj == nB_ - 1) firstOfColumn[size_t(ti)] = target;
      }
      target = {ti, tj, cost, e.posA, e.posB};
      viaA_[size_t(ti) * size_t(nB_ + 1) + size_t(tj)] = alongA;
    }
    return target.cost;
  }

  void relax(const StitchCell& e, bool advanceA, Heap& heap) {
    const int i = e.posA, j = e.posB;
    const int ti = advanceA ? i + 1 : i, tj = advanceA ? j : j + 1;
    if (ti > nA_ || tj > nB_ || (ti == nA_ && tj == 0) || (ti == 0 && tj == nB_)) return;
    if (advanceA ? ti == nA_ && wholeRimAt(e, false, false) : tj == nB_ && wholeRimAt(e, true, false)) return;
    if (joined(ti, tj)) return;
    const VertId a = vA(i), b = vB(j), w = advanceA ? vA(i + 1) : vB(j + 1);
    const VertId meshApex = advanceA ? apexA_[size_t(i % nA_)] : apexB_[size_t((j + 1) % nB_)];
    VertId prevApex;
    if (e.prevA >= 0) prevApex = e.prevA % nA_ != i % nA_ ? vA(e.prevA) : vB(e.prevB);
    double cost = e.cost;
    if (metric_.triangleMetric) cost = combine(cost, metric_.triangleMetric(a, b, w));
    if (metric_.edgeMetric) {
      if (prevApex.isValid()) cost = combine(cost, metric_.edgeMetric(a, b, prevApex, w));
      if (meshApex.isValid())
        cost = combine(cost, advanceA ? metric_.edgeMetric(w, a, meshApex, b) : metric_.edgeMetric(b, w, meshApex, a));
    }
    StitchCell& target = cell(ti, tj);
    if (!(cost < target.cost)) return;
    target = {ti, tj, cost, i, j};
    if (ti == nA_ && tj == nB_ && metric_.edgeMetric) {
      // The start bridge now has both of its triangles.
      const StitchCell* first = &target;
      while (first->prevA >= 0 && (first->prevA != 0 || first->prevB != 0)) first = &cell(first->prevA, first->prevB);
      const VertId f = first->posA == 1 ? vA(1) : vB(1);
      target.cost = combine(target.cost, metric_.edgeMetric(vA(0), vB(0), advanceA ? a : b, f));
    }
    heap.push(target);
  }

  const Tessel& mesh_;
  const std::vector<HEdgeId> loopA_, loopB_;
  const int nA_, nB_;
  FillHoleMetric metric_;
  bool summedTriangles_ = false;  // a sum of triangle terms alone
  bool minArea_ = false;          // that sum the least-area metric's, of this mesh
  static constexpr size_t kCellBlock = size_t(1) << 16;
  struct FreeCells {
    size_t count;
    void operator()(StitchCell* p) const { std::allocator<StitchCell>().deallocate(p, count); }
  };
  size_t cellCount_ = 0;
  std::unique_ptr<StitchCell[], FreeCells> cells_{nullptr, FreeCells{0}};
  SweepRow rows_[2];
  std::vector<bool> viaA_;  // by cell: swept, reached from the cell before along A
  double endCost_ = DBL_MAX;
  bool swept_ = false;      // the path is the sweep's
  std::vector<char> joinsB_;  // by position on A: an edge to a vertex of B
  std::vector<VertId> vertsA_, vertsB_, apexA_, apexB_;  // by position on each rim
  std::vector<Vector3d> atA_, atB_;                      // with minArea_, positions 0..n
};

bool reportNotHoles() {
  assertFailedMessage("false", "AlgFillHole.cpp", 394, "stitch two holes: edges do not represent holes");
  return false;
}

}  // namespace

bool stitchTwoHoles(Tessel& mesh, HEdgeId a, HEdgeId b, const StitchHolesParams& params) {
  if (!detail::isHalfEdgeSlot(mesh, a) || !detail::isHalfEdgeSlot(mesh, b) || mesh.HELeft(a).isValid() ||
      mesh.HELeft(b).isValid())
    return reportNotHoles();
  const std::vector<HEdgeId> rimA = detail::walkRim(mesh, std::max(a, b), nullptr);
  const std::vector<HEdgeId> rimB = detail::walkRim(mesh, std::min(a, b), nullptr);
  if (rimA.empty() || rimB.empty() || std::find(rimA.begin(), rimA.end(), rimB[0]) != rimA.end()) return false;
  const int nA = int(rimA.size()), nB = int(rimB.size());
  if (size_t(nA + 1) * size_t(nB + 1) > kMaxStitchCells) {
    logWarn("stitchTwoHoles: rims of {} and {} edges are too long to stitch", nA, nB);
    return false;
  }

  // The closest pair of rim vertices not already joined by an edge (a joined
  // pair cannot become the first bridge); the first in walking order wins.
  // Each vertex of A finds its own on all threads, the nearest of B (passed
  // over, and the search repeated, when joined to it), then the first of
  // theirs wins.
  std::vector<Vector3d> atB(static_cast<size_t>(nB));
  for (int y = 0; y < nB; ++y) atB[size_t(y)] = mesh.GetVertex(mesh.HEOrg(rimB[size_t(y)]));
  std::vector<double> nearest(size_t(nA), DBL_MAX);
  std::vector<int> nearestB(size_t(nA), -1);
  Parallel::For(0, nA, Parallel::CallSimplyMaker{}, [&](int x) {
    const VertId va = mesh.HEOrg(rimA[size_t(x)]);
    const Vector3d pa = mesh.GetVertex(va);
    std::vector<int> joinedTo;
    for (;;) {
      double d = DBL_MAX;
      int y = -1;
      for (int z = 0; z < nB; ++z)
        if (const double dz = distanceSq(pa, atB[size_t(z)]);
            dz < d && std::find(joinedTo.begin(), joinedTo.end(), z) == joinedTo.end()) {
          d = dz;
          y = z;
        }
      if (y < 0) return;
      const VertId vb = mesh.HEOrg(rimB[size_t(y)]);
      if (va != vb && !mesh.FindEdgeUnsafe(va, vb).isValid()) {
        nearest[size_t(x)] = d;
        nearestB[size_t(x)] = y;
        return;
      }
      joinedTo.push_back(y);
    }
  });
  double best = DBL_MAX;
  int bestA = -1, bestB = -1;
  for (int x = 0; x < nA; ++x)
    if (nearest[size_t(x)] < best) {
      best = nearest[size_t(x)];
      bestA = x;
      bestB = nearestB[size_t(x)];
    }
  if (bestA < 0) return false;

  // A forward from its closest vertex, B backward from its own, so that the
  // two rims run side by side like the wall of a tube.
  std::vector<HEdgeId> loopA, loopB;
  loopA.reserve(size_t(nA));
  loopB.reserve(size_t(nB));
  for (int i = 0; i < nA; ++i) loopA.push_back(rimA[size_t((bestA + i) % nA)]);
  for (int j = 0; j < nB; ++j) loopB.push_back(rimB[size_t(((bestB - j) % nB + nB) % nB)]);

  Stitcher stitcher(mesh, loopA, loopB, params.metric);
  bool reached = false;
  if (!stitcher.sweep(std::sqrt(best), reached)) reached = stitcher.search(std::sqrt(best));
  if (!reached) return false;
  const std::vector<int> path = stitcher.path();

  detail::LoopSplitter loops(mesh, size_t(2 * (nA + nB)));
  loops.addLoop(rimA);
  loops.addLoop(rimB);
  HEdgeId t = loops.connect(loopA[0], loopB[0]);
  bool complete = t.isValid();
  // From the end back to the start: each bridge closes the triangle between
  // it and the previous one; the last one also closes the start triangle.
  int J = nA;
  for (size_t k = 1; complete && k + 1 < path.size(); ++k) {
    const int u = path[k];
    const HEdgeId x0 = u == J ? t : loopA[size_t(u % nA)];
    const HEdgeId y0 = u == J ? loops.next(loops.next(t)) : loops.next(t);
    const HEdgeId x = y0.isValid() ? loops.connect(x0, y0) : HEdgeId();
    if (!x.isValid()) {
      logDebug("stitchTwoHoles: trying to create multiple edge between verts {} and {}", mesh.HEOrg(x0),
               y0.isValid() ? mesh.HEOrg(y0) : VertId());
      complete = false;
      break;
    }
    loops.closeTriangle(x);
    loops.closeTriangle(twin(x));
    t = x;
    J = u;
  }
  if (!complete || loops.faces().size() != size_t(nA + nB)) {
    loops.rollBack();
    return false;
  }
  loops.removeFacelessEdges();
  detail::recordFaces(params.outNewFaces, loops.faces());
  return true;
}

}  // namespace wold::alg
