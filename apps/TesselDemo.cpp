// A host application of the flat interface: it sees handles, plain records and
// C functions only.
//
// The default job turns a labelled intraoral scan into a printable model: the
// watertight model of the scan, a flat base under it and the based model made
// hollow with 2 mm walls. Each step prints its time, counts, closed/manifold
// flags and how many teeth it kept, and writes its result as binary STL. The
// scan is the lower arch of the data folder when it is there, else the small
// copy embedded in apps/data/.
//
// --generic runs the general operations instead (clean-up, hole filling,
// remeshing, decimation to half, a union with a moved copy) on a mesh file or
// on a generated open sphere with a stray cube.
//
//   tessel_demo [--out FOLDER] [--embedded] [SCAN.obj LABELS.txt]
//   tessel_demo --generic [mesh file [output folder]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Capsa/Capsa.h"
#include "support/GeneratedMeshes.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ---- Progress on the terminal ----------------------------------------------

// The library's progress functions carry no context, so the one bar of the
// process lives here; the library may call from worker threads.
std::atomic<float> g_fraction{-1.0f};

void closeLog();

void onProgress(float fraction) {
  if (std::isfinite(fraction)) g_fraction.store(std::clamp(fraction, 0.0f, 1.0f), std::memory_order_relaxed);
}

// Draws a bar on the standard error while a step runs longer than a second:
// filled from the library's progress reports, or a moving marker with the
// time when the step reports none. Nothing is drawn when the standard error
// is not a terminal, so logs and pipes get the result lines only.
class ProgressBar {
 public:
  explicit ProgressBar(const char* name) : name_(name), start_(Clock::now()) {
    g_fraction.store(-1.0f);
    if (isatty(STDERR_FILENO)) thread_ = std::thread([this] { run(); });
  }
  ~ProgressBar() {
    stop();
    closeLog();
  }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (drawn_) std::fprintf(stderr, "\r\033[K");
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
    for (int tick = 0; !done_; ++tick) {
      draw(tick);
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
    }
  }

  void draw(int tick) {
    constexpr int width = 30;
    char bar[width + 1];
    const float f = g_fraction.load(std::memory_order_relaxed);
    if (f >= 0) {
      const int filled = int(f * width + 0.5f);
      for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    } else {
      const int at = tick % (2 * width - 2), pos = at < width ? at : 2 * width - 2 - at;
      for (int i = 0; i < width; ++i) bar[i] = std::abs(i - pos) <= 1 ? '#' : '.';
    }
    bar[width] = '\0';
    if (f >= 0)
      std::fprintf(stderr, "\r  %s [%s] %3d%% %6.1f s", name_, bar, int(f * 100 + 0.5f), secondsSince(start_));
    else
      std::fprintf(stderr, "\r  %s [%s] %6.1f s", name_, bar, secondsSince(start_));
    std::fflush(stderr);
    drawn_ = true;
  }

  const char* name_;
  Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool drawn_ = false;
  std::thread thread_;
};

// ---- Mesh figures through the flat interface -------------------------------

// Library warnings and errors reach the host through the log callback, from
// any thread. A failing step can log hundreds of lines (every vertex of a
// crossing, say): the first few of each step are shown, the rest counted.
constexpr int kShownLogLines = 6;
std::mutex g_logMutex;
int g_logLines = 0;

void printLog(int level, CString text) {
  if (level < 3) return;
  std::lock_guard<std::mutex> lock(g_logMutex);
  // The bar's line is cleared first; the bar draws itself again below.
  static const bool terminal = isatty(STDERR_FILENO);
  if (g_logLines++ < kShownLogLines)
    std::fprintf(stderr, "%s  [%s] %.*s\n", terminal ? "\r\033[K" : "", level == 3 ? "warning" : "error", text.length,
                 text.data);
}

// Ends a step's log: says how many lines were not shown.
void closeLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logLines > kShownLogLines) std::fprintf(stderr, "  [... %d more log lines]\n", g_logLines - kShownLogLines);
  g_logLines = 0;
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

