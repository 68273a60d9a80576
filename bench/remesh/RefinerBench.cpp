// The remesh pipeline (on a real arch and on a sphere of about a million
// faces), the queue-driven remesher and the quadric simplification (on the
// arch; a generated sphere when the data folder is absent), against CGAL's
// isotropic remeshing and its Garland-Heckbert edge collapse on the same
// input. Each run prints its quality beside its time: the smallest angle,
// the shares of triangles with aspect ratio above 2, 5 and 20 and the largest distance
// of the result's vertices from the input surface.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

#include <CGAL/Polygon_mesh_processing/remesh.h>
#include <CGAL/Surface_mesh_simplification/Edge_collapse_visitor_base.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_ratio_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/GarlandHeckbert_policies.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/ProjectionTarget.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/math/MathFunctions.h"
#include "Tessel/remesh/MeshRemesh.h"
#include "Tessel/remesh/MeshRemesherPro.h"
#include "Tessel/remesh/MeshSimplification.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/repair/MeshUtils.h"
#include "BenchMeshes.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"

namespace {

using bench::SurfaceMesh;
namespace PMP = CGAL::Polygon_mesh_processing;
namespace SMS = CGAL::Surface_mesh_simplification;

// Built on the first call and shared by all later ones, so both libraries start from the same
// arrays whichever benchmark runs first.
const generated::FlatMesh& input() {
  static const generated::FlatMesh m = [] {
    if (const auto path = testdata::find("dental/case0_lower.obj")) return testdata::readObjArrays(*path);
    return generated::sphere(200, 400);
  }();
  return m;
}

// The untouched surface in our own structure. It is the default reference of measure() and the
// source of the copies that our remeshers change in place, so it has to stay constant for the
// whole program.
const wold::Tessel& original() {
  static const wold::Tessel m(input().coords, input().indices);
  return m;
}

// Cached because every run of both remeshers asks for it, partly inside the timed region. After
// the first call only the stored value is returned.
double meanEdge() {
  static const double l = [] {
    double lo, hi, mean;
    wold::MeshUtils::ComputeEdgeLength(original(), lo, hi, mean);
    return mean;
  }();
  return l;
}

// Angles are in degrees and distance is in the units of the mesh. above2, skinny (ratio above 5),
// above20 and under10 are fractions of the triangle count from 0 to 1. An empty mesh keeps the
// starting values, so its minAngle reads 180.
struct Quality {
  double minAngle = 180, above2 = 0, skinny = 0, above20 = 0, distance = 0, under10 = 0;
};

// Visits each triangle once and gathers its corner angles, its aspect ratio and the distance of
// its corners from the reference. The distance is one-sided and taken at vertices only: a face
// that cuts across a hollow between its corners does not raise it. A vertex shared by six faces is
// projected six times, which changes the cost but not the maximum.
template <class Faces>
Quality measure(const Faces& triangles, const wold::Tessel& reference = original()) {
  Quality q;
  size_t n = 0, above2 = 0, skinny = 0, above20 = 0, under10 = 0;
  const wold::WoldAABBTree& tree = reference.GetAABBTree(false);
  for (const auto& [a, b, c] : triangles) {
    const wold::Vector3d p[3] = {a, b, c};
    double smallest = 180;
    for (int k = 0; k < 3; ++k) {
      const wold::Vector3d u = p[(k + 1) % 3] - p[k], v = p[(k + 2) % 3] - p[k];
      // atan2 of the cross length and the dot product stays accurate for very thin corners and
      // needs no normalised edges. For u = (1,0,0) and v = (1,1,0) both arguments are 1, which
      // gives 45 degrees. A zero-length edge gives atan2(0, 0) = 0, so a collapsed corner counts
      // as angle 0 and not as NaN.
      const double angle = std::atan2(cross(u, v).length(), dot(u, v)) * 180 / std::numbers::pi;
      smallest = std::min(smallest, angle);
      q.minAngle = std::min(q.minAngle, angle);
      q.distance = std::max(q.distance, distance(tree.Project(p[k]), p[k]));
    }
    // Counts triangles, not corners: angles of 5, 5 and 170 degrees add one. The aspect ratio
    // classes below are nested, so a ratio of 25 adds one to each of the three.
    under10 += smallest < 10;
    const double r = wold::triangleAspectRatio(a, b, c);
    above2 += r > 2;
    skinny += r > 5;
    above20 += r > 20;
    ++n;
  }
  // Keeps the shares at 0 instead of 0/0 when there are no triangles.
  const double count = n ? double(n) : 1.0;
  q.above2 = double(above2) / count;
  q.skinny = double(skinny) / count;
  q.above20 = double(above20) / count;
  q.under10 = double(under10) / count;
  return q;
}

// Copies the positions of the valid faces, so measure() sees the same plain triangles from either
// library.
std::vector<std::array<wold::Vector3d, 3>> trianglesOf(const wold::Tessel& m) {
  std::vector<std::array<wold::Vector3d, 3>> out;
  for (wold::FaceId f : m.GetValidFaces()) {
    const auto c = m.GetFaceVerts(f);
    out.push_back({m.GetVertex(c[0]), m.GetVertex(c[1]), m.GetVertex(c[2])});
  }
  return out;
}

// Writes three corners into a fixed array, so the mesh must be purely triangular. The faces()
// range skips removed faces, so no compaction is needed for this.
std::vector<std::array<wold::Vector3d, 3>> trianglesOf(const SurfaceMesh& m) {
  std::vector<std::array<wold::Vector3d, 3>> out;
  for (auto f : m.faces()) {
    std::array<wold::Vector3d, 3> t;
    int k = 0;
    for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
      const auto& p = m.point(v);
      t[size_t(k++)] = {p.x(), p.y(), p.z()};
    }
    out.push_back(t);
  }
  return out;
}

