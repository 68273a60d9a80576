// A host application of the flat interface: it sees handles, plain records and
// C functions only. It reads a mesh file (STL, OBJ, PLY or VTM), or builds a
// generated one, and runs the main job on it through the operation exports:
// clean-up, hole filling, remeshing, decimation to half and a union with a
// moved copy. Each step prints its time, counts and closed/manifold flags and
// writes its result as binary STL beside the input (or into the folder given).
// The generated mesh is an open sphere of radius 10 whose cap hole is too long
// for the clean-up to fill, with a stray cube beside it, written first to a
// folder in the temporary directory.
//
//   tessel_demo [mesh file [output folder]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// Boundary loops, each as its half-edge ids; the list is freed as a host must.
std::vector<std::vector<int>> boundaryLoops(void* mesh) {
  const VectorArrayOutputList loops = Wold_GetBoundaryLoops(mesh, false);
  std::vector<std::vector<int>> out;
  for (int i = 0; i < loops.count; ++i) {
    const int* ids = static_cast<const int*>(loops.items[i].data);
    out.emplace_back(ids, ids + loops.items[i].count);
    Wold_ReleaseVectorArrayOutput(&loops.items[i]);
  }
  Wold_ArrayDestroy(loops.items);
  return out;
}

// Vertices whose one-ring walk does not come back after exactly as many steps
// as they have edges: more than one fan meets there.
int nonManifoldVertices(void* mesh) {
  int count = 0;
  for (int v = 0; v < Wold_RawVertexCount(mesh); ++v) {
    const int edges = Wold_GetVertEdgeCount(mesh, v);
    if (edges == 0) continue;
    const int first = Wold_HalfEdgeFromOrgEdge(mesh, v, Wold_GetVertEdgeWithIdx(mesh, v, 0));
    int h = first, steps = 0;
    do {
      h = Wold_HENextOneRing(mesh, h);
      ++steps;
    } while (h >= 0 && h != first && steps <= edges);
    count += h != first || steps != edges;
  }
  return count;
}

double meanEdgeLength(void* mesh) {
  double sum = 0;
  int n = 0;
  for (int e = 0; e < Wold_RawEdgeCount(mesh); ++e) {
    if (!Wold_IsValidEdge(mesh, e)) continue;
    const CapsaVector3d a = Wold_HEOrgPos(mesh, 2 * e), b = Wold_HEDestPos(mesh, 2 * e);
    sum += std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    ++n;
  }
  return n ? sum / n : 0;
}

void report(void* mesh) {
  const MeshInfo info = Wold_MeshInfo(mesh);
  const auto loops = boundaryLoops(mesh);
  std::printf("  %u vertices, %u faces; closed: %s, manifold: %s, boundary loops: %zu", info.validVertexCount,
              info.validFaceCount, info.closed ? "yes" : "no", nonManifoldVertices(mesh) ? "no" : "yes", loops.size());
  for (size_t i = 0; i < std::min<size_t>(loops.size(), 4); ++i)
    std::printf("%s%zu", i ? ", " : " (edges: ", loops[i].size());
  std::printf("%s\n", loops.size() > 4 ? ", ...)" : loops.empty() ? "" : ")");
}

class Demo {
 public:
  Demo(void* mesh, fs::path folder, std::string stem) : mesh_(mesh), folder_(std::move(folder)), stem_(std::move(stem)) {}
  ~Demo() { Wold_MeshDestroy(mesh_); }
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  void* mesh() const { return mesh_; }

  // Runs one step, then prints its time and the mesh it left and writes it.
  template <class Step>
  void step(const char* name, Step&& run) {
    const auto start = Clock::now();
    const std::string outcome = run();
    std::printf("%s: %s in %.3f s\n", name, outcome.c_str(), secondsSince(start));
    report(mesh_);
    write(mesh_, name);
  }

  // Writes binary STL, replacing an earlier output; the reason of a failure
  // arrives through the log callback.
  bool write(void* mesh, const std::string& suffix) {
    const fs::path path = folder_ / (stem_ + "_" + suffix + ".stl");
    if (!Wold_WriteSTL(mesh, path.string().c_str(), true)) {
      std::fprintf(stderr, "  cannot write %s\n", path.string().c_str());
      ok_ = false;
      return false;
    }
    std::printf("  wrote %s\n", path.string().c_str());
    return true;
  }

  void fail() { ok_ = false; }
  bool ok() const { return ok_; }

 private:
  void* mesh_;
  fs::path folder_;
  std::string stem_;
  bool ok_ = true;
};

std::string codeText(int code) { return code == 0 ? "ok" : "failed with code " + std::to_string(code); }

