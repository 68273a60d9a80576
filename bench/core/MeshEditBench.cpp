// Random splits, flips and collapses on a sphere of about one million faces
// and on one of a dental arch's size, against the same mix of Euler
// operations on CGAL's Surface_mesh (same input, same random stream of edge
// picks and operations).
#include <benchmark/benchmark.h>

#include <random>

#include <CGAL/boost/graph/Euler_operations.h>

#include "CgalSurfaceMesh.h"
#include "FreshHeap.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "support/GeneratedMeshes.h"

namespace {

using bench::SurfaceMesh;

const generated::FlatMesh& million() {
  static const generated::FlatMesh m = generated::sphere(500, 1000);  // 998,000 faces
  return m;
}

// What the dental services edit: an arch of about 83,000 faces.
const generated::FlatMesh& archSized() {
  static const generated::FlatMesh m = generated::sphere(100, 420);  // 83,160 faces
  return m;
}

enum class Op { Split, Flip, Collapse };

// Picks the operation of each step; the mixed run draws all three evenly.
struct Plan {
  const generated::FlatMesh& (*input)();
  int edits;
  int firstOp;
  int lastOp;
};

struct Stream {
  std::mt19937 rng{20240611};
  Op op(const Plan& p) { return Op(std::uniform_int_distribution<int>(p.firstOp, p.lastOp)(rng)); }
  size_t pick(size_t slots) { return std::uniform_int_distribution<size_t>(0, slots - 1)(rng); }
};

void report(benchmark::State& state, int edits, int done) {
  state.counters["edits/s"] = benchmark::Counter(double(edits), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["done"] = double(done) / double(edits);
}

void runTessel(benchmark::State& state, Plan plan) {
  int done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    wold::Tessel mesh(plan.input().coords, plan.input().indices);
    Stream s;
    done = 0;
    state.ResumeTiming();
    for (int i = 0; i < plan.edits; ++i) {
      wold::EdgeId e;
      do e = wold::EdgeId(s.pick(mesh.RawEdgeCount()));
      while (!mesh.Valid(e));
      wold::MeshResult r;
      switch (s.op(plan)) {
        case Op::Split: {
          wold::SplitEdgeInfo info;
          r = mesh.SplitEdge(e, info, 0.5);
          break;
        }
        case Op::Flip: {
          wold::FlipEdgeInfo info;
          r = mesh.FlipEdge(e, info);
          break;
        }
        default: {
          wold::CollapseEdgeInfo info;
          r = mesh.CollapseEdge(e, info);
          break;
        }
      }
      done += r == wold::MeshResult::Ok;
    }
    benchmark::DoNotOptimize(mesh);
  }
  report(state, plan.edits, done);
}

// Tessel's split: a vertex at the midpoint and both faces cut in two.
void cgalSplit(SurfaceMesh& sm, SurfaceMesh::Halfedge_index h) {
  const auto a = sm.source(h), b = sm.target(h);
  const auto hnew = CGAL::Euler::split_edge(h, sm);
  sm.point(sm.target(hnew)) = CGAL::midpoint(sm.point(a), sm.point(b));
  if (!sm.is_border(hnew)) CGAL::Euler::split_face(hnew, sm.next(sm.next(hnew)), sm);
  const auto o = sm.opposite(h);
  if (!sm.is_border(o)) CGAL::Euler::split_face(o, sm.next(sm.next(o)), sm);
}

bool cgalFlip(SurfaceMesh& sm, SurfaceMesh::Halfedge_index h) {
  if (sm.is_border(sm.edge(h))) return false;
  const auto c = sm.target(sm.next(h)), d = sm.target(sm.next(sm.opposite(h)));
  if (c == d || CGAL::halfedge(c, d, sm).second) return false;
  CGAL::Euler::flip_edge(h, sm);
  return true;
}

bool cgalCollapse(SurfaceMesh& sm, SurfaceMesh::Edge_index e) {
  if (!CGAL::Euler::does_satisfy_link_condition(e, sm)) return false;
  CGAL::Euler::collapse_edge(e, sm);
  return true;
}

void runCgal(benchmark::State& state, Plan plan) {
  int done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SurfaceMesh sm = bench::toSurfaceMesh(plan.input());
    Stream s;
    done = 0;
    state.ResumeTiming();
    for (int i = 0; i < plan.edits; ++i) {
      SurfaceMesh::Edge_index e;
      do e = SurfaceMesh::Edge_index(SurfaceMesh::size_type(s.pick(sm.number_of_edges() + sm.number_of_removed_edges())));
      while (sm.is_removed(e));
      const auto h = sm.halfedge(e);
      switch (s.op(plan)) {
        case Op::Split:
          cgalSplit(sm, h);
          ++done;
          break;
        case Op::Flip:
          done += cgalFlip(sm, h);
          break;
        default:
          done += cgalCollapse(sm, e);
          break;
      }
    }
    benchmark::DoNotOptimize(sm);
  }
  report(state, plan.edits, done);
}

// On the arch, as large a share of its edges as on the million faces.
constexpr Plan kMixed{million, 1000000, 0, 2};
constexpr Plan kSplits{million, 300000, 0, 0};
constexpr Plan kFlips{million, 300000, 1, 1};
constexpr Plan kCollapses{million, 300000, 2, 2};
constexpr Plan kArchMixed{archSized, 83000, 0, 2};
constexpr Plan kArchSplits{archSized, 25000, 0, 0};
constexpr Plan kArchFlips{archSized, 25000, 1, 1};
constexpr Plan kArchCollapses{archSized, 25000, 2, 2};

}  // namespace

int main(int argc, char** argv) {
  bench::freshLargeBlocks();
  const struct {
    const char* name;
    Plan plan;
  } cases[] = {{"Mixed", kMixed},         {"Split", kSplits},         {"Flip", kFlips},
               {"Collapse", kCollapses}, {"Mixed83k", kArchMixed},   {"Split83k", kArchSplits},
               {"Flip83k", kArchFlips},  {"Collapse83k", kArchCollapses}};
  for (const auto& c : cases) {
    const Plan plan = c.plan;
    // One pass of edits per run, on a fresh mesh; the median of three runs
    // keeps a stray slow one (other load on the machine) out of the ratio.
    for (const bool ours : {true, false})
      benchmark::RegisterBenchmark((std::string(c.name) + (ours ? "/Tessel" : "/CGAL")).c_str(),
                                   [plan, ours](benchmark::State& st) { ours ? runTessel(st, plan) : runCgal(st, plan); })
          ->Iterations(1)
          ->Repetitions(3)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