void report(benchmark::State& state, const Quality& q, size_t faces) {
  state.counters["minAngle"] = q.minAngle;
  state.counters["aspect>2"] = q.above2;
  state.counters["aspect>5"] = q.skinny;
  state.counters["aspect>20"] = q.above20;
  state.counters["angle<10"] = q.under10;
  state.counters["maxDist"] = q.distance;
  state.counters["faces"] = double(faces);
}

// Given to our remeshers and to CGAL alike; changing it here keeps their pass counts equal.
constexpr int kSweeps = 5;

void RemeshTessel(benchmark::State& state) {
  // The projection needs a surface that stands still while the remesher moves the vertices of
  // mesh, hence a second copy that is never edited.
  auto surface = std::make_shared<const wold::Tessel>(original());
  // Asked for ahead of the loop so that building the search tree does not fall into the first
  // timed run.
  surface->GetAABBTree(false);
  std::shared_ptr<wold::Tessel> mesh;
  for (auto _ : state) {
    state.PauseTiming();
    // The assignment also releases the previous run's mesh, which is why it stands inside the
    // pause.
    mesh = std::make_shared<wold::Tessel>(original());
    state.ResumeTiming();
    wold::MeshRemesherPro remesher(mesh);
    remesher.SetTargetEdgeLength(meanEdge());
    remesher.SetIteration(kSweeps);
    remesher.SetProjectionFunc(
        [target = wold::getMeshProjectionTarget(surface)](const wold::Vector3d& p) { return target.Project(p); });
    benchmark::DoNotOptimize(remesher.Update({}));
  }
  report(state, measure(trianglesOf(*mesh)), mesh->ValidFaceCount());
}

void RemeshCgal(benchmark::State& state) {
  SurfaceMesh result;
  for (auto _ : state) {
    state.PauseTiming();
    result = bench::toSurfaceMesh(input());
    state.ResumeTiming();
    // The whole mesh is passed as the patch to remesh. CGAL projects the vertices back onto the
    // input surface by default, which corresponds to the projection function set in RemeshTessel.
    PMP::isotropic_remeshing(faces(result), meanEdge(), result, CGAL::parameters::number_of_iterations(kSweeps));
  }
  report(state, measure(trianglesOf(result)), result.number_of_faces());
}

void SimplifyTessel(benchmark::State& state) {
  std::shared_ptr<wold::Tessel> mesh;
  for (auto _ : state) {
    state.PauseTiming();
    mesh = std::make_shared<wold::Tessel>(original());
    state.ResumeTiming();
    wold::MeshSimplification simplification(mesh);
    simplification.SetReduceToTriangleRatio(0.1);
    benchmark::DoNotOptimize(simplification.Update({}));
  }
  report(state, measure(trianglesOf(*mesh)), mesh->ValidFaceCount());
}

void SimplifyCgal(benchmark::State& state) {
  SurfaceMesh result;
  for (auto _ : state) {
    state.PauseTiming();
    result = bench::toSurfaceMesh(input());
    state.ResumeTiming();
    using Policies = SMS::GarlandHeckbert_plane_policies<SurfaceMesh, bench::Kernel>;
    // The policies hold quadrics tied to this one mesh, so they are made anew for each run, after
    // the conversion, and must stay alive until edge_collapse returns. Their set-up is part of the
    // measured time.
    Policies policies(result);
    // The ratio is one of edges, not faces. On a closed triangle mesh there are 1.5 edges a face,
    // so both shrink alike: 300,000 edges down to 30,000 means 200,000 faces down to 20,000.
    SMS::Count_ratio_stop_predicate<SurfaceMesh> stop(0.1);
    SMS::edge_collapse(result, stop,
                       CGAL::parameters::get_cost(policies.get_cost()).get_placement(policies.get_placement()));
  }
  result.collect_garbage();
  report(state, measure(trianglesOf(result)), result.number_of_faces());
}

