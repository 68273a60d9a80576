#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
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
        nB_(int(loopB_.size())), metric_(metric), cellCount_(size_t(nA_ + 1) * size_t(nB_ + 1)),
        cells_(std::allocator<StitchCell>().allocate(cellCount_), FreeCells{cellCount_}) {
    if (!metric_.triangleMetric && !metric_.edgeMetric) metric_ = getComplexStitchMetric(mesh);
    summedTriangles_ = metric_.triangleMetric && !metric_.edgeMetric && !metric_.combineMetric;
    if (!metric_.combineMetric) metric_.combineMetric = [](double total, double term) { return total + term; };
    // Touched first on all threads: the table is often tens of megabytes.
    Parallel::For(size_t(0), (cellCount_ + kCellBlock - 1) / kCellBlock, Parallel::CallSimplyMaker{}, [&](size_t b) {
      StitchCell* from = cells_.get() + b * kCellBlock;
      std::uninitialized_fill(from, cells_.get() + std::min(cellCount_, (b + 1) * kCellBlock), StitchCell{});
    });
    // The search asks for these at every cell.
    for (const HEdgeId h : loopA_) {
      vertsA_.push_back(mesh_.HEOrg(h));
      apexA_.push_back(detail::cornerAcross(mesh_, h));
    }
    for (const HEdgeId h : loopB_) {
      vertsB_.push_back(mesh_.HEOrg(h));
      apexB_.push_back(detail::cornerAcross(mesh_, h));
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
  // search expands that one too (later, by its cost). False, the table
  // untouched, when the sweep does not apply; else whether the end is reached.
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
    if (bound < DBL_MAX && !(cell(nA_, nB_).cost <= bound)) {
      std::fill(cells_.get(), cells_.get() + cellCount_, StitchCell{});
      if (!sweepWithin(startCost, DBL_MAX)) return false;
    }
    reached = cell(nA_, nB_).cost < DBL_MAX;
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

  // False, the table untouched, on a negative (or NaN) term.
  bool sweepWithin(double startCost, double bound) {
    constexpr int kBatch = 32;
    // Per row of a batch, from `from` on: the triangle advancing A into the
    // row at j, and the one advancing B from j within it.
    std::vector<double> termsA(size_t(kBatch) * size_t(nB_ + 1)), termsB(size_t(kBatch) * size_t(nB_ + 1));
    // The first entries of the cells before the last row and column, when a
    // cheaper one replaced them.
    std::vector<StitchCell> firstOfRow(size_t(nB_ + 1)), firstOfColumn(size_t(nA_ + 1));
    cell(0, 0) = {0, 0, startCost, -1, -1};
    // The reached span of the row before; a row starts where it does.
    int lo = 0, hi = 0;
    for (int r0 = 0; r0 <= nA_; r0 += kBatch) {
      const int r1 = std::min(nA_ + 1, r0 + kBatch), from = lo;
      std::atomic<bool> usable = true;
      Parallel::For(r0, r1, Parallel::CallSimplyMaker{}, [&](int i) {
        double* a = &termsA[size_t(i - r0) * size_t(nB_ + 1)];
        double* b = &termsB[size_t(i - r0) * size_t(nB_ + 1)];
        bool fine = true;
        for (int j = from; j <= nB_; ++j) {
          if (i > 0) a[j] = metric_.triangleMetric(vA(i - 1), vB(j), vA(i));
          if (j < nB_) b[j] = metric_.triangleMetric(vA(i), vB(j), vB(j + 1));
          fine = fine && (i == 0 || a[j] >= 0) && (j == nB_ || b[j] >= 0);
        }
        if (!fine) usable.store(false);
      });
      if (!usable.load()) {
        std::fill(cells_.get(), cells_.get() + cellCount_, StitchCell{});
        return false;
      }
      for (int i = r0; i < r1; ++i) {
        const double* a = &termsA[size_t(i - r0) * size_t(nB_ + 1)];
        const double* b = &termsB[size_t(i - r0) * size_t(nB_ + 1)];
        int first = -1, last = -1;
        for (int j = lo; j <= nB_; ++j) {
          // Past the row before's span only the cell before along B reaches.
          if (j > hi && !(cell(i, j - 1).cost < DBL_MAX)) break;
          settle(i, j, a[j], j > from ? b[j - 1] : 0.0, firstOfRow, firstOfColumn);
          StitchCell& c = cell(i, j);
          if (!(c.cost <= bound)) {
            c = StitchCell{};
            continue;
          }
          if (first < 0) first = j;
          last = j;
        }
        if (first < 0) return true;
        lo = first;
        hi = last;
      }
    }
    return true;
  }

  // Predecessor chain from the end back to the start, end first.
  std::vector<const StitchCell*> path() const {
    std::vector<const StitchCell*> out;
    for (const StitchCell* c = &cell(nA_, nB_); c; c = c->prevA < 0 ? nullptr : &cell(c->prevA, c->prevB))
      out.push_back(c);
    return out;
  }

 private:
  using Heap = std::priority_queue<StitchCell, std::vector<StitchCell>, CheaperLast>;

  StitchCell& cell(int i, int j) { return cells_[size_t(i) * size_t(nB_ + 1) + size_t(j)]; }
  const StitchCell& cell(int i, int j) const { return cells_[size_t(i) * size_t(nB_ + 1) + size_t(j)]; }
  VertId vA(int i) const { return vertsA_[size_t(i % nA_)]; }
  VertId vB(int j) const { return vertsB_[size_t(j % nB_)]; }
  double combine(double total, double term) const { return metric_.combineMetric(total, term); }

  // Whether every step of e's path along one rim (B when alongB, else A)
  // stays at e's position on the other: the step that completes that rim
  // would then bridge the same pair of vertices as the path's first bridge
  // at that position, the case that (nA, 0) and (0, nB) exclude at the start.
  bool wholeRimAt(const StitchCell& e, bool alongB) const {
    const StitchCell* c = &e;
    while ((alongB ? c->posA : c->posB) == (alongB ? e.posA : e.posB)) {
      if ((alongB ? c->posB : c->posA) == 0) return true;
      if (c->prevA < 0) return false;
      c = &cell(c->prevA, c->prevB);
    }
    return false;
  }

  // A bridge over two vertices that an edge already joins cannot be built
  // (the end's bridge is the start's).
  bool joined(int ti, int tj) const {
    return (ti != nA_ || tj != nB_) && joinsB_[size_t(ti % nA_)] && mesh_.FindEdgeUnsafe(vA(ti), vB(tj)).isValid();
  }

  // The entry of the neighbour (i, j) that reaches the cell after it along A
  // (else B), null when none does.
  const StitchCell* expandedEntry(int i, int j, bool advanceA, const std::vector<StitchCell>& firstOfRow,
                                  const std::vector<StitchCell>& firstOfColumn) const {
    const StitchCell& settled = cell(i, j);
    if (!(settled.cost < DBL_MAX)) return nullptr;
    const bool closesRim = advanceA ? i + 1 == nA_ : j + 1 == nB_;
    if (!closesRim || !wholeRimAt(settled, !advanceA)) return &settled;
    const StitchCell& first = advanceA ? firstOfRow[size_t(j)] : firstOfColumn[size_t(i)];
    if (first.posA < 0 || wholeRimAt(first, !advanceA)) return nullptr;
    return &first;
  }

  void settle(int ti, int tj, double termA, double termB, std::vector<StitchCell>& firstOfRow,
              std::vector<StitchCell>& firstOfColumn) {
    if ((ti == 0 && tj == 0) || (ti == nA_ && tj == 0) || (ti == 0 && tj == nB_)) return;
    if (joined(ti, tj)) return;
    const StitchCell* fromA = ti > 0 ? expandedEntry(ti - 1, tj, true, firstOfRow, firstOfColumn) : nullptr;
    const StitchCell* fromB = tj > 0 ? expandedEntry(ti, tj - 1, false, firstOfRow, firstOfColumn) : nullptr;
    // The search expands the cheaper entry first, on a tie the one before
    // along A.
    const bool aFirst = !fromB || (fromA && !(fromB->cost < fromA->cost));
    const StitchCell* order[2] = {aFirst ? fromA : fromB, aFirst ? fromB : fromA};
    StitchCell& target = cell(ti, tj);
    for (const StitchCell* e : order) {
      if (!e) continue;
      const double cost = e->cost + (e == fromA ? termA : termB);
      if (!(cost < target.cost)) continue;
      if (target.posA >= 0) {
        if (ti == nA_ - 1) firstOfRow[size_t(tj)] = target;
        if (tj == nB_ - 1) firstOfColumn[size_t(ti)] = target;
      }
      target = {ti, tj, cost, e->posA, e->posB};
    }
  }

  void relax(const StitchCell& e, bool advanceA, Heap& heap) {
    const int i = e.posA, j = e.posB;
    const int ti = advanceA ? i + 1 : i, tj = advanceA ? j : j + 1;
    if (ti > nA_ || tj > nB_ || (ti == nA_ && tj == 0) || (ti == 0 && tj == nB_)) return;
    if ((advanceA && ti == nA_ && wholeRimAt(e, false)) || (!advanceA && tj == nB_ && wholeRimAt(e, true))) return;
    // A bridge over two vertices that an edge already joins cannot be built.
    if ((ti != nA_ || tj != nB_) && joinsB_[size_t(ti % nA_)] && mesh_.FindEdgeUnsafe(vA(ti), vB(tj)).isValid())
      return;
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
  static constexpr size_t kCellBlock = size_t(1) << 16;
  struct FreeCells {
    size_t count;
    void operator()(StitchCell* p) const { std::allocator<StitchCell>().deallocate(p, count); }
  };
  size_t cellCount_;
  std::unique_ptr<StitchCell[], FreeCells> cells_;
  std::vector<char> joinsB_;  // by position on A: an edge to a vertex of B
  std::vector<VertId> vertsA_, vertsB_, apexA_, apexB_;  // by position on each rim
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
  double best = DBL_MAX;
  int bestA = -1, bestB = -1;
  std::vector<Vector3d> atB(static_cast<size_t>(nB));
  for (int y = 0; y < nB; ++y) atB[size_t(y)] = mesh.GetVertex(mesh.HEOrg(rimB[size_t(y)]));
  for (int x = 0; x < nA; ++x) {
    const VertId va = mesh.HEOrg(rimA[size_t(x)]);
    const Vector3d pa = mesh.GetVertex(va);
    for (int y = 0; y < nB; ++y) {
      const double d = distanceSq(pa, atB[size_t(y)]);
      if (!(d < best)) continue;
      const VertId vb = mesh.HEOrg(rimB[size_t(y)]);
      if (va != vb && !mesh.FindEdgeUnsafe(va, vb).isValid()) {
        best = d;
        bestA = x;
        bestB = y;
      }
    }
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
  const std::vector<const StitchCell*> path = stitcher.path();

  detail::LoopSplitter loops(mesh, size_t(2 * (nA + nB)));
  loops.addLoop(rimA);
  loops.addLoop(rimB);
  HEdgeId t = loops.connect(loopA[0], loopB[0]);
  bool complete = t.isValid();
  // From the end back to the start: each bridge closes the triangle between
  // it and the previous one; the last one also closes the start triangle.
  int J = nA;
  for (size_t k = 1; complete && k + 1 < path.size(); ++k) {
    const int u = path[k]->posA;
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
