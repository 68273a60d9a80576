// Surface distances and geodesic paths on a scanned dental arch (217k faces), beside the heat
// method distances and the exact surface shortest paths of CGAL.
//
// Quality beside each time: distance fields are compared with exact
// distances, the arc length on a sphere and CGAL's exact shortest-path
// distances on the arch (relative error over sampled vertices); paths report
// their length relative to the exact shortest distance (1 is optimal).
// Ours computes every path on its own; the peer builds one sequence tree per
// source and answers its targets from it.
#include <benchmark/benchmark.h>

#include <CGAL/Heat_method_3/Surface_mesh_geodesic_distances_3.h>
#include <CGAL/Surface_mesh_shortest_path.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <random>
#include <vector>

#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/SurfaceDistances.h"
#include "Tessel/paths/SurfacePaths.h"
#include "Tessel/paths/VertexWalk.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"

namespace {

using namespace wold;
using SM = bench::SurfaceMesh;
using HeatMethod = CGAL::Heat_method_3::Surface_mesh_geodesic_distances_3<SM>;
using ShortestPathTraits = CGAL::Surface_mesh_shortest_path_traits<bench::Kernel, SM>;
using ShortestPath = CGAL::Surface_mesh_shortest_path<ShortestPathTraits>;

// One input in three forms. Vertex i must be the same vertex in all of them, since `smVertex` and
// the samples carry plain indices from one form to another.
struct Case {
  generated::FlatMesh flat;
  Tessel mesh;
  SM sm;
  bool ok = false;
};

// `ok` stays false for a mesh without valid faces, so an unreadable or empty input is handled like
// a missing file.
Case makeCase(const generated::FlatMesh& flat) {
  Case c;
  c.flat = flat;
  c.mesh = Tessel(flat.coords, flat.indices);
  c.sm = bench::toSurfaceMesh(flat);
  c.ok = c.mesh.ValidFaceCount() > 0;
  return c;
}

// A missing file gives an empty case with `ok` false. Test `ok` before calling anything that
// samples or labels the arch. The reference is mutable because the heat method benchmark adds a
// property map to `sm`.
Case& arch() {
  static Case c = [] {
    const auto file = testdata::find("dental/case0_lower_scan.obj");
    return file ? makeCase(testdata::readObjArrays(*file)) : Case{};
  }();
  return c;
}

Case& sphere() {
  static Case c = makeCase(generated::sphere(100, 200));
  return c;
}

SM::Vertex_index smVertex(VertId v) { return SM::Vertex_index(SM::size_type(v.id)); }

// A component label per vertex, by a walk over edges (a scan may hold loose
// fragments besides the arch).
const std::vector<int>& archComponents() {
  // -1 means not visited yet. Slots without a valid vertex keep it to the end, so users of the
  // labels must expect it.
  static const std::vector<int> labels = [] {
    const Tessel& m = arch().mesh;
    std::vector<int> out(m.RawVertexCount(), -1);
    int next = 0;
    for (VertId s(0); s.id < int(out.size()); ++s) {
      if (out[size_t(s.id)] >= 0 || !m.Valid(s)) continue;
      // An explicit stack, since recursion over a scan of this size could go too deep.
      std::vector<VertId> stack{s};
      out[size_t(s.id)] = next;
      while (!stack.empty()) {
        const VertId v = stack.back();
        stack.pop_back();
        alg::forEachOutgoing(m, v, [&](HEdgeId h) {
          const VertId u = m.HEDest(h);
          if (out[size_t(u.id)] < 0) {
            // Labelled when pushed, not when popped, so a vertex enters the stack only once.
            out[size_t(u.id)] = next;
            stack.push_back(u);
          }
        });
      }
      ++next;
    }
    return out;
  }();
  return labels;
}

// A vertex of the largest component, so the field covers the arch.
VertId archSource() {
  const std::vector<int>& labels = archComponents();
  // One slot per label, as labels run from 0 without gaps. An empty label list would make
  // `max_element` return the end, so the arch must be loaded.
  std::vector<int> sizes(size_t(*std::max_element(labels.begin(), labels.end()) + 1), 0);
  for (int l : labels)
    if (l >= 0) ++sizes[size_t(l)];
  const int largest = int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  int seen = 0;
  // Takes the middle member in index order: of 5 members, `seen` must exceed 2, so the third is
  // returned. This is repeatable, but says nothing about where on the arch the vertex lies.
  for (size_t v = 0; v < labels.size(); ++v)
    if (labels[v] == largest && ++seen > sizes[size_t(largest)] / 2) return VertId(int(v));
  return VertId(0);
}

// Exact distances from one vertex to sampled vertices, by the peer's exact
// shortest paths (computed once, outside any timed loop).
struct Truth {
  // Parallel arrays: `exact[i]` belongs to `samples[i]`.
  std::vector<VertId> samples;
  std::vector<double> exact;
};

const Truth& archTruth() {
  static const Truth t = [] {
    Truth out;
    const Case& c = arch();
    ShortestPath sp(c.sm);
    sp.add_source_point(smVertex(archSource()));
    // The tree holds the shortest-path information for the one source, so the 200 distance queries
    // below share this work.
    sp.build_sequence_tree();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, int(c.mesh.RawVertexCount()) - 1);
    // Draws until 200 samples are accepted, with repeats allowed. It ends only if the source can
    // reach other vertices, which holds for a source in the largest component.
    while (out.samples.size() < 200) {
      const VertId v(pick(rng));
      if (!c.mesh.Valid(v)) continue;
      const double d = sp.shortest_distance_to_source_points(smVertex(v)).first;
      // Drops the source itself, at distance 0, and unreachable vertices, for which CGAL gives a
      // negative distance. The negated test also catches NaN. What remains can be divided by in
      // `relativeErrors`.
      if (!(d > 0) || !std::isfinite(d)) continue;
      out.samples.push_back(v);
      out.exact.push_back(d);
    }
    return out;
  }();
  return t;
}

