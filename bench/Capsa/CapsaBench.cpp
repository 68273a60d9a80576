// The flat interface on a sphere of about one million faces, as a host sees
// it: construction from host arrays, extraction into library arrays and the
// render fill into host arrays. The render fill is measured against its copy
// limit: the same outputs written by a plain loop from host arrays that are
// already in drawing order ("Render.../Copy").
#include <benchmark/benchmark.h>

#include <vector>

#include "Capsa/Capsa.h"
#include "RatioReporter.h"
#include "support/GeneratedMeshes.h"

namespace {

struct F3 {
  float x, y, z;
};
struct I3 {
  int a, b, c;
};

generated::FlatMesh& arrays() {
  static generated::FlatMesh m = generated::sphere(500, 1000);
  return m;
}

NativeMeshData hostData() {
  generated::FlatMesh& m = arrays();
  return {{m.coords.data(), int32_t(m.coords.size()), 8}, {m.indices.data(), int32_t(m.indices.size()), 4}};
}

void* mesh() {
  static void* h = [] {
    const NativeMeshData d = hostData();
    return Wold_CreateMesh6(&d);
  }();
  return h;
}

size_t faces() { return arrays().indices.size() / 3; }
size_t vertices() { return arrays().coords.size() / 3; }

void rate(benchmark::State& state) {
  state.counters["faces/s"] = benchmark::Counter(double(faces()), benchmark::Counter::kIsIterationInvariantRate);
}

void Construction(benchmark::State& state) {
  const NativeMeshData d = hostData();
  for (auto _ : state) {
    void* h = Wold_CreateMesh6(&d);
    benchmark::DoNotOptimize(h);
    state.PauseTiming();
    Wold_MeshDestroy(h);
    state.ResumeTiming();
  }
  rate(state);
}

void Extraction(benchmark::State& state) {
  for (auto _ : state) {
    NativeMeshData out = Wold_ExtractMeshData(mesh());
    benchmark::DoNotOptimize(out.faces.data);
    Wold_ArrayDestroy(out.vertices.data);
    Wold_ArrayDestroy(out.faces.data);
  }
  rate(state);
}

struct Buffers {
  std::vector<F3> positions, normals;
  std::vector<I3> triangles;
  std::vector<int> slots, ids;
  explicit Buffers(size_t drawnVertices)
      : positions(drawnVertices), normals(drawnVertices), triangles(faces()), slots(faces()), ids(faces()) {}
  RenderMeshArrays arrays() {
    return {{positions.data(), int32_t(positions.size()), 12},
            {normals.data(), int32_t(normals.size()), 12},
            {triangles.data(), int32_t(triangles.size()), 12},
            {slots.data(), int32_t(slots.size()), 4},
            {ids.data(), int32_t(ids.size()), 4}};
  }
};

void render(benchmark::State& state, int mode) {
  Buffers b(mode >= 2 ? 3 * faces() : vertices());
  RenderMeshArrays a = b.arrays();
  for (auto _ : state) benchmark::DoNotOptimize(Wold_FillRenderMeshData(mesh(), &a, mode, false));
  rate(state);
}

void RenderShared_Tessel(benchmark::State& state) { render(state, 0); }
void RenderUnique_Tessel(benchmark::State& state) { render(state, 2); }
void RenderUniqueNormals(benchmark::State& state) { render(state, 3); }

// The copy limit of mode 0: positions converted to float, triangles, the
// face-slot map and the face ids written straight from host arrays.
void RenderShared_Copy(benchmark::State& state) {
  Buffers b(vertices());
  const generated::FlatMesh& m = arrays();
  for (auto _ : state) {
    for (size_t v = 0; v < vertices(); ++v)
      b.positions[v] = {float(m.coords[3 * v]), float(m.coords[3 * v + 1]), float(m.coords[3 * v + 2])};
    for (size_t f = 0; f < faces(); ++f) {
      b.triangles[f] = {m.indices[3 * f], m.indices[3 * f + 1], m.indices[3 * f + 2]};
      b.slots[f] = int(f);
      b.ids[f] = int(f);
    }
    benchmark::DoNotOptimize(b.triangles.data());
  }
  rate(state);
}

// The copy limit of mode 2: three corners per face gathered from host arrays.
void RenderUnique_Copy(benchmark::State& state) {
  Buffers b(3 * faces());
  const generated::FlatMesh& m = arrays();
  for (auto _ : state) {
    for (size_t f = 0; f < faces(); ++f) {
      for (int j = 0; j < 3; ++j) {
        const size_t v = size_t(m.indices[3 * f + size_t(j)]);
        b.positions[3 * f + size_t(j)] = {float(m.coords[3 * v]), float(m.coords[3 * v + 1]), float(m.coords[3 * v + 2])};
      }
      const int k = int(3 * f);
      b.triangles[f] = {k, k + 1, k + 2};
      b.slots[f] = int(f);
      b.ids[f] = int(f);
    }
    benchmark::DoNotOptimize(b.positions.data());
  }
  rate(state);
}

}  // namespace

int main(int argc, char** argv) {
  mesh();
  benchmark::RegisterBenchmark("Construction", Construction)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Extraction", Extraction)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("RenderShared/Tessel", RenderShared_Tessel)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("RenderShared/Copy", RenderShared_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("RenderUnique/Tessel", RenderUnique_Tessel)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("RenderUnique/Copy", RenderUnique_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("RenderUniqueNormals", RenderUniqueNormals)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Wold_MeshDestroy(mesh());
}
