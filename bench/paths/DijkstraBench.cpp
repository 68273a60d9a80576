// Shortest edge paths across a sphere of about one million faces, pole to
// pole, so a search settles nearly every vertex. The peer is the graph
// library's Dijkstra over the same edges with the same lengths; its graph is
// built once, outside the timed loop, while each search of ours (and of the
// peer) allocates its own per-vertex arrays.
#include <benchmark/benchmark.h>

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <utility>
#include <vector>

#include "BenchMeshes.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/DijkstraPath.h"
#include "Tessel/paths/VertexMetricFront.h"

namespace {

using namespace wold;

const Tessel& mesh() { return bench::millionFaceSphere(); }

const VertId kNorth(0);
VertId south() { return VertId(int(mesh().RawVertexCount()) - 1); }

void rates(benchmark::State& state) {
  state.counters["verts/s"] =
      benchmark::Counter(double(mesh().ValidVertexCount()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["faces/s"] =
      benchmark::Counter(double(mesh().ValidFaceCount()), benchmark::Counter::kIsIterationInvariantRate);
}

void PoleToPoleTessel(benchmark::State& state) {
  const Tessel& m = mesh();
  for (auto _ : state) {
    const std::vector<HEdgeId> path = findDijkstraPath(m, kNorth, south());
    benchmark::DoNotOptimize(path.data());
  }
  rates(state);
}

using Graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property,
                                                 boost::property<boost::edge_weight_t, double>>;

const Graph& graph() {
  static const Graph g = [] {
    const Tessel& m = mesh();
    std::vector<std::pair<int, int>> arcs;
    std::vector<double> lengths;
    for (EdgeId e : m.EdgeIndicesIter()) {
      const auto ends = m.GetEdge(e);
      const double len = m.GetEdgeLength(e);
      arcs.emplace_back(ends[0].id, ends[1].id);
      arcs.emplace_back(ends[1].id, ends[0].id);
      lengths.push_back(len);
      lengths.push_back(len);
    }
    return Graph(boost::edges_are_unsorted_multi_pass, arcs.begin(), arcs.end(), lengths.begin(),
                 m.RawVertexCount());
  }();
  return g;
}

void PoleToPolePeer(benchmark::State& state) {
  const Graph& g = graph();
  const size_t n = boost::num_vertices(g);
  for (auto _ : state) {
    std::vector<double> dist(n);
    std::vector<size_t> pred(n);
    const auto index = boost::get(boost::vertex_index, g);
    boost::dijkstra_shortest_paths(g, size_t(kNorth.id),
                                   boost::predecessor_map(boost::make_iterator_property_map(pred.begin(), index))
                                       .distance_map(boost::make_iterator_property_map(dist.begin(), index)));
    benchmark::DoNotOptimize(dist[size_t(south().id)]);
  }
  rates(state);
}

// The same pole-to-pole chain from the two metric fronts that meet halfway.
void PoleToPoleBidirectionalFronts(benchmark::State& state) {
  const Tessel& m = mesh();
  const alg::MetricSeed start[] = {{kNorth, 0}}, end[] = {{south(), 0}};
  for (auto _ : state) {
    const std::vector<HEdgeId> path =
        alg::findMetricPathBidirectional(m, alg::edgeLengthMetric(m), start, 1, end, 1, nullptr, nullptr);
    benchmark::DoNotOptimize(path.data());
  }
  rates(state);
}

// Sources along one meridian, targets along the opposite one; the search
// settles only the band between them, so no per-mesh rate is given.
void MeridianToMeridianMultiSource(benchmark::State& state) {
  const Tessel& m = mesh();
  std::vector<VertId> sources, targets;
  for (int ring = 1; ring < 500; ring += 7) {
    sources.push_back(VertId(1 + (ring - 1) * 1000));
    targets.push_back(VertId(1 + (ring - 1) * 1000 + 500));
  }
  for (auto _ : state) {
    const std::vector<HEdgeId> path = findMultiSourceDijkstraPath(m, sources, targets);
    benchmark::DoNotOptimize(path.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  mesh();
  graph();
  benchmark::RegisterBenchmark("PoleToPole/Tessel", PoleToPoleTessel)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("PoleToPole/BoostGraph", PoleToPolePeer)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("PoleToPoleBidirectionalFronts", PoleToPoleBidirectionalFronts)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("MeridianToMeridianMultiSource", MeridianToMeridianMultiSource)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