template <class DistanceOf>
void relativeErrors(benchmark::State& state, const std::vector<VertId>& samples, const std::vector<double>& exact,
                    const DistanceOf& distanceOf) {
  // Needs at least one sample and positive exact distances. A computed 10.2 against an exact 10
  // counts as 0.02. `distanceOf` hides whether the field is a plain vector or a CGAL property map.
  double sum = 0, worst = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double e = std::abs(distanceOf(samples[i]) - exact[i]) / exact[i];
    sum += e;
    worst = std::max(worst, e);
  }
  state.counters["meanRelErr"] = sum / double(samples.size());
  state.counters["maxRelErr"] = worst;
}

// Sphere: vertex 1 + (r - 1) * 200 + s lies on ring r, at arc pi r / 100 from
// the north pole (vertex 0).
void sphereSamples(std::vector<VertId>& samples, std::vector<double>& exact) {
  // Ring 1 is the first, so the pole and its zero distance are left out. Ring 4 with s = 37 gives
  // vertex 638 at arc 0.04 pi. The step of 37 spreads six samples around each of the 33 rings, 198
  // in all. The arc is that of the smooth sphere, so the reported error includes the effect of the
  // flat faces.
  for (int r = 1; r < 100; r += 3)
    for (int s = 0; s < 200; s += 37) {
      samples.push_back(VertId(1 + (r - 1) * 200 + s));
      exact.push_back(std::numbers::pi * r / 100);
    }
}

// Sized by the raw count, not the valid one, so that any vertex index fits.
VertBitSet single(const Tessel& mesh, VertId v) {
  VertBitSet s(mesh.RawVertexCount());
  s.set(v);
  return s;
}

void tesselDistances(benchmark::State& state, const Case& c, VertId source, const std::vector<VertId>& samples,
                     const std::vector<double>& exact) {
  const VertBitSet starts = single(c.mesh, source);
  // Lives outside the loop so that the field of the last iteration can be checked after timing
  // ends.
  std::vector<double> d;
  for (auto _ : state) {
    d = alg::computeSurfaceDistances(c.mesh, starts, DBL_MAX, 3);
    benchmark::DoNotOptimize(d.data());
  }
  relativeErrors(state, samples, exact, [&](VertId v) { return d[size_t(v.id)]; });
  // A vertex that the search did not reach holds DBL_MAX. A count below the vertex count is normal
  // for a scan with loose fragments.
  state.counters["reached"] = double(std::count_if(d.begin(), d.end(), [](double x) { return x < DBL_MAX; }));
}

void cgalDistances(benchmark::State& state, Case& c, VertId source, const std::vector<VertId>& samples,
                   const std::vector<double>& exact, bool setupInside) {
  SM& sm = c.sm;
  // A later run on the same mesh gets the existing map of this name back, and its old values are
  // overwritten by the next solve.
  auto distances = sm.add_property_map<SM::Vertex_index, double>("v:dist", 0).first;
  // With `setupInside` each iteration pays for building and factoring the linear systems as well
  // as solving; without it that is done once, and only the solve for a new source is timed.
  if (setupInside) {
    for (auto _ : state) {
      HeatMethod hm(sm);
      hm.add_source(smVertex(source));
      hm.estimate_geodesic_distances(distances);
    }
  } else {
    // The solver skips work while its sources stay the same, so each
    // iteration switches to another source; the last one is measured.
    HeatMethod hm(sm);
    // Must differ from `source`, or the switch would change nothing and the solver could skip the
    // work.
    const VertId other(source.id == 0 ? 1 : 0);
    bool flip = false;
    for (auto _ : state) {
      hm.clear_sources();
      hm.add_source(smVertex(flip ? other : source));
      hm.estimate_geodesic_distances(distances);
      flip = !flip;
    }
    // After an even number of iterations the map holds the field of `other`, so the wanted source
    // is solved once more, untimed, before the errors are taken.
    hm.clear_sources();
    hm.add_source(smVertex(source));
    hm.estimate_geodesic_distances(distances);
  }
  relativeErrors(state, samples, exact, [&](VertId v) { return distances[smVertex(v)]; });
}

