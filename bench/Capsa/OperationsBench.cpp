// The operation exports on whole dental models, as a host calls them, beside
// CGAL doing the same job: decimation of a 320k-face arch model to half its
// faces (Garland-Heckbert edge collapse) and the union of a crown with a moved
// copy (corefinement). Each time has its quality figure beside it: the largest
// distance of the input's vertices from the decimated surface, and the volume
// of the union. Input is read once; every iteration works on a fresh copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>

#include "Capsa/Capsa.h"
#include "CgalDecimation.h"
#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "support/DataFiles.h"

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

// The crown's copy is moved by this much: it overlaps most of the crown.
constexpr double kShift[3] = {1.5, 0.5, 0.7};

// The input shared by the four benchmarks: main fills it once, passes its address to each of them
// and destroys the three handles after the last run. No benchmark may change it, since the later
// ones measure against the same data.
struct Input {
  generated::FlatMesh arch, tooth, movedTooth;
  void* archHandle = nullptr;
  void* toothHandle = nullptr;
  void* movedHandle = nullptr;
};

void* handleOf(generated::FlatMesh& m) {
  // 24 and 12 are the bytes of one vertex (three doubles) and of one face (three 32-bit indices);
  // the counts are in vertices and faces, not in numbers. The caller owns the returned handle and
  // ends it with Wold_MeshDestroy.
  const NativeMeshData d{{m.coords.data(), int32_t(m.coords.size() / 3), 24},
                         {m.indices.data(), int32_t(m.indices.size() / 3), 12}};
  return Wold_CreateMesh1(&d);
}

template <class Mesh>
generated::FlatMesh toArrays(Mesh& sm) {
  // Removed elements stay in a Surface_mesh as gaps until collected. Without this, v.idx() could
  // exceed a vertex's position in out.coords and the faces would point at wrong corners. It
  // renumbers the caller's mesh, hence the non-const reference.
  sm.collect_garbage();
  generated::FlatMesh out;
  for (const auto v : sm.vertices()) {
    const auto& p = sm.point(v);
    out.coords.insert(out.coords.end(), {CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z())});
  }
  for (const auto f : sm.faces())
    for (const auto v : CGAL::vertices_around_face(sm.halfedge(f), sm)) out.indices.push_back(int(v.idx()));
  return out;
}

// For a void* argument this plain overload wins over the template above. The handle stays alive;
// only the two extracted arrays are released here, after their contents are copied.
generated::FlatMesh toArrays(void* handle) {
  const NativeMeshData d = Wold_ExtractMeshData(handle);
  generated::FlatMesh out;
  const auto* c = static_cast<const double*>(d.vertices.data);
  const auto* f = static_cast<const int*>(d.faces.data);
  out.coords.assign(c, c + 3 * size_t(d.vertices.count));
  out.indices.assign(f, f + 3 * size_t(d.faces.count));
  Wold_ArrayDestroy(d.vertices.data);
  Wold_ArrayDestroy(d.faces.data);
  return out;
}

