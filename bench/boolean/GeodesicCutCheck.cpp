// The geodesic-path cut of whole study models along their arch's trimline
// (found on the scan with its labels, outer and inner offsets 1.5 mm), through
// every k-th point for several k: whether both parts come back, whether the
// triangulation logged an error, the parts' open borders and face counts, and
// whether the two parts add up to the model's face area; then the same line
// carried onto the model by rays, as the based model does, for either
// direction. Arguments give the steps k (default 2, 3, 4, 8, 13); with
// BOOLEAN_CHECK_LOG set the log goes to the error stream. Exits non-zero when
// any row fails.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Capsa/CurveTransfer.h"
#include "Capsa/Trimline.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshGeodesicPath.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/DataFiles.h"

namespace {

using namespace wold;

std::mutex logMutex;
int triangulationErrors = 0;
int cutErrors = 0;

Tessel load(const std::string& file) {
  const auto path = testdata::find(file);
  if (!path) return {};
  const generated::FlatMesh flat = testdata::readObjArrays(*path);
  return Tessel(flat.coords, flat.indices);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> steps;
  for (int i = 1; i < argc; ++i)
    if (const int k = std::atoi(argv[i]); k > 0) steps.push_back(size_t(k));
  if (steps.empty()) steps = {2, 3, 4, 8, 13};
  const bool echo = std::getenv("BOOLEAN_CHECK_LOG") != nullptr;
  WoldLogger::SetInterceptor([echo](int, const std::string& text) {
    const std::lock_guard<std::mutex> lock(logMutex);
    if (echo) std::fprintf(stderr, "%s\n", text.c_str());
    if (text.rfind("CDT error", 0) == 0) ++triangulationErrors;
    if (text.rfind("Geodesic path cutting mesh failed", 0) == 0) ++cutErrors;
  });
  bool allGood = true;
  std::printf("%-6s %-3s %-7s %-5s %-7s %-9s %-9s %-10s %8s\n", "arch", "k", "parts", "CDT", "failed", "borders",
              "faces", "area gap", "time s");
  for (const char* arch : {"upper", "lower"}) {
    const std::string base = std::string("dental/case0_") + arch;
    const Tessel scan = load(base + "_scan.obj");
    const Tessel model = load(base + "_model.obj");
    const auto labelPath = testdata::find(base + "_labels.txt");
    if (scan.ValidFaceCount() == 0 || model.ValidFaceCount() == 0 || !labelPath) {
      std::printf("%-6s skipped: data not found\n", arch);
      continue;
    }
    capsa::TrimlineSettings settings;
    settings.outerOffset = 1.5;
    settings.innerOffset = 1.5;
    const std::vector<Vector3d> line = capsa::findTrimline(scan, testdata::readLabels(*labelPath), settings);
    if (line.empty()) {
      std::printf("%-6s no trimline\n", arch);
      allGood = false;
      continue;
    }
    const double area = MeshUtils::ComputeMeshSurfaceArea(model);
    for (const size_t k : steps) {
      std::vector<Vector3d> curve;
      for (size_t i = 0; i < line.size(); i += k) curve.push_back(line[i]);
      triangulationErrors = cutErrors = 0;
      const auto start = std::chrono::steady_clock::now();
      MeshGeodesicPath path(model);
      path.SetPoints(curve);
      path.SetLoop(true);
      path.SetPathFindMethod(2);
      path.SetReduceIter(20);
      path.Update({});
      const std::shared_ptr<Tessel> inside = path.GetInsideCuttingMesh(false);
      const std::shared_ptr<Tessel> outside = path.GetOutsideCuttingMesh(false);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const bool parts = inside && outside;
      size_t borders[2] = {0, 0};
      int faces[2] = {0, 0};
      double gap = NAN;
      if (parts) {
        borders[0] = findBounaryLoops(*inside, false).size();
        borders[1] = findBounaryLoops(*outside, false).size();
        faces[0] = int(inside->ValidFaceCount());
        faces[1] = int(outside->ValidFaceCount());
        gap = std::abs(MeshUtils::ComputeMeshSurfaceArea(*inside) + MeshUtils::ComputeMeshSurfaceArea(*outside) - area) /
              area;
      }
      const bool good = parts && triangulationErrors == 0 && cutErrors == 0 && borders[0] == 1 && borders[1] == 1 &&
                        gap <= 1e-9;
      allGood = allGood && good;
      std::printf("%-6s %-3zu %-7s %-5d %-7d %zu/%-7zu %d/%-7d %-10.2g %8.2f %s\n", arch, k, parts ? "both" : "missing",
                  triangulationErrors, cutErrors, borders[0], borders[1], faces[0], faces[1], gap, seconds,
                  good ? "ok" : "FAILS");
      std::fflush(stdout);
      // The same line carried onto the model by rays, as the based model
      // does, for either direction.
      for (const double sign : {1.0, -1.0}) {
        triangulationErrors = cutErrors = 0;
        const Vector3d d(0, sign, 0);
        const auto t0 = std::chrono::steady_clock::now();
        const std::shared_ptr<Tessel> part = capsa::cutStudyModel(model, curve, &d);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const size_t b = part ? findBounaryLoops(*part, false).size() : 0;
        const bool ok = part && triangulationErrors == 0 && cutErrors == 0 && b == 1;
        allGood = allGood && ok;
        std::printf("%-6s %-3zu %-7s %-5d %-7d %-9zu %-9d %-10s %8.2f %s\n", arch, k, sign > 0 ? "carried+" : "carried-",
                    triangulationErrors, cutErrors, b, part ? int(part->ValidFaceCount()) : 0, "", s, ok ? "ok" : "FAILS");
        std::fflush(stdout);
      }
    }
  }
  return allGood ? 0 : 1;
}