void ArchDistancesTessel(benchmark::State& state) {
  // Has to come first: `archSource` and `archTruth` can't work on an empty mesh.
  if (!arch().ok) return state.SkipWithError("dental/case0_lower_scan.obj not found");
  tesselDistances(state, arch(), archSource(), archTruth().samples, archTruth().exact);
}
void ArchDistancesCgal(benchmark::State& state) {
  if (!arch().ok) return state.SkipWithError("dental/case0_lower_scan.obj not found");
  cgalDistances(state, arch(), archSource(), archTruth().samples, archTruth().exact, true);
}
void ArchDistancesCgalPrefactored(benchmark::State& state) {
  if (!arch().ok) return state.SkipWithError("dental/case0_lower_scan.obj not found");
  // The last argument moves the setup out of the loop; all else matches the benchmark above, so
  // the difference between the two is the cost of the setup.
  cgalDistances(state, arch(), archSource(), archTruth().samples, archTruth().exact, false);
}

void SphereDistancesTessel(benchmark::State& state) {
  std::vector<VertId> samples;
  std::vector<double> exact;
  sphereSamples(samples, exact);
  // The source is vertex 0, the pole from which the sample arcs are measured.
  tesselDistances(state, sphere(), VertId(0), samples, exact);
}
void SphereDistancesCgal(benchmark::State& state) {
  std::vector<VertId> samples;
  std::vector<double> exact;
  sphereSamples(samples, exact);
  cgalDistances(state, sphere(), VertId(0), samples, exact, true);
}

// 10 sources, each with 100 targets of its component within 10 mm (straight
// distance).
struct PathPairs {
  // All three are indexed by source; `exact[s][k]` is the distance to `targets[s][k]`.
  std::vector<VertId> sources;
  std::vector<std::vector<VertId>> targets;
  std::vector<std::vector<double>> exact;
};

const PathPairs& pathPairs() {
  static const PathPairs p = [] {
    PathPairs out;
    const Case& c = arch();
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> pick(0, int(c.mesh.RawVertexCount()) - 1);
    while (out.sources.size() < 10) {
      const VertId s(pick(rng));
      if (!c.mesh.Valid(s)) continue;
      std::vector<VertId> near;
      // The component test is needed because straight distance ignores gaps: a loose fragment can
      // be near and yet have no surface path.
      for (VertId v(0); v.id < int(c.mesh.RawVertexCount()); ++v)
        if (v != s && archComponents()[size_t(v.id)] == archComponents()[size_t(s.id)] &&
            distance(c.mesh.GetVertex(v), c.mesh.GetVertex(s)) < 10)
          near.push_back(v);
      // Too few neighbours means another draw, so each source has exactly 100 targets and a pass
      // is always 1,000 paths.
      if (near.size() < 100) continue;
      // Shuffling before the cut gives a random subset without repeats. The list is in index
      // order, so cutting it directly would keep only the lowest indices.
      std::shuffle(near.begin(), near.end(), rng);
      near.resize(100);
      ShortestPath sp(c.sm);
      sp.add_source_point(smVertex(s));
      sp.build_sequence_tree();
      std::vector<double> exact;
      bool reachable = true;
      for (VertId t : near) {
        exact.push_back(sp.shortest_distance_to_source_points(smVertex(t)).first);
        reachable = reachable && exact.back() > 0 && std::isfinite(exact.back());
      }
      // One bad target rejects the whole source. Nothing has been stored yet, so the three arrays
      // stay in step.
      if (!reachable) continue;
      out.sources.push_back(s);
      out.targets.push_back(near);
      out.exact.push_back(exact);
    }
    return out;
  }();
  return p;
}

// Fewer than two points give 0.
double polylineLength(const std::vector<Vector3d>& pts) {
  double len = 0;
  for (size_t i = 1; i < pts.size(); ++i) len += distance(pts[i - 1], pts[i]);
  return len;
}

