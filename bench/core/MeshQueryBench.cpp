// Cached normals and boxes of a mesh of about one million faces, and one-ring
// walks over every vertex through the public lazy sequences against plain
// loops over the stored records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "BenchMeshes.h"
#include "Tessel/core/Tessel.h"

namespace {

using namespace wold;

// Shared and const; the cases that change a mesh take their own copy first.
const Tessel& mesh() { return bench::millionFaceSphere(); }

void rate(benchmark::State& state, const char* name, double perIteration) {
  // Scaled by the iteration count and divided by the elapsed time, so callers pass the amount of
  // work in one iteration.
  state.counters[name] = benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate);
}

void BuildNormals(benchmark::State& state) {
  // The copy is made before the loop and stays out of the time.
  Tessel m(mesh());
  for (auto _ : state) {
    m.BuildNormal(true);
    benchmark::DoNotOptimize(m.VertNormalRecords().data());
  }
  rate(state, "faces/s", double(m.ValidFaceCount()));
}

void ComputeBoundBox(benchmark::State& state) {
  const Tessel& m = mesh();
  for (auto _ : state) benchmark::DoNotOptimize(m.ComputeBoundBox());
  rate(state, "verts/s", double(m.ValidVertexCount()));
}

void GetBoundBoxAfterEdit(benchmark::State& state) {
  Tessel m(mesh());
  for (auto _ : state) {
    // Moves the stamp before each query, so that a box kept from the previous iteration does not
    // turn the loop into a plain lookup.
    m.updateTimeStamp();
    benchmark::DoNotOptimize(m.GetBoundBox());
  }
  rate(state, "verts/s", double(m.ValidVertexCount()));
}

// Sum of neighbour ids, so both walks do the same visible work.
void OneRingListSequences(benchmark::State& state) {
  const Tessel& m = mesh();
  long sum = 0;
  for (auto _ : state) {
    for (VertId v : m.VertexIndicesIter())
      for (VertId w : m.VertexVertexIter(v)) sum += w.id;
    benchmark::DoNotOptimize(sum);
  }
  // Each edge is met once from either end, hence twice the edge count; all four walks use this
  // figure, so their rates compare directly.
  rate(state, "hedges/s", double(2 * m.ValidEdgeCount()));
}

void OneRingListRecords(benchmark::State& state) {
  const Tessel& m = mesh();
  const ArrayReference& counts = m.VertexRefCounts();
  const SmallListSet& lists = m.VertexEdgeLists();
  const EdgeRecordVector& edges = m.EdgeRecords();
  long sum = 0;
  for (auto _ : state) {
    for (int v = 0; v < int(counts.size()); ++v) {
      // Slots without references are passed over, the counterpart of VertexIndicesIter in the
      // sequence version.
      if (counts[v] < 1) continue;
      for (int e : lists.values(v)) {
        const EdgeRecord& r = edges[EdgeId(e)];
        // Takes the end of the edge that is not v: for an edge 7-12, v = 7 matches e1 and adds 12,
        // while v = 12 does not and adds 7.
        sum += (r.e1.v.id == v ? r.e2.v : r.e1.v).id;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  rate(state, "hedges/s", double(2 * m.ValidEdgeCount()));
}

void OneRingRotationSequences(benchmark::State& state) {
  const Tessel& m = mesh();
  long sum = 0;
  for (auto _ : state) {
    for (VertId v : m.VertexIndicesIter())
      for (HEdgeId h : m.HEOneRingNextIter(v)) sum += h.id;
    benchmark::DoNotOptimize(sum);
  }
  rate(state, "hedges/s", double(2 * m.ValidEdgeCount()));
}

void OneRingRotationRecords(benchmark::State& state) {
  const Tessel& m = mesh();
  const ArrayReference& counts = m.VertexRefCounts();
  long sum = 0;
  for (auto _ : state) {
    for (int v = 0; v < int(counts.size()); ++v) {
      if (counts[v] < 1) continue;
      const HEdgeId start = m.HalfEdge(VertId(v));
      HEdgeId h = start;
      // The test comes last because h equals start on entry; tested first, the loop would never
      // run. It ends on coming back to start, or when there is no next half-edge, so a ring that
      // does not close cannot loop for ever.
      do {
        sum += h.id;
        h = m.HENextOneRing(h);
      } while (h.isValid() && h != start);
    }
    benchmark::DoNotOptimize(sum);
  }
  rate(state, "hedges/s", double(2 * m.ValidEdgeCount()));
}

// Prints sequences / records for each walk after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keyed by full name, so a later run of the same name replaces the earlier one. The time is
    // per iteration, in the unit of the case.
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* walk : {"OneRingList", "OneRingRotation"}) {
      // UseRealTime appends "/real_time" to the name. Renaming a walk or dropping that setting
      // makes the lookup fail, and the ratio then goes missing without an error.
      const auto seq = times_.find(std::string(walk) + "Sequences/real_time");
      const auto rec = times_.find(std::string(walk) + "Records/real_time");
      // A filter may have left out either half, so the ratio is printed only when both ran; 12 ms
      // against 10 ms gives 1.20x. Both halves must keep the same time unit.
      if (seq != times_.end() && rec != times_.end())
        std::printf("%-16s sequences/records = %.2fx\n", walk, seq->second / rec->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(BuildNormals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ComputeBoundBox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GetBoundBoxAfterEdit)->Unit(benchmark::kMillisecond)->UseRealTime();
// The function name becomes the benchmark name, which Finalize puts together from the walk and
// "Sequences" or "Records".
BENCHMARK(OneRingListSequences)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneRingListRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneRingRotationSequences)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneRingRotationRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