// Signed volume by the divergence theorem over the faces.
double volume(const generated::FlatMesh& m) {
  double v = 0;
  for (size_t i = 0; i < m.indices.size(); i += 3) {
    const double* a = &m.coords[3 * size_t(m.indices[i])];
    const double* b = &m.coords[3 * size_t(m.indices[i + 1])];
    const double* c = &m.coords[3 * size_t(m.indices[i + 2])];
    // Adds a · (b × c), six times the signed volume of the tetrahedron from the origin to the
    // face. For a = (1,0,0), b = (0,1,0), c = (0,0,1) the sum grows by 1, which gives 1/6 after
    // the division. The total is a volume only for a closed mesh with consistently turned faces.
    v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return v / 6;
}

// Largest distance of every 16th input vertex from the result's surface.
double largestDeviation(const generated::FlatMesh& input, generated::FlatMesh result) {
  // Both libraries' results are measured through the same projection, so their error figures
  // compare directly.
  void* h = handleOf(result);
  double worst = 0;
  // The step is 48 numbers, 16 vertices of three, so i stays on an x coordinate. The measure runs
  // one way, from input to result.
  for (size_t i = 0; i < input.coords.size(); i += 3 * 16) {
    const double* p = &input.coords[i];
    const CapsaVector3d q = Wold_ProjectedPoint(h, p);
    worst = std::max(worst, std::sqrt((q.x - p[0]) * (q.x - p[0]) + (q.y - p[1]) * (q.y - p[1]) +
                                      (q.z - p[2]) * (q.z - p[2])));
  }
  Wold_MeshDestroy(h);
  return worst;
}

void DecimateHalf_Tessel(benchmark::State& state, Input* in) {
  std::optional<generated::FlatMesh> result;
  for (auto _ : state) {
    state.PauseTiming();
    // Decimation works in place, so each iteration needs its own copy, made with the clock
    // stopped.
    void* h = Wold_MeshDeepCopy(in->archHandle);
    const int keep = Wold_ValidFaceCount(h) / 2;
    state.ResumeTiming();
    benchmark::DoNotOptimize(Wold_MeshDecimation(h, 0, keep, true, true, nullptr));
    state.PauseTiming();
    result = toArrays(h);
    Wold_MeshDestroy(h);
    state.ResumeTiming();
  }
  state.counters["faces"] = double(result->indices.size() / 3);
  state.counters["error"] = largestDeviation(in->arch, *result);
}

void DecimateHalf_CGAL(benchmark::State& state, Input* in) {
  const bench::SurfaceMesh input = bench::toSurfaceMesh(in->arch);
  std::optional<bench::SurfaceMesh> result;
  for (auto _ : state) {
    state.PauseTiming();
    bench::SurfaceMesh sm = input;
    state.ResumeTiming();
    bench::cgalDecimate(sm, in->arch.indices.size() / 3 / 2);
    state.PauseTiming();
    // Assigning with the clock stopped also keeps the release of the previous iteration's mesh out
    // of the time.
    result = std::move(sm);
    state.ResumeTiming();
  }
  const generated::FlatMesh out = toArrays(*result);
  state.counters["faces"] = double(out.indices.size() / 3);
  state.counters["error"] = largestDeviation(in->arch, out);
}

void TeethUnion_Tessel(benchmark::State& state, Input* in) {
  std::optional<generated::FlatMesh> result;
  for (auto _ : state) {
    const CapsaWithResult r = Wold_MeshBoolean(in->toothHandle, in->movedHandle, 4);
    // Returning here also keeps the counters below from reading an empty result.
    if (!r.mesh) return state.SkipWithError("boolean failed");
    state.PauseTiming();
    result = toArrays(r.mesh);
    Wold_MeshDestroy(r.mesh);
    state.ResumeTiming();
  }
  state.counters["faces"] = double(result->indices.size() / 3);
  state.counters["volume"] = volume(*result);
}

void TeethUnion_CGAL(benchmark::State& state, Input* in) {
  const SurfaceMesh a = bench::toSurfaceMesh<SurfaceMesh>(in->tooth);
  const SurfaceMesh b = bench::toSurfaceMesh<SurfaceMesh>(in->movedTooth);
  std::optional<SurfaceMesh> result;
  for (auto _ : state) {
    state.PauseTiming();
    // Corefinement splits the faces of both operands along their intersection, so a and b must be
    // copied for each iteration.
    SurfaceMesh ca = a, cb = b, out;
    state.ResumeTiming();
    if (!PMP::corefine_and_compute_union(ca, cb, out)) return state.SkipWithError("corefinement failed");
    state.PauseTiming();
    result = std::move(out);
    state.ResumeTiming();
  }
  const generated::FlatMesh out = toArrays(*result);
  state.counters["faces"] = double(out.indices.size() / 3);
  state.counters["volume"] = volume(out);
}

}  // namespace

int main(int argc, char** argv) {
  const auto arch = testdata::find("dental/case0_lower_model.obj");
  const auto tooth = testdata::find("dental/case0_tooth11.obj");
  if (!arch || !tooth) {
    std::fprintf(stderr, "test data not found below %s\n", testdata::dataDir().string().c_str());
    return 1;
  }
  Input in;
  in.arch = testdata::readObjArrays(*arch);
  in.tooth = testdata::readObjArrays(*tooth);
  in.movedTooth = in.tooth;
  // The coordinates run x, y, z, so i % 3 picks the axis: i = 4 is the second vertex's y and moves
  // by 0.5.
  for (size_t i = 0; i < in.movedTooth.coords.size(); ++i) in.movedTooth.coords[i] += kShift[i % 3];
  // The handles come last, once the arrays hold their final values, the shift included.
  in.archHandle = handleOf(in.arch);
  in.toothHandle = handleOf(in.tooth);
  in.movedHandle = handleOf(in.movedTooth);

  for (const auto& [name, fn] : {std::pair{"ArchDecimateHalf/Tessel", &DecimateHalf_Tessel},
                                 std::pair{"ArchDecimateHalf/CGAL", &DecimateHalf_CGAL},
                                 std::pair{"TeethUnion/Tessel", &TeethUnion_Tessel},
                                 std::pair{"TeethUnion/CGAL", &TeethUnion_CGAL}})
    benchmark::RegisterBenchmark(name, fn, &in)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (void* h : {in.archHandle, in.toothHandle, in.movedHandle}) Wold_MeshDestroy(h);
}