void pathQuality(benchmark::State& state, const std::vector<std::vector<double>>& lengths) {
  const PathPairs& p = pathPairs();
  double sum = 0, worst = 0;
  int n = 0;
  for (size_t s = 0; s < lengths.size(); ++s)
    for (size_t k = 0; k < lengths[s].size(); ++k) {
      const double r = lengths[s][k] / p.exact[s][k];
      sum += r;
      worst = std::max(worst, r);
      ++n;
    }
  state.counters["meanLenRatio"] = sum / n;
  state.counters["maxLenRatio"] = worst;
  state.counters["paths"] = n;
}

void tesselPaths(benchmark::State& state, alg::GeodesicPathApprox approx, int iters) {
  if (!arch().ok) return state.SkipWithError("dental/case0_lower_scan.obj not found");
  const Tessel& m = arch().mesh;
  const PathPairs& p = pathPairs();
  std::vector<std::vector<double>> lengths(p.sources.size());
  for (auto _ : state) {
    for (size_t s = 0; s < p.sources.size(); ++s) {
      // Each iteration starts the lists afresh, so the quality is that of the last pass and
      // `lengths[s]` keeps one entry per target.
      lengths[s].clear();
      const alg::MeshFacePoint a(m, p.sources[s]);
      for (VertId t : p.targets[s]) {
        const alg::MeshFacePoint b(m, t);
        const auto path = alg::computeGeodesicPath(m, a, b, approx, iters);
        // The computed path holds only its crossings with mesh edges, so source and target are
        // added around it to measure the full length.
        std::vector<Vector3d> pts{m.GetVertex(p.sources[s])};
        if (path)
          for (const alg::MeshEdgePoint& e : *path) pts.push_back(alg::edgePoint(m, e));
        pts.push_back(m.GetVertex(t));
        lengths[s].push_back(polylineLength(pts));
      }
    }
  }
  pathQuality(state, lengths);
}

void ArchPathsTessel(benchmark::State& state) { tesselPaths(state, alg::GeodesicPathApprox::FastMarching, 20); }
void ArchPathsEdgeSearchStartTessel(benchmark::State& state) {
  // Differs from the benchmark above only in how the starting path is found, which shows what that
  // choice costs in time and in length.
  tesselPaths(state, alg::GeodesicPathApprox::DijkstraBiDir, 20);
}

void ArchPathsCgal(benchmark::State& state) {
  if (!arch().ok) return state.SkipWithError("dental/case0_lower_scan.obj not found");
  const PathPairs& p = pathPairs();
  std::vector<std::vector<double>> lengths(p.sources.size());
  for (auto _ : state) {
    for (size_t s = 0; s < p.sources.size(); ++s) {
      lengths[s].clear();
      ShortestPath sp(arch().sm);
      sp.add_source_point(smVertex(p.sources[s]));
      // Built inside the timed loop, once per source, and then shared by its 100 targets.
      sp.build_sequence_tree();
      for (VertId t : p.targets[s]) {
        std::vector<bench::Kernel::Point_3> pts;
        // CGAL's points run from the target to the source with both ends included, so none are
        // added here. The direction doesn't matter for the length.
        sp.shortest_path_points_to_source_points(smVertex(t), std::back_inserter(pts));
        std::vector<Vector3d> v;
        for (const auto& q : pts) v.emplace_back(q.x(), q.y(), q.z());
        lengths[s].push_back(polylineLength(v));
      }
    }
  }
  pathQuality(state, lengths);
}

}  // namespace

int main(int argc, char** argv) {
  sphere();
  // Without the scan this is skipped, and the arch benchmarks report an error while the sphere
  // ones still run.
  if (arch().ok) {
    archTruth();
    pathPairs();
  }
  const auto ms = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("ArchDistances/Tessel", ArchDistancesTessel)->Unit(ms)->UseRealTime();
  benchmark::RegisterBenchmark("ArchDistances/CGAL", ArchDistancesCgal)->Unit(ms)->UseRealTime();
  benchmark::RegisterBenchmark("ArchDistances/CGALPrefactored", ArchDistancesCgalPrefactored)->Unit(ms)->UseRealTime();
  benchmark::RegisterBenchmark("SphereDistances/Tessel", SphereDistancesTessel)->Unit(ms)->UseRealTime();
  benchmark::RegisterBenchmark("SphereDistances/CGAL", SphereDistancesCgal)->Unit(ms)->UseRealTime();
  // Fixed iteration counts replace the library's own choice, as one iteration already computes all
  // 1,000 paths.
  benchmark::RegisterBenchmark("ArchPaths1000/Tessel", ArchPathsTessel)->Unit(ms)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("ArchPaths1000/CGAL", ArchPathsCgal)->Unit(ms)->UseRealTime()->Iterations(1);
  benchmark::RegisterBenchmark("ArchPaths1000EdgeSearchStart/Tessel", ArchPathsEdgeSearchStartTessel)
      ->Unit(ms)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