// Writes binary STL, replacing an earlier output; the reason of a failure
// arrives through the log callback.
bool writeStl(void* mesh, const fs::path& path) {
  if (!Wold_WriteSTL(mesh, path.string().c_str(), true)) {
    std::fprintf(stderr, "  cannot write %s\n", path.string().c_str());
    return false;
  }
  std::printf("  wrote %s\n", path.string().c_str());
  return true;
}

bool makeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) std::fprintf(stderr, "cannot create %s: %s\n", folder.string().c_str(), ec.message().c_str());
  return !ec;
}

// ---- The dental job ---------------------------------------------------------

// A tooth counts as kept in a result when this share of its scan vertices
// lies on the result's surface: a tooth that is left out leaves a closed gap
// in the gum there, far from its crown.
constexpr double kOnSurface = 0.1;  // mm
constexpr double kKeptShare = 0.8;

struct LabelledScan {
  void* mesh = nullptr;
  std::vector<int> vertexLabels;            // FDI number per vertex id, 0 for gum
  std::vector<int> faceLabels;              // the label the three corners share, else 0
  std::map<int, std::vector<int>> teeth;    // FDI number -> its vertex ids
};

std::optional<std::vector<int>> readLabels(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<int> labels;
  for (int l; in >> l;) labels.push_back(l);
  if (!in.eof()) return std::nullopt;
  return labels;
}

bool loadScan(const fs::path& scanPath, const fs::path& labelPath, LabelledScan& scan) {
  const auto start = Clock::now();
  scan.mesh = Wold_ReadMesh(scanPath.string().c_str());
  if (!scan.mesh) {
    std::fprintf(stderr, "cannot read %s\n", scanPath.string().c_str());
    return false;
  }
  const auto labels = readLabels(labelPath);
  if (!labels) {
    std::fprintf(stderr, "cannot read %s: one integer a line expected\n", labelPath.string().c_str());
    return false;
  }
  const int vertices = Wold_RawVertexCount(scan.mesh);
  if (int(labels->size()) != vertices) {
    std::fprintf(stderr, "%s has %zu labels for %d vertices\n", labelPath.string().c_str(), labels->size(), vertices);
    return false;
  }
  scan.vertexLabels = *labels;
  scan.faceLabels.assign(size_t(Wold_RawFaceCount(scan.mesh)), 0);
  for (int f = 0; f < Wold_RawFaceCount(scan.mesh); ++f) {
    if (!Wold_IsValidFace(scan.mesh, f)) continue;
    const CapsaIdTriple c = Wold_GetFaceVerts(scan.mesh, f);
    const int l = scan.vertexLabels[size_t(c.ids[0])];
    if (scan.vertexLabels[size_t(c.ids[1])] == l && scan.vertexLabels[size_t(c.ids[2])] == l) scan.faceLabels[size_t(f)] = l;
  }
  for (int v = 0; v < vertices; ++v)
    if (scan.vertexLabels[size_t(v)] > 0) scan.teeth[scan.vertexLabels[size_t(v)]].push_back(v);
  std::printf("read %s and its labels in %.3f s\n", scanPath.string().c_str(), secondsSince(start));
  return true;
}

double distanceToSurface(void* mesh, const CapsaVector3d& p) {
  const double point[3] = {p.x, p.y, p.z};
  const CapsaVector3d q = Wold_ProjectedPoint(mesh, point);
  return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
}

// The teeth of the scan whose surface the result still has, as "kept k of n"
// and the FDI numbers of those it lost.
std::string teethKept(const LabelledScan& scan, void* result) {
  int kept = 0;
  std::string lost;
  for (const auto& [fdi, vertices] : scan.teeth) {
    size_t on = 0;
    for (const int v : vertices) on += distanceToSurface(result, Wold_GetVertexPos(scan.mesh, v)) <= kOnSurface;
    if (double(on) >= kKeptShare * double(vertices.size()))
      ++kept;
    else
      lost += (lost.empty() ? "" : " ") + std::to_string(fdi);
  }
  std::string text = "teeth kept: " + std::to_string(kept) + " of " + std::to_string(scan.teeth.size());
  if (!lost.empty()) text += " (lost " + lost + ")";
  return text;
}

