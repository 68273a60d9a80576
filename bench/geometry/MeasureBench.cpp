// Total surface area and the crease search on a sphere of about one million
// faces, against CGAL's area and sharp-edge detection on a Surface_mesh of
// the same input. The "1Thread" cases run ours on one worker (CGAL's are
// serial anyway).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include <tbb/global_control.h>

#include <CGAL/Polygon_mesh_processing/detect_features.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshCreases.h"
#include "Tessel/geometry/MeshMeasures.h"
#include "support/GeneratedMeshes.h"

namespace {

using bench::SurfaceMesh;
namespace PMP = CGAL::Polygon_mesh_processing;

// Between the smallest and largest dihedral angles of the sphere, so both
// kinds of edge occur.
constexpr double kCreaseDegrees = 0.2;

const generated::FlatMesh& input() {
  static const generated::FlatMesh m = generated::sphere(500, 1000);  // 998,000 faces
  return m;
}

const wold::Tessel& tessel() {
  // Built on first use, which the callers make before their timed loop.
  static const wold::Tessel m(input().coords, input().indices);
  return m;
}

const SurfaceMesh& surfaceMesh() {
  static const SurfaceMesh m = bench::toSurfaceMesh(input());
  return m;
}

// No limit for 0.
std::optional<tbb::global_control> workerLimit(int threads) {
  // Gives an empty optional, so TBB keeps its default number of workers.
  if (threads <= 0) return std::nullopt;
  // global_control can be neither copied nor moved, so it is constructed in place inside the
  // optional. The limit holds only while the object lives; callers must keep the result in a named
  // variable until their loop is done.
  return std::optional<tbb::global_control>(std::in_place, tbb::global_control::max_allowed_parallelism, size_t(threads));
}

void rate(benchmark::State& state, double faces) {
  state.counters["faces/s"] = benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate);
}

void areaTessel(benchmark::State& state, int threads) {
  const wold::Tessel& m = tessel();
  // Taken after tessel(), so a first-time mesh build is not held to the limit.
  const auto limit = workerLimit(threads);
  double a = 0;
  // The assignment keeps the last result for the "area" counter, where the two libraries' values
  // can be compared.
  for (auto _ : state) benchmark::DoNotOptimize(a = wold::math::area(m, nullptr));
  state.counters["area"] = a;
  rate(state, double(m.ValidFaceCount()));
}

void areaCgal(benchmark::State& state) {
  const SurfaceMesh& m = surfaceMesh();
  double a = 0;
  for (auto _ : state) benchmark::DoNotOptimize(a = PMP::area(m));
  state.counters["area"] = a;
  rate(state, double(m.number_of_faces()));
}

void creasesTessel(benchmark::State& state, int threads) {
  const wold::Tessel& m = tessel();
  const auto limit = workerLimit(threads);
  size_t marked = 0;
  for (auto _ : state) {
    // Ours takes radians and CGAL degrees: 0.2 degrees is passed here as about 0.00349. Counting
    // the marked edges is timed on both sides.
    const wold::EdgeBitSet creases = wold::math::findCreaseEdges(m, kCreaseDegrees * std::numbers::pi / 180);
    benchmark::DoNotOptimize(marked = creases.count());
  }
  state.counters["marked"] = double(marked);
  state.counters["edges/s"] = benchmark::Counter(double(m.ValidEdgeCount()), benchmark::Counter::kIsIterationInvariantRate);
  rate(state, double(m.ValidFaceCount()));
}

void creasesCgal(benchmark::State& state) {
  // A copy, because adding the property map changes the mesh and the shared one is const.
  SurfaceMesh m = surfaceMesh();
  auto sharp = m.add_property_map<SurfaceMesh::Edge_index, bool>("e:sharp", false).first;
  size_t marked = 0;
  for (auto _ : state) {
    PMP::detect_sharp_edges(m, kCreaseDegrees, sharp);
    // Reset each time, or the counter would show the sum over all iterations: three times the
    // edges after three.
    marked = 0;
    for (auto e : m.edges()) marked += sharp[e];
    benchmark::DoNotOptimize(marked);
  }
  state.counters["marked"] = double(marked);
  state.counters["edges/s"] = benchmark::Counter(double(m.number_of_edges()), benchmark::Counter::kIsIterationInvariantRate);
  rate(state, double(m.number_of_faces()));
}

}  // namespace

int main(int argc, char** argv) {
  // fn is generic, so it takes plain functions as well as the lambdas that carry a thread count.
  auto add = [](const std::string& name, auto fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  // The suffix goes before the slash, giving "Area/Tessel" and "Area1Thread/Tessel"; 0 means no
  // limit.
  for (const auto& [suffix, threads] : {std::pair<std::string, int>{"", 0}, {"1Thread", 1}}) {
    // The thread count is copied into the lambda, which runs only after this loop has ended.
    add("Area" + suffix + "/Tessel", [t = threads](benchmark::State& s) { areaTessel(s, t); });
    // The CGAL case is registered again under the suffixed name, so the one-worker case has a
    // partner of its own.
    add("Area" + suffix + "/CGAL", areaCgal);
    add("Creases" + suffix + "/Tessel", [t = threads](benchmark::State& s) { creasesTessel(s, t); });
    add("Creases" + suffix + "/CGAL", creasesCgal);
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