int runMainJob(Demo& demo) {
  void* mesh = demo.mesh();
  std::printf("input:\n");
  report(mesh);

  demo.step("clean", [&] { return codeText(Wold_MeshClean(mesh, nullptr)); });

  demo.step("fill", [&] {
    // Every hole the clean-up left, refined and smoothed into its surroundings.
    int filled = 0;
    for (const auto& loop : boundaryLoops(mesh)) {
      const int code = Wold_HoleFillWithHEdge(mesh, loop.front(), 3, 0, nullptr);
      filled += code == 0;
      if (code != 0) demo.fail();
    }
    return std::to_string(filled) + " holes filled";
  });

  demo.step("remesh", [&] {
    // The export's target edge length is fixed at 0.001: the mesh is scaled so
    // that its edges are 1.5 times that, remeshed, and scaled back.
    const double mean = meanEdgeLength(mesh);
    if (mean <= 0) return std::string("nothing to remesh");
    const double s = 0.0015 / mean;
    const double down[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
    const double up[16] = {1 / s, 0, 0, 0, 0, 1 / s, 0, 0, 0, 0, 1 / s, 0, 0, 0, 0, 1};
    Wold_Transform(mesh, down);
    const CRemeshSetting setting{1};
    const int code = Wold_MeshRemesh(mesh, &setting, nullptr);
    Wold_Transform(mesh, up);
    if (code != 0) demo.fail();
    char text[96];
    std::snprintf(text, sizeof text, "%s (mean edge %.4f -> %.4f)", codeText(code).c_str(), mean, meanEdgeLength(mesh));
    return std::string(text);
  });

  demo.step("decimate", [&] {
    const uint64_t removed = Wold_MeshDecimation(mesh, 0, Wold_ValidFaceCount(mesh) / 2, true, true, nullptr);
    return "removed " + std::to_string(uint32_t(removed)) + " vertices and " + std::to_string(uint32_t(removed >> 32)) +
           " faces";
  });

  // Union with a copy moved by a third of the box, a little off the axes.
  const CapsaBox3d box = Wold_GetBounds(mesh);
  const double dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
  void* copy = Wold_MeshDeepCopy(mesh);
  const double shift[16] = {1, 0, 0, 0.31 * dx, 0, 1, 0, 0.07 * dy, 0, 0, 1, 0.05 * dz, 0, 0, 0, 1};
  Wold_Transform(copy, shift);
  const auto start = Clock::now();
  const CapsaWithResult united = Wold_MeshBoolean(mesh, copy, 4);
  std::printf("union with a moved copy: %s in %.3f s\n", codeText(united.code).c_str(), secondsSince(start));
  Wold_MeshDestroy(copy);
  if (!united.mesh) return 1;
  report(united.mesh);
  demo.write(united.mesh, "union");
  Wold_MeshDestroy(united.mesh);
  return demo.ok() ? 0 : 1;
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

int runOnFile(const fs::path& input, fs::path folder) {
  void* mesh = readMesh(input);
  if (!mesh) return 1;
  // Beside the input; the writer needs the current folder spelled out.
  if (folder.empty()) folder = input.parent_path().empty() ? fs::path(".") : input.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s\n", folder.string().c_str());
    Wold_MeshDestroy(mesh);
    return 1;
  }
  Demo demo(mesh, folder, input.stem().string());
  return runMainJob(demo);
}

// An open sphere of radius 10 without the cap above 30 degrees (a hole of 31
// length units, longer than the clean-up fills) and a stray unit cube.
generated::FlatMesh generatedInput() {
  constexpr int rings = 120, segments = 240, capRings = 20;
  generated::FlatMesh m = generated::sphere(rings, segments, 10.0);
  // The first faces are the pole fan and then two per segment and ring.
  m.indices.erase(m.indices.begin(), m.indices.begin() + 3 * (segments + 2 * segments * (capRings - 1)));
  const int base = int(m.coords.size() / 3);
  for (int k = 0; k < 8; ++k)
    for (const double c : {15.0 + (k & 1), double((k >> 1) & 1), double(k >> 2)}) m.coords.push_back(c);
  for (const int c : {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5})
    m.indices.push_back(base + c);
  return m;
}

int runOnGenerated(fs::path folder) {
  generated::FlatMesh arrays = generatedInput();
  const NativeMeshData data{{arrays.coords.data(), int32_t(arrays.coords.size()), 8},
                            {arrays.indices.data(), int32_t(arrays.indices.size()), 4}};
  const auto start = Clock::now();
  void* mesh = Wold_CreateMesh6(&data);
  if (!mesh) return 1;
  // The sphere's cap vertices belong to no face: squeeze them out first.
  Wold_Compact(mesh);
  std::printf("generated open sphere and cube built in %.3f s\n", secondsSince(start));
  std::error_code ec;
  if (folder.empty()) folder = fs::temp_directory_path(ec) / "tessel_demo";
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s\n", folder.string().c_str());
    Wold_MeshDestroy(mesh);
    return 1;
  }
  Demo demo(mesh, folder, "sphere");
  if (!demo.write(mesh, "input")) return 1;
  return runMainJob(demo);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    std::fprintf(stderr, "usage: %s [mesh file [output folder]]\n", argv[0]);
    return 2;
  }
  Wold_SetInterceptLogCallback(&printLog);
  const fs::path folder = argc == 3 ? fs::path(argv[2]) : fs::path();
  const int status = argc == 1 ? runOnGenerated(folder) : runOnFile(argv[1], folder);
  Wold_SetInterceptLogCallback(nullptr);
  return status;
}
