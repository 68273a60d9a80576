// A host application of the flat interface: it sees handles, plain records and
// C functions only. It reads a mesh file (STL, OBJ, PLY or VTM), reports its
// counts, boundary loops and bounds, and writes it as binary STL. Without a
// file it builds a generated sphere of about a million faces from arrays and
// round-trips it through a temporary binary STL.
//
//   tessel_demo [mesh file [output.stl]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Capsa/Capsa.h"
#include "support/GeneratedMeshes.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Library errors reach the host through the log callback.
void printLog(int level, CString text) {
  if (level >= 3) std::fprintf(stderr, "  [%s] %.*s\n", level == 3 ? "warning" : "error", text.length, text.data);
}

void report(void* mesh) {
  const MeshInfo info = Wold_MeshInfo(mesh);
  std::printf("  %u vertices, %u edges, %u faces (slots %u, %u, %u)\n", info.validVertexCount, info.validEdgeCount,
              info.validFaceCount, info.rawVertexCount, info.rawEdgeCount, info.rawFaceCount);
  std::printf("  closed: %s, compact: %s\n", info.closed ? "yes" : "no", info.compact ? "yes" : "no");

  const VectorArrayOutputList loops = Wold_GetBoundaryLoops(mesh, false);
  std::printf("  boundary loops: %d", loops.count);
  for (int i = 0; i < std::min(loops.count, 8); ++i) std::printf("%s%d", i ? ", " : " (edges: ", loops.items[i].count);
  std::printf("%s\n", loops.count > 8 ? ", ...)" : loops.count ? ")" : "");
  for (int i = 0; i < loops.count; ++i) Wold_ReleaseVectorArrayOutput(&loops.items[i]);
  Wold_ArrayDestroy(loops.items);

  const CapsaBox3d box = Wold_GetBounds(mesh);
  if (box.min.x <= box.max.x)
    std::printf("  bounds: [%.4f, %.4f, %.4f] to [%.4f, %.4f, %.4f], size %.4f x %.4f x %.4f\n", box.min.x,
                box.min.y, box.min.z, box.max.x, box.max.y, box.max.z, box.max.x - box.min.x,
                box.max.y - box.min.y, box.max.z - box.min.z);
}

// Writes binary STL, replacing an earlier output; the reason of a failure
// arrives through the log callback.
bool writeStl(void* mesh, const fs::path& path) {
  const auto start = Clock::now();
  if (!Wold_WriteSTL(mesh, path.string().c_str(), true)) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    return false;
  }
  std::error_code ec;
  const auto bytes = fs::file_size(path, ec);
  std::printf("wrote %s: %d facets, %llu bytes in %.3f s\n", path.string().c_str(), Wold_ValidFaceCount(mesh),
              ec ? 0ull : static_cast<unsigned long long>(bytes), secondsSince(start));
  return true;
}

void* readMesh(const fs::path& path) {
  const auto start = Clock::now();
  void* mesh = Wold_ReadMesh(path.string().c_str());
  if (!mesh) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    return nullptr;
  }
  std::printf("read %s in %.3f s\n", path.string().c_str(), secondsSince(start));
  return mesh;
}

int runOnFile(const fs::path& input, fs::path output) {
  void* mesh = readMesh(input);
  if (!mesh) return 1;
  report(mesh);
  // A bare output name goes to the current folder, which the writer needs spelled out.
  if (output.empty()) output = input.stem().string() + "_out.stl";
  if (output.parent_path().empty()) output = fs::path(".") / output;
  const bool written = writeStl(mesh, output);
  Wold_MeshDestroy(mesh);
  return written ? 0 : 1;
}

int runOnGeneratedSphere() {
  generated::FlatMesh arrays = generated::sphere(500, 1000);
  const NativeMeshData data{{arrays.coords.data(), int32_t(arrays.coords.size()), 8},
                            {arrays.indices.data(), int32_t(arrays.indices.size()), 4}};
  const auto start = Clock::now();
  void* mesh = Wold_CreateMesh6(&data);
  const double seconds = secondsSince(start);
  if (!mesh) return 1;
  std::printf("generated sphere built in %.3f s (%.2f M faces/s)\n", seconds,
              double(Wold_ValidFaceCount(mesh)) / seconds / 1e6);
  report(mesh);
  std::error_code ec;
  const fs::path path = fs::temp_directory_path(ec) / "tessel_demo_sphere.stl";
  bool same = !ec && writeStl(mesh, path);
  if (void* back = same ? readMesh(path) : nullptr) {
    same = Wold_ValidVertexCount(back) == Wold_ValidVertexCount(mesh) &&
           Wold_ValidFaceCount(back) == Wold_ValidFaceCount(mesh);
    std::printf("read back: %d vertices, %d faces (%s)\n", Wold_ValidVertexCount(back), Wold_ValidFaceCount(back),
                same ? "same counts" : "counts differ");
    Wold_MeshDestroy(back);
  } else {
    same = false;
  }
  fs::remove(path, ec);
  same = same && size_t(Wold_ValidFaceCount(mesh)) == arrays.indices.size() / 3;
  Wold_MeshDestroy(mesh);
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: %s [mesh file [output.stl]]\n", argv[0]);
    return 2;
  }
  Wold_SetInterceptLogCallback(&printLog);
  const int status = argc == 1 ? runOnGeneratedSphere() : runOnFile(argv[1], argc == 3 ? fs::path(argv[2]) : fs::path());
  Wold_SetInterceptLogCallback(nullptr);
  return status;
}
