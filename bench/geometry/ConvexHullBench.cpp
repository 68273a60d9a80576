// Convex hull of one million random points, uniform in a cube (few hull
// vertices, many points dropped) and on a sphere (every point a vertex),
// against CGAL's convex_hull_3 on the same points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/convex_hull_3.h>

#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/ConvexHull.h"

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

constexpr int kPoints = 1000000;

// The same points in the form each library takes: positions with a selection for Tessel, peer for
// CGAL.
struct Input {
  wold::WoldVector<wold::Vector3d, wold::VertId> positions;
  wold::VertBitSet selected;
  std::vector<Kernel::Point_3> peer;
};

Input make(bool onSphere) {
  // The fixed seed gives the same points on every run.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> u(-1, 1);
  Input in;
  in.positions.reserve(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    wold::Vector3d p(u(rng), u(rng), u(rng));
    if (onSphere) {
      // A point closer than 0.001 to the origin has no dependable direction, so a fixed unit
      // vector takes its place before the division by its length.
      if (p.lengthSq() < 1e-6) p = {1, 0, 0};
      p.normalize();
    }
    in.positions.push_back(p);
    // Built from the finished p, after any normalizing, so both sides get identical coordinates.
    in.peer.emplace_back(p.x, p.y, p.z);
  }
  // Every point is selected, which makes the hull cover the same set that CGAL receives.
  in.selected = wold::VertBitSet(kPoints, true);
  return in;
}

const Input& input(bool onSphere) {
  // The first call makes both inputs, whichever is asked for, and both stay in memory until exit.
  static const Input cube = make(false), sphere = make(true);
  return onSphere ? sphere : cube;
}

void report(benchmark::State& state, size_t hullVertices) {
  state.counters["points/s"] = benchmark::Counter(double(kPoints), benchmark::Counter::kIsIterationInvariantRate);
  // Shown for both libraries, so a hull that lost vertices stands out beside its time.
  state.counters["hull verts"] = double(hullVertices);
}

void hullTessel(benchmark::State& state, bool onSphere) {
  const Input& in = input(onSphere);
  size_t vertices = 0;
  for (auto _ : state) {
    // The hull is also destroyed within the iteration, so freeing it is part of the time on both
    // sides.
    wold::Tessel hull = wold::alg::makeConvexHull(in.positions, in.selected);
    vertices = hull.ValidVertexCount();
    benchmark::DoNotOptimize(vertices);
  }
  report(state, vertices);
}

void hullCgal(benchmark::State& state, bool onSphere) {
  const Input& in = input(onSphere);
  size_t vertices = 0;
  for (auto _ : state) {
    SurfaceMesh hull;
    CGAL::convex_hull_3(in.peer.begin(), in.peer.end(), hull);
    vertices = hull.number_of_vertices();
    benchmark::DoNotOptimize(vertices);
  }
  report(state, vertices);
}

}  // namespace

int main(int argc, char** argv) {
  for (bool onSphere : {false, true}) {
    const std::string name = onSphere ? "Hull/Sphere1M" : "Hull/Cube1M";
    // Makes the points before any benchmark starts, even for cases that a filter leaves out.
    input(onSphere);
    benchmark::RegisterBenchmark((name + "/Tessel").c_str(), hullTessel, onSphere)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/CGAL").c_str(), hullCgal, onSphere)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  // Within main this name hides the report function above.
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