double meanEdgeOf(const wold::Tessel& m) {
  double lo, hi, mean;
  wold::MeshUtils::ComputeEdgeLength(m, lo, hi, mean);
  return mean;
}

// The target length is the input's own mean edge, so the remesh evens out the triangles rather
// than changing their size. The parameter hides the function input(), and it must also be the
// reference passed to measure(), whose default would compare a sphere with the arch.
void pipelineTessel(benchmark::State& state, const wold::Tessel& input) {
  const double length = meanEdgeOf(input);
  input.GetAABBTree(false);
  wold::Tessel mesh;
  for (auto _ : state) {
    state.PauseTiming();
    mesh = input;
    state.ResumeTiming();
    wold::alg::RemeshSettings s;
    s.targetEdgeLen = length;
    s.maxAngleChangeAfterFlip = 0.5;
    s.finalRelaxIters = 2;
    s.finalRelaxNoShrinkage = true;
    benchmark::DoNotOptimize(wold::alg::remesh(mesh, s));
  }
  report(state, measure(trianglesOf(mesh), input), mesh.ValidFaceCount());
}

// flat is what CGAL remeshes, while input supplies the target length and the reference for the
// distances. The two must describe the same surface or the quality figures lose their meaning.
void pipelineCgal(benchmark::State& state, const generated::FlatMesh& flat, const wold::Tessel& input) {
  const double length = meanEdgeOf(input);
  SurfaceMesh result;
  for (auto _ : state) {
    state.PauseTiming();
    result = bench::toSurfaceMesh(flat);
    state.ResumeTiming();
    PMP::isotropic_remeshing(faces(result), length, result, CGAL::parameters::number_of_iterations(1));
  }
  report(state, measure(trianglesOf(result), input), result.number_of_faces());
}

const generated::FlatMesh& sphereInput() {
  static const generated::FlatMesh m = generated::sphere(500, 1000);
  return m;
}


// A search that returns no result becomes the largest size_t, a figure that cannot be mistaken for
// a clean 0 in the table.
size_t crossingPairs(const wold::Tessel& m) {
  const auto pairs = wold::alg::findSelfCollidingTrianglePairs(m);
  return pairs ? pairs->size() : size_t(-1);
}

