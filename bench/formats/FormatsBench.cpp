// Reading and writing a sphere of about a million faces in each mesh format,
// against the time to move the same file's bytes between disk cache and
// memory (the I/O limit); the ratios close the output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/formats/ObjReader.h"
#include "Tessel/formats/PlyMeshLoader.h"
#include "Tessel/formats/StlCodec.h"
#include "Tessel/formats/TesselReader.h"
#include "Tessel/formats/TesselWriter.h"
#include "Tessel/repair/DuplicateVertexMerge.h"
#include "support/GeneratedMeshes.h"

namespace {

namespace fs = std::filesystem;

struct Files {
  fs::path dir;
  fs::path binaryStl, asciiStl, obj, ply, vtm;
  wold::Tessel mesh;
};

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The files of one sphere, written once; the text formats and PLY by hand
// (the library writes only binary STL and VTM).
const Files& files() {
  static const Files* f = [] {
    auto* files = new Files;
    const auto sphere = generated::sphere(500, 1000);  // 998,000 faces
    files->mesh.BuildMesh(sphere.coords, sphere.indices);
    files->dir = fs::temp_directory_path() / ("tessel_formats_bench_" + std::to_string(::getpid()));
    fs::create_directories(files->dir);
    files->binaryStl = files->dir / "sphere.stl";
    files->asciiStl = files->dir / "sphere_ascii.stl";
    files->obj = files->dir / "sphere.obj";
    files->ply = files->dir / "sphere.ply";
    files->vtm = files->dir / "sphere.vtm";
    std::string error;
    wold::TesselWriter::WriteMesh(&files->mesh, files->binaryStl, error, true);
    wold::TesselWriter::WriteMesh(&files->mesh, files->vtm, error, true);

    const auto& c = sphere.coords;
    const auto& t = sphere.indices;
    std::ofstream ascii(files->asciiStl, std::ios::binary);
    ascii << "solid sphere\n";
    for (size_t k = 0; k < t.size(); k += 3) {
      ascii << "  facet normal 0 0 0\n    outer loop\n";
      for (int j = 0; j < 3; ++j) {
        const size_t v = size_t(t[k + j]);
        ascii << "      vertex " << number(float(c[3 * v])) << ' ' << number(float(c[3 * v + 1])) << ' '
              << number(float(c[3 * v + 2])) << '\n';
      }
      ascii << "    endloop\n  endfacet\n";
    }
    ascii << "endsolid sphere\n";

    std::ofstream obj(files->obj, std::ios::binary);
    for (size_t k = 0; k < c.size(); k += 3)
      obj << "v " << number(c[k]) << ' ' << number(c[k + 1]) << ' ' << number(c[k + 2]) << '\n';
    for (size_t k = 0; k < t.size(); k += 3) obj << "f " << t[k] + 1 << ' ' << t[k + 1] + 1 << ' ' << t[k + 2] + 1 << '\n';

    std::ofstream ply(files->ply, std::ios::binary);
    ply << "ply\nformat binary_little_endian 1.0\nelement vertex " << c.size() / 3
        << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << t.size() / 3
        << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (double v : c) {
      const float x = float(v);
      ply.write(reinterpret_cast<const char*>(&x), 4);
    }
    for (size_t k = 0; k < t.size(); k += 3) {
      const unsigned char three = 3;
      ply.write(reinterpret_cast<const char*>(&three), 1);
      ply.write(reinterpret_cast<const char*>(&t[k]), 12);
    }
    return files;
  }();
  return *f;
}

void faceRate(benchmark::State& state) {
  state.counters["faces/s"] = benchmark::Counter(double(files().mesh.ValidFaceCount()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

// The whole read: codec, vertex merge and mesh build.
void readMesh(benchmark::State& state, const fs::path& path) {
  for (auto _ : state) {
    auto mesh = wold::TesselReader().Read(path);
    if (!mesh || mesh->ValidFaceCount() != files().mesh.ValidFaceCount()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(mesh);
  }
  faceRate(state);
}

// The codec alone: file to triangle soup.
template <class Codec>
void readSoup(benchmark::State& state, const fs::path& path, Codec codec) {
  for (auto _ : state) {
    auto soup = codec(path);
    if (!soup) state.SkipWithError("codec failed");
    benchmark::DoNotOptimize(soup);
  }
  faceRate(state);
}

// The merge of the binary STL soup's 3 corners a face into shared vertices.
void mergeSoup(benchmark::State& state) {
  const auto soup = wold::readStlFile(files().binaryStl);
  for (auto _ : state) {
    std::vector<double> positions;
    std::vector<int> corners;
    wold::MeshUtils::RemoveDuplicateVertices(soup->positions, soup->indices, positions, corners, 0.0);
    benchmark::DoNotOptimize(corners.data());
  }
  faceRate(state);
}

// The I/O limit of a read: the file's bytes into memory (a buffer that is
// reused, so page faults of fresh memory are not counted).
void readBytes(benchmark::State& state, const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = double(bytes.size());
}

void writeMesh(benchmark::State& state, const fs::path& path) {
  const fs::path out = files().dir / ("out" + path.extension().string());
  for (auto _ : state) {
    std::string error;
    if (!wold::TesselWriter::WriteMesh(&files().mesh, out, error, true)) state.SkipWithError(error.c_str());
  }
  faceRate(state);
}

// The I/O limit of a write: bytes of the same size from memory to a file.
void writeBytes(benchmark::State& state, const fs::path& path) {
  const std::string bytes(fs::file_size(path), 'x');
  const fs::path out = files().dir / "out.bytes";
  for (auto _ : state) {
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(bytes.data(), std::streamsize(bytes.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Files& f = files();
  auto timed = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  const struct {
    const char* name;
    fs::path path;
    std::optional<wold::TriangleSoup> (*codec)(const fs::path&);
  } reads[] = {{"BinarySTL", f.binaryStl, &wold::readStlFile}, {"AsciiSTL", f.asciiStl, &wold::readStlFile},
               {"OBJ", f.obj, &wold::readObjFile},           {"BinaryPLY", f.ply, &wold::readPlyFile},
               {"VTM", f.vtm, nullptr}};
  // Each case pairs "<case>/Tessel" with its I/O limit "<case>/IO".
  for (const auto& r : reads) {
    const std::string read = std::string("Read") + r.name, codec = std::string("Codec") + r.name;
    timed(benchmark::RegisterBenchmark((read + "/Tessel").c_str(), readMesh, r.path));
    timed(benchmark::RegisterBenchmark((read + "/IO").c_str(), readBytes, r.path));
    if (!r.codec) continue;
    timed(benchmark::RegisterBenchmark((codec + "/Tessel").c_str(), readSoup<decltype(r.codec)>, r.path, r.codec));
    timed(benchmark::RegisterBenchmark((codec + "/IO").c_str(), readBytes, r.path));
  }
  timed(benchmark::RegisterBenchmark("MergeBinarySTL", mergeSoup));
  for (const auto& [name, path] : {std::pair{"BinarySTL", f.binaryStl}, std::pair{"VTM", f.vtm}}) {
    const std::string write = std::string("Write") + name;
    timed(benchmark::RegisterBenchmark((write + "/Tessel").c_str(), writeMesh, path));
    timed(benchmark::RegisterBenchmark((write + "/IO").c_str(), writeBytes, path));
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The files were made for this run only.
  std::error_code ec;
  fs::remove_all(f.dir, ec);
  return 0;
}
