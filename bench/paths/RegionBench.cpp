// Face components and boundary loops of a sphere of about one million faces
// cut into five bands and pierced by a few thousand small holes, against
// CGAL's connected components and border cycles on the same input.
#include <benchmark/benchmark.h>

#include <vector>

#include <CGAL/Polygon_mesh_processing/border.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshComponents.h"
#include "support/GeneratedMeshes.h"

namespace {

using bench::SurfaceMesh;
namespace PMP = CGAL::Polygon_mesh_processing;

// Size of the sphere; the face arithmetic in `input` depends on both numbers.
constexpr int kRings = 500, kSegments = 1000;

// Whole bands 100, 200, 300 and 400 are left out, and one quad in every ten
// by ten block of the others.
const generated::FlatMesh& input() {
  static const generated::FlatMesh m = [] {
    const generated::FlatMesh sphere = generated::sphere(kRings, kSegments);
    generated::FlatMesh out{sphere.coords, {}};
    const size_t faces = sphere.indices.size() / 3;
    for (size_t f = 0; f < faces; ++f) {
      // The first kSegments faces are the cap at one pole; after it each band has two triangles
      // per quad. Face 9030 gives band 8030 / 2000 + 1 = 5 and quad 4015 % 1000 = 15. Face 9031
      // gives the same pair, so both halves of a quad are kept or dropped together.
      const long band = (long(f) - kSegments) / (2 * kSegments) + 1, quad = (long(f) - kSegments) / 2 % kSegments;
      // Keeps the caps whole: faces before kSegments are the first cap, and those of the last come
      // out as band 499, past the limit of 498.
      const bool inBands = long(f) >= kSegments && band <= kRings - 2;
      // Face 9030 is dropped, with band 5 and quad 15 both ending in 5. In all 50 bands lose 100
      // quads each, so there are 5,000 separate holes, and the four missing bands leave 5 pieces
      // with 8 rims between them: 5,008 boundary loops on 980,000 faces.
      if (inBands && (band % 100 == 0 || (band % 10 == 5 && quad % 10 == 5))) continue;
      out.indices.insert(out.indices.end(), sphere.indices.begin() + 3 * f, sphere.indices.begin() + 3 * f + 3);
    }
    return out;
  }();
  return m;
}

const wold::Tessel& tessel() {
  static const wold::Tessel mesh(input().coords, input().indices);
  return mesh;
}

const SurfaceMesh& surfaceMesh() {
  static const SurfaceMesh mesh = bench::toSurfaceMesh(input());
  return mesh;
}

// The rate always counts the faces of the input, whatever is searched for. `found` is the number
// of results, so that a benchmark and its peer can be checked against each other.
void faceRate(benchmark::State& state, double items) {
  state.counters["faces/s"] = benchmark::Counter(double(input().indices.size() / 3), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["found"] = items;
}

void componentsTessel(benchmark::State& state) {
  int count = 0;
  for (auto _ : state) {
    const auto map = wold::alg::MeshComponents::getFaceComponentMap(tessel());
    count = map.second;
    benchmark::DoNotOptimize(map.first.data());
  }
  faceRate(state, count);
}

void componentsCgal(benchmark::State& state) {
  // A copy, because adding the property map changes the mesh and the shared one is const. It is
  // made before timing starts.
  SurfaceMesh sm = surfaceMesh();
  auto ids = sm.add_property_map<SurfaceMesh::Face_index, std::size_t>("f:component", 0).first;
  size_t count = 0;
  for (auto _ : state) {
    count = PMP::connected_components(sm, ids);
    // The labels are written into the map and never read here; this makes the compiler treat those
    // writes as needed.
    benchmark::ClobberMemory();
  }
  faceRate(state, double(count));
}

// The boundary loops of the mesh, or with `left` its left boundary loops.
void loopsTessel(benchmark::State& state, bool left) {
  // Both searches return the same loop type, so one body times either, and `left` is fixed when
  // the benchmark is registered.
  size_t count = 0;
  for (auto _ : state) {
    const wold::BoundaryLoops loops =
        left ? wold::alg::findLeftBoundary(tessel(), nullptr) : wold::findBounaryLoops(tessel(), false);
    count = loops.size();
    benchmark::DoNotOptimize(loops.data());
  }
  faceRate(state, double(count));
}

// Every half-edge of every cycle is collected, as the loops above hold them.
void loopsCgal(benchmark::State& state) {
  const SurfaceMesh& sm = surfaceMesh();
  size_t count = 0;
  for (auto _ : state) {
    std::vector<SurfaceMesh::Halfedge_index> starts;
    // Gives one half-edge per cycle only; the walk below follows each cycle round to collect the
    // rest.
    PMP::extract_boundary_cycles(sm, std::back_inserter(starts));
    std::vector<std::vector<SurfaceMesh::Halfedge_index>> loops;
    loops.reserve(starts.size());
    for (SurfaceMesh::Halfedge_index h : starts) {
      auto& loop = loops.emplace_back();
      // Just a starting capacity: a hole needs 4 entries, while a rim has 1,000 and makes the
      // vector grow.
      loop.reserve(150);
      for (SurfaceMesh::Halfedge_index x : CGAL::halfedges_around_face(h, sm)) loop.push_back(x);
    }
    count = loops.size();
    benchmark::DoNotOptimize(loops.data());
  }
  faceRate(state, double(count));
}

void vertexComponentsTessel(benchmark::State& state) {
  size_t count = 0;
  for (auto _ : state) {
    // The union-find is rebuilt in each iteration, so the time covers both the joining and the
    // gathering into sets.
    auto uf = wold::alg::MeshComponents::buildVertUnionFind(tessel(), nullptr);
    count = wold::alg::MeshComponents::getVertComponentSets(uf, tessel().GetValidVerts()).size();
  }
  faceRate(state, double(count));
}

}  // namespace

int main(int argc, char** argv) {
  // Both meshes are built here, so no benchmark times their construction.
  tessel();
  surfaceMesh();
  benchmark::RegisterBenchmark("FaceComponents/Tessel", componentsTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FaceComponents/CGAL", componentsCgal)->UseRealTime()->Unit(benchmark::kMillisecond);
  // The trailing argument is passed on to `loopsTessel` as `left`.
  benchmark::RegisterBenchmark("BoundaryLoops/Tessel", loopsTessel, false)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BoundaryLoops/CGAL", loopsCgal)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LeftBoundary", loopsTessel, true)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("VertexComponents", vertexComponentsTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