// Every edge refiner on each whole arch at the input's mean edge length,
// projecting onto the input, 5 passes: the crossing pairs it adds are the
// figure to watch, beside time, size and angles.
void printFoldTable(bool withEdgePass, bool scanOnly, bool edgePassOnly = false) {
  using Clock = std::chrono::steady_clock;
  for (const char* name : {"dental/case0_upper_model.obj", "dental/case0_upper_scan.obj", "dental/case0_lower_model.obj",
                           "dental/case0_lower_scan.obj"}) {
    if (scanOnly && std::strstr(name, "scan") == nullptr) continue;
    const auto path = testdata::find(name);
    if (!path) {
      std::printf("%s: not found\n", name);
      continue;
    }
    const generated::FlatMesh flat = testdata::readObjArrays(*path);
    auto surface = std::make_shared<const wold::Tessel>(flat.coords, flat.indices);
    surface->GetAABBTree(false);
    const double length = meanEdgeOf(*surface);
    std::printf("%s: %zu faces, mean edge %.4f, %zu crossing pairs\n", name, surface->ValidFaceCount(), length,
                crossingPairs(*surface));
    std::printf("  %-34s %8s %9s %9s %9s %9s\n", "refiner", "time s", "faces", "crossing", "minAngle", "angle<10");
    // One table row: the refiner works on its own copy of the surface, so the rows do not
    // influence one another. The clock covers run alone, not the copy, the quality measure or the
    // crossing search. The flush shows each row as soon as it is done.
    auto row = [&](const char* label, const std::function<void(std::shared_ptr<wold::Tessel>)>& run) {
      auto mesh = std::make_shared<wold::Tessel>(*surface);
      const auto t0 = Clock::now();
      run(mesh);
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      const Quality q = measure(trianglesOf(*mesh), *surface);
      std::printf("  %-34s %8.2f %9zu %9zu %9.3f %9.4f\n", label, seconds, mesh->ValidFaceCount(),
                  crossingPairs(*mesh), q.minAngle, q.under10);
      std::fflush(stdout);
    };
    // Common settings for the edge refiners. It takes the base class by reference, so
    // MeshRemesherPro goes through the same code as MeshRemesher.
    auto project = [&](wold::MeshRemesher& r) {
      r.SetTargetEdgeLength(length);
      r.SetIteration(kSweeps);
      r.SetProjectionFunc(
          [target = wold::getMeshProjectionTarget(surface)](const wold::Vector3d& p) { return target.Project(p); });
    };
    if (withEdgePass) {
      row("MeshRemesher", [&](std::shared_ptr<wold::Tessel> m) {
        wold::MeshRemesher r(m);
        project(r);
        r.Update({});
      });
      row("MeshRemesher inline projection", [&](std::shared_ptr<wold::Tessel> m) {
        wold::MeshRemesher r(m);
        project(r);
        r.projectionTiming = 2;
        r.Update({});
      });
    }
    using Schedule = std::tuple<const char*, wold::MeshRemesherPro::RmeshType, bool>;
    const std::vector<Schedule> schedules = {
        {"MeshRemesherPro Fastest", wold::MeshRemesherPro::Fastest, false},
        {"MeshRemesherPro Fastest prevent", wold::MeshRemesherPro::Fastest, true},
        {"MeshRemesherPro SharpEdgeReproj", wold::MeshRemesherPro::SharpEdgeReprojection, false}};
    // With edgePassOnly the loop runs over an empty list, which leaves out all the MeshRemesherPro
    // rows.
    for (const auto& [label, type, prevent] : edgePassOnly ? std::vector<Schedule>{} : schedules) {
      // type and prevent are copied by name because a lambda could not capture structured bindings
      // before C++20.
      row(label, [&, type = type, prevent = prevent](std::shared_ptr<wold::Tessel> m) {
        wold::MeshRemesherPro r(m);
        project(r);
        r.SetRemeshType(type);
        r.SetPreventNormalFlips(prevent);
        r.Update({});
      });
    }
    // Receives the target length only; the pass count and projection function of project() are not
    // handed to it.
    if (!edgePassOnly) row("TesselRemesher", [&](std::shared_ptr<wold::Tessel> m) {
      wold::TesselRemesher r(m);
      r.SetTargetEdgeLen(length);
      r.Update({});
    });
    {
      // Cannot go through row(), which hands out a Tessel, so the same steps are repeated here
      // with the conversion before the clock starts.
      SurfaceMesh result = bench::toSurfaceMesh(flat);
      const auto t0 = Clock::now();
      PMP::isotropic_remeshing(faces(result), length, result, CGAL::parameters::number_of_iterations(kSweeps));
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      // Compacts after the clock has stopped. The export below uses v.idx() as a position in
      // coords, which holds only when no removed vertices are left between the live ones.
      result.collect_garbage();
      const Quality q = measure(trianglesOf(result), *surface);
      std::vector<double> coords;
      std::vector<int> indices;
      for (auto v : result.vertices()) {
        const auto& p = result.point(v);
        coords.insert(coords.end(), {p.x(), p.y(), p.z()});
      }
      for (auto f : result.faces())
        for (auto v : CGAL::vertices_around_face(result.halfedge(f), result)) indices.push_back(int(v.idx()));
      // Rebuilt as a Tessel so that the crossing pairs of both libraries come from the same
      // search.
      const wold::Tessel peer(coords, indices);
      std::printf("  %-34s %8.2f %9zu %9zu %9.3f %9.4f\n", "CGAL isotropic remeshing", seconds,
                  size_t(result.number_of_faces()), crossingPairs(peer), q.minAngle, q.under10);
    }
  }
}


}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    // --fold_table: every refiner on both arches; --fold_table_quick leaves
    // out the edge-pass remesher, --fold_table_edge keeps only it (beside
    // CGAL), and a _scan suffix (--fold_table_scan, --fold_table_edge_scan)
    // takes the scan only.
    if (std::strncmp(argv[i], "--fold_table", 12) == 0) {
      const std::string mode = argv[i];
      const bool scanOnly = mode.size() > 5 && mode.compare(mode.size() - 5, 5, "_scan") == 0;
      // For example --fold_table_edge_scan gives true, true, true: the scans only, with the
      // MeshRemesher rows beside CGAL. --fold_table_quick gives false, false, false, which drops
      // just the MeshRemesher rows.
      printFoldTable(mode != "--fold_table_quick", scanOnly, mode.starts_with("--fold_table_edge"));
      return 0;
    }
  // The lambda delays original() until the benchmark runs, so a run filtered to other benchmarks
  // does not load this mesh. The argument is evaluated before the timing loop starts.
  benchmark::RegisterBenchmark("Pipeline/Tessel", [](benchmark::State& st) { pipelineTessel(st, original()); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Pipeline/CGAL", [](benchmark::State& st) { pipelineCgal(st, input(), original()); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("PipelineSphere/Tessel",
                               [](benchmark::State& st) { pipelineTessel(st, bench::millionFaceSphere()); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("PipelineSphere/CGAL", [](benchmark::State& st) {
    pipelineCgal(st, sphereInput(), bench::millionFaceSphere());
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Remesh/Tessel", RemeshTessel)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Remesh/CGAL", RemeshCgal)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Simplify/Tessel", SimplifyTessel)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Simplify/CGAL", SimplifyCgal)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
}
