// Quadric decimation beside CGAL's Garland-Heckbert edge collapse and, when
// installed, OpenMesh's quadric decimater: a million-face sphere to 10 % and
// the lower arch to 50 %. Beside each time: the symmetric Hausdorff distance
// of the result to its input ("error", measured with our triangle tree) and
// the result's face count; for ours also the components that are not closed
// manifolds ("open") and the faces turned against the input ("flipped").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef TESSEL_HAVE_OPENMESH
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>
#endif

#include "BenchMeshes.h"
#include "CgalDecimation.h"
#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshDecimate.h"
#include "support/SurfaceChecks.h"
#include "Tessel/formats/TesselReader.h"

namespace {

using wold::Tessel;
using wold::VertId;

// One input surface in two forms that must describe the same mesh: flat feeds the peers'
// converters, mesh feeds our decimater and is the reference for the error figures. keep is the
// fraction of faces to leave, and the target is truncated: 1001 faces at 0.5 give 500, not 500.5.
struct Case {
  std::string name;
  generated::FlatMesh flat;
  Tessel mesh;
  double keep;
  int targetFaces() const { return int(double(mesh.ValidFaceCount()) * keep); }
};

// Called after the timing loop, so the distance search costs no measured time. The peers' results
// are converted to Tessel first, so one and the same code measures them all.
void report(benchmark::State& state, const Case& c, const Tessel& result) {
  state.counters["error"] = surfacecheck::hausdorff(result, c.mesh);
  state.counters["faces"] = double(result.ValidFaceCount());
}

Tessel fromSurfaceMesh(bench::SurfaceMesh& sm) {
  // Collapsed elements stay in the arrays until this compaction. Afterwards v.idx() counts 0, 1, 2
  // in the order the loop below appends the points, so it can index coords directly. With vertex 7
  // removed but not compacted, vertex 8 would land at position 7 while its faces still said 8.
  sm.collect_garbage();
  std::vector<double> coords;
  std::vector<int> indices;
  for (const auto v : sm.vertices()) {
    const auto& p = sm.point(v);
    coords.insert(coords.end(), {p.x(), p.y(), p.z()});
  }
  for (const auto f : sm.faces())
    for (const auto v : CGAL::vertices_around_face(sm.halfedge(f), sm)) indices.push_back(int(v.idx()));
  return Tessel(coords, indices);
}

void tessel(benchmark::State& state, const Case* c) {
  std::optional<Tessel> result;
  for (auto _ : state) {
    state.PauseTiming();
    Tessel mesh(c->mesh);
    state.ResumeTiming();
    wold::alg::DecimateSettings s;
    // Our decimater is told how many faces to remove, the peers how many to keep: 1,000,000 faces
    // at 0.1 make a target of 100,000 and a reduction of 900,000.
    s.maxReduceFace = int(mesh.ValidFaceCount()) - c->targetFaces();
    // As the peers run: plain quadrics (no pull toward the old vertices) and
    // no limit on the triangle shape; the fold test stays on.
    s.stabilizer = 0;
    s.maxAspectRatio = DBL_MAX;
    wold::alg::decimate(mesh, s);
    state.PauseTiming();
    // Done with the clock stopped, because emplace also destroys the mesh left by the previous
    // run.
    result.emplace(std::move(mesh));
    state.ResumeTiming();
  }
  report(state, *c, *result);
  // Our result keeps the input's vertex ids, which the flip check needs.
  state.counters["open"] = surfacecheck::openOrNonManifoldComponents(*result);
  state.counters["flipped"] = surfacecheck::flippedFaces(*result, c->mesh);
}

void cgal(benchmark::State& state, const Case* c) {
  // Converted once for all runs. The collapse works in place, so each run takes a fresh copy while
  // the clock is stopped.
  const bench::SurfaceMesh input = bench::toSurfaceMesh(c->flat);
  std::optional<bench::SurfaceMesh> result;
  for (auto _ : state) {
    state.PauseTiming();
    bench::SurfaceMesh sm = input;
    state.ResumeTiming();
    bench::cgalDecimate(sm, size_t(c->targetFaces()));
    state.PauseTiming();
    result = std::move(sm);
    state.ResumeTiming();
  }
  report(state, *c, fromSurfaceMesh(*result));
}

#ifdef TESSEL_HAVE_OPENMESH
using OmMesh = OpenMesh::TriMesh_ArrayKernelT<>;

OmMesh toOpenMesh(const generated::FlatMesh& in) {
  OmMesh m;
  std::vector<OmMesh::VertexHandle> v;
  for (size_t i = 0; i < in.coords.size(); i += 3)
    v.push_back(m.add_vertex(OmMesh::Point(float(in.coords[i]), float(in.coords[i + 1]), float(in.coords[i + 2]))));
  for (size_t i = 0; i < in.indices.size(); i += 3)
    m.add_face(v[size_t(in.indices[i])], v[size_t(in.indices[i + 1])], v[size_t(in.indices[i + 2])]);
  return m;
}

Tessel fromOpenMesh(OmMesh& m) {
  // Compaction makes v.idx() match the order in which the points are appended, as in
  // fromSurfaceMesh.
  m.garbage_collection();
  std::vector<double> coords;
  std::vector<int> indices;
  for (const auto v : m.vertices()) {
    const auto& p = m.point(v);
    coords.insert(coords.end(), {double(p[0]), double(p[1]), double(p[2])});
  }
  for (const auto f : m.faces())
    for (const auto v : m.fv_range(f)) indices.push_back(v.idx());
  return Tessel(coords, indices);
}

void openMesh(benchmark::State& state, const Case* c) {
  const OmMesh input = toOpenMesh(c->flat);
  std::optional<OmMesh> result;
  for (auto _ : state) {
    state.PauseTiming();
    OmMesh m = input;
    state.ResumeTiming();
    OpenMesh::Decimater::DecimaterT<OmMesh> decimater(m);
    OpenMesh::Decimater::ModQuadricT<OmMesh>::Handle quadric;
    decimater.add(quadric);
    // With no error bound the quadric module only ranks the collapses, and the face count below
    // ends the run. Modules must be added and set before initialize().
    decimater.module(quadric).unset_max_err();
    decimater.initialize();
    // The 0 leaves the vertex count without a target, so only the face target stops the
    // decimation.
    decimater.decimate_to_faces(0, size_t(c->targetFaces()));
    state.PauseTiming();
    result = std::move(m);
    state.ResumeTiming();
  }
  report(state, *c, fromOpenMesh(*result));
}
#endif

generated::FlatMesh flatOf(const Tessel& m) {
  generated::FlatMesh f;
  // Vertices are written by raw id, used or not, so the face corners can keep their ids as
  // indices. Faces are filtered, so their numbers may shift.
  for (VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) {
    const wold::Vector3d p = m.GetVertex(v);
    f.coords.insert(f.coords.end(), {p.x, p.y, p.z});
  }
  for (wold::FaceId t(0); t.id < int(m.RawFaceCount()); ++t.id)
    if (m.Valid(t))
      for (const VertId v : m.GetFaceVerts(t)) f.indices.push_back(v.id);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // The registered benchmarks hold plain Case pointers, so this vector must outlive
  // RunSpecifiedBenchmarks. The unique_ptr keeps each Case at a fixed address while the vector
  // grows.
  std::vector<std::unique_ptr<Case>> cases;
  {
    const Tessel& sphere = bench::millionFaceSphere();
    cases.push_back(std::make_unique<Case>(Case{"Decimate1MTo10pc", flatOf(sphere), Tessel(sphere), 0.1}));
  }
  const std::filesystem::path arch = std::filesystem::path(TESSEL_TEST_DATA_DIR) / "dental/case0_lower.obj";
  if (const auto m = std::filesystem::exists(arch) ? wold::TesselReader().Read(arch) : nullptr) {
    cases.push_back(std::make_unique<Case>(Case{"DecimateArchTo50pc", flatOf(*m), Tessel(*m), 0.5}));
  } else {
    std::fprintf(stderr, "dental/case0_lower.obj not found: the arch case is skipped\n");
  }
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark((c->name + "/Tessel").c_str(), tessel, c.get())->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((c->name + "/CGAL").c_str(), cgal, c.get())->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef TESSEL_HAVE_OPENMESH
    benchmark::RegisterBenchmark((c->name + "/OpenMesh").c_str(), openMesh, c.get())->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
}
