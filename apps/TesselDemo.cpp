// Reads a mesh file (STL, OBJ, PLY or VTM), reports what the library knows of
// it and writes it back as binary STL. Without a file it builds a generated
// sphere of about a million faces and round-trips it through a temporary STL.
//
//   tessel_demo [mesh file [output.stl]]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "Tessel/core/Tessel.h"
#include "Tessel/formats/TesselReader.h"
#include "Tessel/formats/TesselWriter.h"
#include "support/GeneratedMeshes.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void report(wold::Tessel& mesh) {
  size_t boundaryEdges = 0;
  for (size_t e = 0; e < mesh.RawEdgeCount(); ++e) boundaryEdges += mesh.IsBoundary(wold::EdgeId(e));
  std::printf("  %zu vertices, %zu edges, %zu faces\n", mesh.ValidVertexCount(), mesh.ValidEdgeCount(),
              mesh.ValidFaceCount());
  std::printf("  boundary edges: %zu, closed: %s, consistent: %s\n", boundaryEdges, mesh.IsClosed() ? "yes" : "no",
              mesh.ValidMesh() ? "yes" : "no");
  const wold::Box3d box = mesh.GetBoundBox();
  if (box.valid()) {
    const wold::Vector3d size = box.size();
    std::printf("  bounds: [%.4f, %.4f, %.4f] to [%.4f, %.4f, %.4f], size %.4f x %.4f x %.4f\n", box.min.x, box.min.y,
                box.min.z, box.max.x, box.max.y, box.max.z, size.x, size.y, size.z);
  }
}

// Writes binary STL, replacing an earlier output; false with the reason printed.
bool writeStl(const wold::Tessel& mesh, const fs::path& path) {
  const auto start = Clock::now();
  std::string error;
  if (!wold::TesselWriter::WriteMesh(&mesh, path, wold::MeshFileType::STL, error, true)) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.string().c_str(), error.c_str());
    return false;
  }
  std::error_code ec;
  const auto bytes = fs::file_size(path, ec);
  std::printf("wrote %s: %zu facets, %llu bytes in %.3f s\n", path.string().c_str(), mesh.ValidFaceCount(),
              ec ? 0ull : static_cast<unsigned long long>(bytes), secondsSince(start));
  return true;
}

std::shared_ptr<wold::Tessel> readMesh(const fs::path& path) {
  const auto start = Clock::now();
  std::string error;
  auto mesh = wold::TesselReader::ReadMesh(path, error);
  if (!mesh) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.string().c_str(), error.c_str());
    return nullptr;
  }
  std::printf("read %s in %.3f s\n", path.string().c_str(), secondsSince(start));
  return mesh;
}

int runOnFile(const fs::path& input, fs::path output) {
  auto mesh = readMesh(input);
  if (!mesh) return 1;
  report(*mesh);
  // A bare output name goes to the current folder, which the writer needs spelled out.
  if (output.empty()) output = input.stem().string() + "_out.stl";
  if (output.parent_path().empty()) output = fs::path(".") / output;
  return writeStl(*mesh, output) ? 0 : 1;
}

int runOnGeneratedSphere() {
  const auto arrays = generated::sphere(500, 1000);
  const auto start = Clock::now();
  wold::Tessel mesh(arrays.coords, arrays.indices);
  const double seconds = secondsSince(start);
  std::printf("generated sphere built in %.3f s (%.2f M faces/s)\n", seconds,
              double(mesh.ValidFaceCount()) / seconds / 1e6);
  report(mesh);
  std::error_code ec;
  const fs::path path = fs::temp_directory_path(ec) / "tessel_demo_sphere.stl";
  if (ec || !writeStl(mesh, path)) return 1;
  const auto back = readMesh(path);
  fs::remove(path, ec);
  if (!back) return 1;
  const bool same = back->ValidVertexCount() == mesh.ValidVertexCount() &&
                    back->ValidFaceCount() == mesh.ValidFaceCount();
  std::printf("read back: %zu vertices, %zu faces (%s)\n", back->ValidVertexCount(), back->ValidFaceCount(),
              same ? "same counts" : "counts differ");
  return same && mesh.ValidFaceCount() == arrays.indices.size() / 3 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: %s [mesh file [output.stl]]\n", argv[0]);
    return 2;
  }
  if (argc == 1) return runOnGeneratedSphere();
  return runOnFile(argv[1], argc == 3 ? fs::path(argv[2]) : fs::path());
}