// The plane of the scan's open rim (its longest boundary loop), its normal
// turned away from the scan.
struct RimPlane {
  CapsaVector3d normal{0, 0, 0};
  double d = 0;
  bool ok = false;
};

RimPlane rimPlane(void* scan) {
  const auto loops = boundaryLoops(scan);
  RimPlane rim;
  if (loops.empty()) return rim;
  const auto& loop = *std::max_element(loops.begin(), loops.end(),
                                       [](const auto& a, const auto& b) { return a.size() < b.size(); });
  CapsaVector3d c{0, 0, 0}, n{0, 0, 0};
  for (const int h : loop) {
    const CapsaVector3d p = Wold_HEOrgPos(scan, h), q = Wold_HEDestPos(scan, h);
    c.x += p.x, c.y += p.y, c.z += p.z;
    n.x += p.y * q.z - p.z * q.y, n.y += p.z * q.x - p.x * q.z, n.z += p.x * q.y - p.y * q.x;
  }
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (len == 0) return rim;
  c.x /= double(loop.size()), c.y /= double(loop.size()), c.z /= double(loop.size());
  n.x /= len, n.y /= len, n.z /= len;
  const CapsaBox3d box = Wold_GetBounds(scan);
  const CapsaVector3d mid{(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
  if ((mid.x - c.x) * n.x + (mid.y - c.y) * n.y + (mid.z - c.z) * n.z > 0) n = {-n.x, -n.y, -n.z};
  rim.normal = n;
  rim.d = n.x * c.x + n.y * c.y + n.z * c.z;
  rim.ok = true;
  return rim;
}

// The meshes the library wrote for failed teeth ("failed_tooth_<FDI>.stl",
// "fix_failed_tooth_<FDI>.stl"): counted, or removed.
int failedTeethFiles(const fs::path& dump, bool remove) {
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dump, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find("failed_tooth_") == std::string::npos || it->path().extension() != ".stl") continue;
    ++count;
    if (remove) fs::remove(it->path(), ec);
  }
  return count;
}

class DentalJob {
 public:
  DentalJob(LabelledScan& scan, fs::path folder, std::string stem, fs::path dump)
      : scan_(scan), folder_(std::move(folder)), stem_(std::move(stem)), dump_(std::move(dump)) {}

  // Prints a step's outcome and, when it gave a mesh, its figures, and writes it.
  bool finish(const char* name, const std::string& outcome, double seconds, void* mesh) {
    std::printf("%s: %s in %.3f s\n", name, outcome.c_str(), seconds);
    if (!mesh) {
      ok_ = false;
      return false;
    }
    report(mesh);
    std::printf("  %s\n", teethKept(scan_, mesh).c_str());
    ok_ = writeStl(mesh, folder_ / (stem_ + "_" + name + ".stl")) && ok_;
    return true;
  }

