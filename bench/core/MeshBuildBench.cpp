// Building, copying and rebuilding a Tessel of about one million faces.
#include <benchmark/benchmark.h>

#include "Tessel/core/Tessel.h"
#include "support/GeneratedMeshes.h"

namespace {

const generated::FlatMesh& input() {
  static const generated::FlatMesh m = generated::sphere(500, 1000);  // 998,000 faces
  return m;
}

// Heap bytes the mesh holds, from its stored arrays (capacity not counted).
double bytesPerFace(const wold::Tessel& m) {
  const double bytes = double(m.RawVertexCount()) * (24 + 4 + 8 /*list heads, nodes*/) +
                       double(m.RawEdgeCount()) * (16 + 4 + 2 * 8 /*two list nodes*/) +
                       double(m.RawFaceCount()) * (12 + 12 + 4) + double(m.RawVertexCount() + m.RawFaceCount()) / 8;
  return bytes / double(m.RawFaceCount());
}

void BuildFromFlatArrays(benchmark::State& state) {
  const auto& in = input();
  size_t faces = 0;
  for (auto _ : state) {
    wold::Tessel mesh(in.coords, in.indices);
    faces = mesh.ValidFaceCount();
    benchmark::DoNotOptimize(mesh);
    state.counters["bytes/face"] = bytesPerFace(mesh);
  }
  state.counters["faces/s"] = benchmark::Counter(double(faces), benchmark::Counter::kIsIterationInvariantRate);
}

void CopyMesh(benchmark::State& state) {
  const wold::Tessel mesh(input().coords, input().indices);
  for (auto _ : state) {
    wold::Tessel copy(mesh);
    benchmark::DoNotOptimize(copy);
  }
  state.counters["faces/s"] =
      benchmark::Counter(double(mesh.ValidFaceCount()), benchmark::Counter::kIsIterationInvariantRate);
}

void RebuildMesh(benchmark::State& state) {
  wold::Tessel mesh(input().coords, input().indices);
  for (auto _ : state) {
    mesh.RebuildMesh();
    benchmark::ClobberMemory();
  }
  state.counters["faces/s"] =
      benchmark::Counter(double(mesh.ValidFaceCount()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BuildFromFlatArrays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyMesh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RebuildMesh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
