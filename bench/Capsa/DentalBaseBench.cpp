// Hollowing (both arches) and the inner model on a whole study model (320k faces), the
// base generation under each scan, each with its peak resident memory
// and a quality figure: the hollow model's closedness and wall thickness
// (lowest and highest distance of the cavity to the model, away from the
// opening), the inner model's distance to the model, the based scan's
// closedness. No peer library does these; the numbers are for comparing
// later changes. One iteration each: a run takes seconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Capsa/BaseGeneration.h"
#include "Capsa/Hollowing.h"
#include "Capsa/InnerModel.h"
#include "Capsa/ModelBase.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/DataFiles.h"
#include "support/ScanRim.h"

using namespace wold;
using namespace wold::capsa;

namespace {

std::shared_ptr<Tessel> load(const char* name) {
  const auto path = testdata::find(std::string("dental/") + name);
  if (!path) return nullptr;
  const generated::FlatMesh m = testdata::readObjArrays(*path);
  return std::make_shared<Tessel>(m.coords, m.indices);
}

// Arg 0: the lower arch, 1: the upper.
const std::shared_ptr<Tessel>& model(int arch = 0) {
  static const std::shared_ptr<Tessel> m[2] = {load("case0_lower_model.obj"), load("case0_upper_model.obj")};
  return m[arch];
}

const std::shared_ptr<Tessel>& scan(int arch = 0) {
  static const std::shared_ptr<Tessel> m[2] = {load("case0_lower_scan.obj"), load("case0_upper_scan.obj")};
  return m[arch];
}

// The process's peak resident set since the last reset, in MB.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Lowest and highest distance of `result`'s vertices off the model's surface
// and more than `clear` inside the base plane.
std::pair<double, double> offDistances(const Tessel& model, const Tessel& result, const Plane3d& base, double clear) {
  const WoldAABBTree& tree = model.GetAABBTree(true);
  double lo = 0, hi = 0;
  bool any = false;
  for (VertId v : result.GetValidVerts()) {
    const Vector3d p = result.GetVertex(v);
    const double d = distance(tree.Project(p), p);
    if (d < 1e-6 || base.distance(p) > -clear) continue;
    lo = any ? std::min(lo, d) : d;
    hi = any ? std::max(hi, d) : d;
    any = true;
  }
  return {lo, hi};
}

double medianOff(const Tessel& model, const Tessel& result, const Plane3d& base, double clear) {
  const WoldAABBTree& tree = model.GetAABBTree(true);
  std::vector<double> d;
  for (VertId v : result.GetValidVerts()) {
    const Vector3d p = result.GetVertex(v);
    const double x = distance(tree.Project(p), p);
    if (x > 1e-6 && base.distance(p) < -clear) d.push_back(x);
  }
  if (d.empty()) return 0;
  std::nth_element(d.begin(), d.begin() + std::ptrdiff_t(d.size() / 2), d.end());
  return d[d.size() / 2];
}

Plane3d basePlaneOf(const Tessel& m) { return fitBasePlane(m, findModelBase(m, 100.0, 1)); }

// Args: the arch, the wall thickness in tenths. ok: a closed manifold;
// crossing: self-colliding faces; wall_median: the median distance of the
// made vertices from the model (the thickness when the walls are right).
void hollow(benchmark::State& state) {
  const std::shared_ptr<Tessel>& m = model(int(state.range(0)));
  if (!m) return state.SkipWithError("test data not found");
  const double thickness = double(state.range(1)) / 10;
  std::shared_ptr<Tessel> out;
  resetPeak();
  for (auto _ : state) out = HollowTeethModelBase(*m, thickness, {});
  state.counters["peak_MB"] = peakMB();
  state.counters["ok"] = out && closedManifoldFault(*out).empty();
  if (out) {
    const Plane3d base = basePlaneOf(*m);
    const auto [lo, hi] = offDistances(*m, *out, base, thickness + 2.5);
    state.counters["wall_min"] = lo;
    state.counters["wall_max"] = hi;
    state.counters["wall_median"] = medianOff(*m, *out, base, thickness + 2.5);
    state.counters["crossing"] = double(MeshUtils::FindSelfIntersections(*out).size());
  }
}

void innerModel(benchmark::State& state) {
  if (!model()) return state.SkipWithError("test data not found");
  std::shared_ptr<Tessel> out;
  resetPeak();
  for (auto _ : state) out = GenerateInnerDentalModel(*model(), 0.5, 2.0, 0.3, true, {});
  state.counters["peak_MB"] = peakMB();
  state.counters["ok"] = out != nullptr;
  if (out) {
    // The sheet lies 1.5 inside the model.
    const auto [lo, hi] = offDistances(*model(), *out, basePlaneOf(*model()), 3.0);
    state.counters["dist_min"] = lo;
    state.counters["dist_max"] = hi;
  }
}

// Arg: the arch. ok: code 0 with a closed manifold; crossing: self-colliding
// faces (a fan of the bottom folds on the U-shaped rim).
void baseUnderScan(benchmark::State& state) {
  const std::shared_ptr<Tessel>& s0 = scan(int(state.range(0)));
  if (!s0) return state.SkipWithError("test data not found");
  const Plane3d rim = testmesh::rimPlane(*s0);
  BaseSettings s;
  s.cutPlane = Plane3d(rim.normal, rim.d - 0.5);
  s.baseOffset = 4.0;
  s.smoothFactor = 0.5;
  s.smoothIterations = 3;
  s.smoothDistance = 1.0;
  BaseResult out;
  resetPeak();
  for (auto _ : state) out = generateBase(s0, s);
  state.counters["peak_MB"] = peakMB();
  state.counters["ok"] = out.code == BaseCode::Ok && closedManifoldFault(*out.mesh).empty();
  if (out.mesh) state.counters["crossing"] = double(MeshUtils::FindSelfIntersections(*out.mesh).size());
}

}  // namespace

int main(int argc, char** argv) {
  WoldLogger::SetLogging(false);
  benchmark::RegisterBenchmark("Hollow/arch", hollow)
      ->ArgsProduct({{0, 1}, {15, 20}})
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("InnerModel/arch", innerModel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::RegisterBenchmark("GenerateBase/scan", baseUnderScan)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