  int run() {
    std::printf("input: %zu teeth labelled (FDI", scan_.teeth.size());
    for (const auto& tooth : scan_.teeth) std::printf(" %d", tooth.first);
    std::printf(")\n");
    report(scan_.mesh);
    const RimPlane rim = rimPlane(scan_.mesh);

    // The watertight model: the teeth split off by their labels, each closed,
    // the gum closed and united with them again.
    void* watertight = nullptr;
    {
      const NativeArray labels{scan_.faceLabels.data(), int32_t(scan_.faceLabels.size()), 4};
      const auto start = Clock::now();
      CapsaWithLabels out;
      {
        ProgressBar bar("watertight");
        out = Wold_CreateWaterTightDentalModel(scan_.mesh, &labels);
      }
      Wold_ArrayDestroy(out.labels.data);
      watertight = out.mesh;
      finish("watertight", watertight ? "ok" : "no model", secondsSince(start), watertight);
      if (const int failed = failedTeethFiles(dump_, false))
        std::printf("  %d meshes of failed teeth in %s\n", failed, dump_.string().c_str());
    }

    // A flat base: cut 0.5 mm above the scan's rim and carried 4 mm down. It
    // goes under the watertight model, or under the scan when there is none.
    void* based = nullptr;
    if (!rim.ok) {
      // A closed model keeps the base it has.
      std::printf("base: skipped, the input has no open rim\n");
    } else {
      CBaseSetting setting{};
      setting.normal = rim.normal;
      setting.d = rim.d - 0.5;
      setting.baseOffset = 4.0;
      setting.smoothFactor = 0.5;
      setting.smoothIterations = 3;
      setting.smoothDistance = 1.0;
      void* under = watertight ? watertight : scan_.mesh;
      const auto start = Clock::now();
      CapsaWithResult out;
      {
        ProgressBar bar("base");
        out = Wold_GenerateBase(under, &setting);
      }
      based = out.mesh;
      std::string outcome = out.code == 0 ? "ok" : "failed with code " + std::to_string(out.code);
      if (!watertight) outcome += " (under the scan)";
      finish("base", outcome, secondsSince(start), based);
    }

    // Hollow through the base, with 2 mm walls.
    if (void* model = based ? based : rim.ok ? nullptr : watertight) {
      const auto start = Clock::now();
      void* hollow;
      {
        ProgressBar bar("hollow");
        hollow = Wold_HollowTeethModelBase(model, 2.0, &onProgress);
      }
      finish("hollow", hollow ? "ok (2 mm walls)" : "no model (2 mm walls)", secondsSince(start), hollow);
      if (hollow) Wold_MeshDestroy(hollow);
    } else {
      std::printf("hollow: skipped, no based model\n");
      ok_ = false;
    }
    if (based) Wold_MeshDestroy(based);
    if (watertight) Wold_MeshDestroy(watertight);
    return ok_ ? 0 : 1;
  }

 private:
  LabelledScan& scan_;
  fs::path folder_;
  std::string stem_;
  fs::path dump_;
  bool ok_ = true;
};

int runDental(const fs::path& scanPath, const fs::path& labelPath, fs::path folder) {
  LabelledScan scan;
  int status = 1;
  if (loadScan(scanPath, labelPath, scan)) {
    if (folder.empty()) folder = fs::temp_directory_path() / "tessel_demo";
    if (makeFolder(folder)) {
      // Teeth that fail in the watertight model go to a folder of the output;
      // the meshes of an earlier run's failures go first.
      const fs::path dump = folder / "failed_teeth";
      failedTeethFiles(dump, true);
      if (makeFolder(dump)) Wold_SetWaterTightDumpFolder(dump.string().c_str());
      DentalJob job(scan, folder, scanPath.stem().string(), dump);
      const auto start = Clock::now();
      status = job.run();
      std::printf("dental job %s in %.3f s; outputs in %s\n", status == 0 ? "done" : "ended with a failed step",
                  secondsSince(start), folder.string().c_str());
      Wold_SetWaterTightDumpFolder(nullptr);
    }
  }
  if (scan.mesh) Wold_MeshDestroy(scan.mesh);
  return status;
}

