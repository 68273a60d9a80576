// Building a Tessel from flat arrays against CGAL's Surface_mesh built from
// the same arrays (a dental arch of about 83k faces and a sphere of about one
// million), copying the million-face mesh on both sides, then rebuilding a
// Tessel of a million faces.
#include <benchmark/benchmark.h>

#include <string>

#include "CgalSurfaceMesh.h"
#include "FreshHeap.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"

namespace {

const generated::FlatMesh& sphere() {
  // Generated on the first call and kept until exit, so each case that uses it works on the same
  // arrays.
  static const generated::FlatMesh m = generated::sphere(500, 1000);  // 998,000 faces
  return m;
}

// The lower arch scan; empty when the data folder is absent.
const generated::FlatMesh& arch() {
  // The lambda runs once, on the first call. An empty result is kept as well, so both arch cases
  // then skip.
  static const generated::FlatMesh m = [] {
    const auto path = testdata::find("dental/case0_lower.obj");
    return path ? testdata::readObjArrays(*path) : generated::FlatMesh{};
  }();
  return m;
}

// Heap bytes the mesh holds, from its stored arrays (capacity not counted).
double bytesPerFace(const wold::Tessel& m) {
  // Fixed bytes per stored vertex, edge and face, plus one bit per vertex and face. On a closed
  // triangle mesh, with about F/2 vertices and 3F/2 edges, that makes 20 + 42 + 28 + 0.19, or
  // about 90.2 bytes a face. The raw counts are used, so slots of deleted elements count too. The
  // face count must not be zero.
  const double bytes = double(m.RawVertexCount()) * (24 + 4 + 12 /*list record*/) +
                       double(m.RawEdgeCount()) * (16 + 4 + 2 * 4 /*two list values*/) +
                       double(m.RawFaceCount()) * (12 + 12 + 4) + double(m.RawVertexCount() + m.RawFaceCount()) / 8;
  return bytes / double(m.RawFaceCount());
}

// Returns true when the caller has to return at once, before its timed loop and its counters.
bool skipWithoutData(benchmark::State& state, const generated::FlatMesh& in) {
  if (!in.indices.empty()) return false;
  state.SkipWithError("mesh data not found");
  return true;
}

// Faces and edges built are the quality figures: a build that drops faces
// shows beside its time.
void reportBuilt(benchmark::State& state, size_t faces, size_t edges) {
  state.counters["faces"] = double(faces);
  state.counters["edges"] = double(edges);
  // The library multiplies this by the number of iterations and divides by the elapsed time:
  // 998,000 faces built 10 times in 2 s show as 4.99 million faces/s. Pass the faces of one
  // iteration, not a running total.
  state.counters["faces/s"] = benchmark::Counter(double(faces), benchmark::Counter::kIsIterationInvariantRate);
}

void buildTessel(benchmark::State& state, const generated::FlatMesh& in) {
  if (skipWithoutData(state, in)) return;
  size_t faces = 0, edges = 0;
  for (auto _ : state) {
    // The mesh is built and destroyed inside the loop, so the time includes freeing it, as it does
    // on the CGAL side.
    wold::Tessel mesh(in.coords, in.indices);
    faces = mesh.ValidFaceCount();
    edges = mesh.ValidEdgeCount();
    benchmark::DoNotOptimize(mesh);
    state.counters["bytes/face"] = bytesPerFace(mesh);
  }
  reportBuilt(state, faces, edges);
}

void buildCgal(benchmark::State& state, const generated::FlatMesh& in) {
  if (skipWithoutData(state, in)) return;
  size_t faces = 0, edges = 0;
  for (auto _ : state) {
    bench::SurfaceMesh sm;
    const size_t nv = in.coords.size() / 3, nf = in.indices.size() / 3;
    // Edges are reserved by Euler's formula: a closed sphere has V + F - 2 of them, so nv + nf is
    // just enough (1,497,000 edges for 998,000 faces) and the arrays need not grow during the
    // build.
    sm.reserve(bench::SurfaceMesh::size_type(nv), bench::SurfaceMesh::size_type(nv + nf),
               bench::SurfaceMesh::size_type(nf));
    // Vertices go in by input order, so the vertex at coords[i] gets index i / 3 and the input's
    // corner indices serve directly as vertex handles below.
    for (size_t i = 0; i < in.coords.size(); i += 3)
      sm.add_vertex(bench::Kernel::Point_3(in.coords[i], in.coords[i + 1], in.coords[i + 2]));
    using VI = bench::SurfaceMesh::Vertex_index;
    // add_face refuses a face that would make the mesh non-manifold and returns a null face; the
    // loop goes on, and the loss shows only in the face count.
    for (size_t i = 0; i < in.indices.size(); i += 3)
      sm.add_face(VI(bench::SurfaceMesh::size_type(in.indices[i])), VI(bench::SurfaceMesh::size_type(in.indices[i + 1])),
                  VI(bench::SurfaceMesh::size_type(in.indices[i + 2])));
    faces = sm.number_of_faces();
    edges = sm.number_of_edges();
    benchmark::DoNotOptimize(sm);
  }
  reportBuilt(state, faces, edges);
}

void copyTessel(benchmark::State& state) {
  // The source is built before the loop, so only the copy and its destruction are timed.
  const wold::Tessel mesh(sphere().coords, sphere().indices);
  for (auto _ : state) {
    wold::Tessel copy(mesh);
    benchmark::DoNotOptimize(copy);
  }
  reportBuilt(state, mesh.ValidFaceCount(), mesh.ValidEdgeCount());
}

void copyCgal(benchmark::State& state) {
  const bench::SurfaceMesh mesh = bench::toSurfaceMesh(sphere());
  for (auto _ : state) {
    bench::SurfaceMesh copy(mesh);
    benchmark::DoNotOptimize(copy);
  }
  reportBuilt(state, mesh.number_of_faces(), mesh.number_of_edges());
}

void RebuildMesh(benchmark::State& state) {
  wold::Tessel mesh(sphere().coords, sphere().indices);
  for (auto _ : state) {
    // The same mesh is rebuilt each time, so from the second iteration on the input is the result
    // of the previous rebuild.
    mesh.RebuildMesh();
    benchmark::ClobberMemory();
  }
  state.counters["faces/s"] =
      benchmark::Counter(double(mesh.ValidFaceCount()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  bench::freshLargeBlocks();
  const struct {
    const char* name;
    // A function pointer rather than a mesh: the arrays are made when a case first runs, so a case
    // that is filtered out costs nothing.
    const generated::FlatMesh& (*mesh)();
  } cases[] = {{"BuildArch", arch}, {"BuildSphere1M", sphere}};
  for (const auto& c : cases) {
    const auto mesh = c.mesh;
    // The lambda holds its own copy of the pointer, since it runs long after this loop has ended.
    // mesh() is evaluated as an argument, before the timed loop starts, so loading is not
    // measured. Real time is used because the default CPU time covers the main thread only and
    // would miss work done on other threads.
    benchmark::RegisterBenchmark((std::string(c.name) + "/Tessel").c_str(),
                                 [mesh](benchmark::State& st) { buildTessel(st, mesh()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string(c.name) + "/CGAL").c_str(),
                                 [mesh](benchmark::State& st) { buildCgal(st, mesh()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("CopyMesh/Tessel", copyTessel)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("CopyMesh/CGAL", copyCgal)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("RebuildMesh", RebuildMesh)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
