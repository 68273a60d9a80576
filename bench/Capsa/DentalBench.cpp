// The watertight model of a whole labelled arch scan, the block-out and the
// wax-up of the arch's study model: times
// with each run's peak resident memory, and whether the result is closed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Capsa/BlockOut.h"
#include "Capsa/WaterTight.h"
#include "Capsa/WaxUp.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "support/TestData.h"

using namespace wold;

namespace {

struct Arch {
  std::shared_ptr<Tessel> scan;
  std::vector<int> faceLabels;  // a face takes the label its three corners share, else 0
};

const Arch* lowerArch() {
  static const Arch arch = [] {
    Arch a;
    const auto mesh = testdata::find("dental/case0_lower_scan.obj");
    const auto labels = testdata::find("dental/case0_lower_labels.txt");
    if (!mesh || !labels) return a;
    a.scan = std::make_shared<Tessel>(testdata::readObj(*mesh));
    std::vector<int> vertexLabels;
    std::ifstream in(*labels);
    for (int l = 0; in >> l;) vertexLabels.push_back(l);
    if (vertexLabels.size() != a.scan->RawVertexCount()) return Arch{};
    a.faceLabels.assign(a.scan->RawFaceCount(), 0);
    for (const FaceId f : a.scan->FaceIndexIter()) {
      const auto c = a.scan->GetFaceVerts(f);
      const int l = vertexLabels[size_t(c[0].id)];
      if (vertexLabels[size_t(c[1].id)] == l && vertexLabels[size_t(c[2].id)] == l) a.faceLabels[size_t(f.id)] = l;
    }
    return a;
  }();
  return arch.scan ? &arch : nullptr;
}

// The peak resident set since the last reset, in MB; the reset makes each
// benchmark's figure its own.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void report(benchmark::State& state, Tessel* result) {
  state.counters["peakMB"] = peakMemoryMB();
  state.counters["closed"] = result && result->IsClosed();
  state.counters["faces"] = result ? double(result->ValidFaceCount()) : 0;
}

void watertight(benchmark::State& state) {
  const Arch* arch = lowerArch();
  if (!arch) return state.SkipWithError("dental/case0_lower_scan.obj or its labels not found");
  std::shared_ptr<Tessel> result;
  resetPeakMemory();
  for (auto _ : state) {
    std::vector<int> out;
    result = capsa::CreateWaterTightDentalModel(*arch->scan, arch->faceLabels, out, {});
  }
  report(state, result.get());
}

// The closed one-piece study model of the same arch.
const Tessel* lowerModel() {
  static const std::shared_ptr<Tessel> model = [] {
    const auto path = testdata::find("dental/case0_lower_model.obj");
    return path ? std::make_shared<Tessel>(testdata::readObj(*path)) : nullptr;
  }();
  return model.get();
}

void blockOut(benchmark::State& state) {
  const Tessel* model = lowerModel();
  if (!model) return state.SkipWithError("dental/case0_lower_model.obj not found");
  std::shared_ptr<Tessel> result;
  resetPeakMemory();
  for (auto _ : state) result = capsa::BlockOutDentalMesh(*model, {}, {}, 0.5, 0.2, {});
  report(state, result.get());
}

// Out and back by 0.5 at voxel size 0.2: the largest distance of the result
// from the model should stay below one voxel.
void waxUp(benchmark::State& state) {
  const Tessel* model = lowerModel();
  if (!model) return state.SkipWithError("dental/case0_lower_model.obj not found");
  std::shared_ptr<Tessel> result;
  resetPeakMemory();
  for (auto _ : state) result = capsa::AutoWaxUpModel(*model, 0.5, 0.2, {});
  report(state, result.get());
  if (!result) return;
  const WoldAABBTree tree(*model, false);
  double worst = 0;
  for (const VertId v : result->VertexIndicesIter()) {
    double d2 = 1e18;
    tree.FindNearestTriangleWithDistSqr(result->GetVertex(v), d2);
    worst = std::max(worst, d2);
  }
  state.counters["farthest"] = std::sqrt(worst);
}

}  // namespace

int main(int argc, char** argv) {
  WoldLogger::SetLogging(false);
  lowerArch();
  lowerModel();
  benchmark::RegisterBenchmark("WaterTight/LowerArch/Tessel", watertight)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  benchmark::RegisterBenchmark("BlockOut/LowerModel/Tessel", blockOut)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  benchmark::RegisterBenchmark("WaxUp/LowerModel/Tessel", waxUp)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