// ---- The generic job --------------------------------------------------------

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
    std::string outcome;
    {
      ProgressBar bar(name);
      outcome = run();
    }
    std::printf("%s: %s in %.3f s\n", name, outcome.c_str(), secondsSince(start));
    report(mesh_);
    write(mesh_, name);
  }

  bool write(void* mesh, const std::string& suffix) {
    if (writeStl(mesh, folder_ / (stem_ + "_" + suffix + ".stl"))) return true;
    ok_ = false;
    return false;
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

  demo.step("clean", [&] { return codeText(Wold_MeshClean(mesh, &onProgress)); });

  demo.step("fill", [&] {
    // Every hole the clean-up left, refined and smoothed into its surroundings.
    int filled = 0;
    for (const auto& loop : boundaryLoops(mesh)) {
      const int code = Wold_HoleFillWithHEdge(mesh, loop.front(), 3, 0, &onProgress);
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
    const int code = Wold_MeshRemesh(mesh, &setting, &onProgress);
    Wold_Transform(mesh, up);
    if (code != 0) demo.fail();
    char text[96];
    std::snprintf(text, sizeof text, "%s (mean edge %.4f -> %.4f)", codeText(code).c_str(), mean, meanEdgeLength(mesh));
    return std::string(text);
  });

  demo.step("decimate", [&] {
    const uint64_t removed = Wold_MeshDecimation(mesh, 0, Wold_ValidFaceCount(mesh) / 2, true, true, &onProgress);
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
  CapsaWithResult united;
  {
    ProgressBar bar("union");
    united = Wold_MeshBoolean(mesh, copy, 4);
  }
  std::printf("union with a moved copy: %s in %.3f s\n", codeText(united.code).c_str(), secondsSince(start));
  Wold_MeshDestroy(copy);
  if (!united.mesh) return 1;
  report(united.mesh);
  demo.write(united.mesh, "union");
  Wold_MeshDestroy(united.mesh);
  return demo.ok() ? 0 : 1;
}

int runOnFile(const fs::path& input, fs::path folder) {
  const auto start = Clock::now();
  void* mesh = Wold_ReadMesh(input.string().c_str());
  if (!mesh) {
    std::fprintf(stderr, "cannot read %s\n", input.string().c_str());
    return 1;
  }
  std::printf("read %s in %.3f s\n", input.string().c_str(), secondsSince(start));
  // Beside the input; the writer needs the current folder spelled out.
  if (folder.empty()) folder = input.parent_path().empty() ? fs::path(".") : input.parent_path();
  if (!makeFolder(folder)) {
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
  if (!makeFolder(folder)) {
    Wold_MeshDestroy(mesh);
    return 1;
  }
  Demo demo(mesh, folder, "sphere");
  if (!demo.write(mesh, "input")) return 1;
  return runMainJob(demo);
}

// ---- Command line -----------------------------------------------------------

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--out FOLDER] [--embedded] [SCAN.obj LABELS.txt]\n"
               "       %s --generic [mesh file [output folder]]\n",
               self, self);
  return 2;
}

// The real lower arch when the data folder is there, else the embedded copy.
std::pair<fs::path, fs::path> defaultScan(bool embeddedOnly) {
  const fs::path data = (fs::path(TESSEL_DEMO_DATA_DIR) / "dental").lexically_normal();
  std::error_code ec;
  if (!embeddedOnly && fs::exists(data / "case0_lower_scan.obj", ec) && fs::exists(data / "case0_lower_labels.txt", ec))
    return {data / "case0_lower_scan.obj", data / "case0_lower_labels.txt"};
  const fs::path embedded(TESSEL_DEMO_EMBEDDED_DIR);
  return {embedded / "case0_lower_scan_small.obj", embedded / "case0_lower_scan_small_labels.txt"};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Lines in order with the log lines on the standard error, also in a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Wold_SetInterceptLogCallback(&printLog);
  int status;
  if (!args.empty() && args[0] == "--generic") {
    if (args.size() > 3) return usage(argv[0]);
    const fs::path folder = args.size() == 3 ? fs::path(args[2]) : fs::path();
    status = args.size() == 1 ? runOnGenerated(folder) : runOnFile(args[1], folder);
  } else {
    fs::path folder;
    bool embedded = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--out" && i + 1 < args.size())
        folder = args[++i];
      else if (args[i] == "--embedded")
        embedded = true;
      else if (args[i].rfind("--", 0) == 0)
        return usage(argv[0]);
      else
        files.push_back(args[i]);
    }
    if (files.size() != 0 && files.size() != 2) return usage(argv[0]);
    const auto [scan, labels] = files.empty() ? defaultScan(embedded) : std::pair<fs::path, fs::path>(files[0], files[1]);
    status = runDental(scan, labels, folder);
  }
  Wold_SetInterceptLogCallback(nullptr);
  return status;
}
