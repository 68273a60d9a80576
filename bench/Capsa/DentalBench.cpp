// The watertight model of each whole labelled arch scan, the block-out and
// the wax-up of the lower study model: times with each run's peak resident
// memory, and whether the result is closed; for the watertight model also
// the teeth it keeps (nine in ten of a tooth's labelled scan vertices within
// 0.05 of the result) and its self-crossing face pairs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Capsa/BlockOut.h"
#include "Capsa/WaterTight.h"
#include "Capsa/WaxUp.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "support/TestData.h"

using namespace wold;

namespace {

struct Arch {
  std::shared_ptr<Tessel> scan;
  std::vector<int> faceLabels;  // a face takes the label its three corners share, else 0
  std::map<int, std::vector<VertId>> toothVertices;  // the corners of each tooth's faces
};

Arch loadArch(const std::string& scanFile, const std::string& labelFile) {
  Arch a;
  const auto mesh = testdata::find(scanFile);
  const auto labels = testdata::find(labelFile);
  if (!mesh || !labels) return a;
  a.scan = std::make_shared<Tessel>(testdata::readObj(*mesh));
  const std::vector<int> vertexLabels = testdata::readLabels(*labels);
  if (vertexLabels.size() != a.scan->RawVertexCount()) return Arch{};
  a.faceLabels.assign(a.scan->RawFaceCount(), 0);
  VertBitSet seen(a.scan->RawVertexCount());
  for (const FaceId f : a.scan->FaceIndexIter()) {
    const auto c = a.scan->GetFaceVerts(f);
    const int l = vertexLabels[size_t(c[0].id)];
    if (l == 0 || vertexLabels[size_t(c[1].id)] != l || vertexLabels[size_t(c[2].id)] != l) continue;
    a.faceLabels[size_t(f.id)] = l;
    for (const VertId v : c)
      if (!seen.test(v)) seen.set(v), a.toothVertices[l].push_back(v);
  }
  return a;
}

const Arch* lowerArch() {
  static const Arch arch = loadArch("dental/case0_lower_scan.obj", "dental/case0_lower_labels.txt");
  return arch.scan ? &arch : nullptr;
}

const Arch* upperArch() {
  static const Arch arch = loadArch("dental/case0_upper_scan.obj", "dental/case0_upper_labels.txt");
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

void watertight(benchmark::State& state, const Arch* (*archOf)()) {
  const Arch* arch = archOf();
  if (!arch) return state.SkipWithError("the arch scan or its labels not found");
  std::shared_ptr<Tessel> result;
  resetPeakMemory();
  for (auto _ : state) {
    std::vector<int> out;
    result = capsa::CreateWaterTightDentalModel(*arch->scan, arch->faceLabels, out, {});
  }
  report(state, result.get());
  state.counters["teeth"] = double(arch->toothVertices.size());
  if (!result) return;
  const WoldAABBTree& tree = result->GetAABBTree(true);
  int kept = 0;
  for (const auto& [label, vertices] : arch->toothVertices) {
    size_t near = 0;
    for (const VertId v : vertices)
      near += distance(arch->scan->GetVertex(v), tree.Project(arch->scan->GetVertex(v))) <= 0.05;
    kept += double(near) >= 0.9 * double(vertices.size());
  }
  state.counters["teethKept"] = kept;
  const auto pairs = alg::findSelfCollidingTrianglePairs(RegionMesh<FaceTag>(*result));
  state.counters["crossingPairs"] = pairs ? double(pairs->size()) : -1;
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
  upperArch();
  lowerArch();
  lowerModel();
  benchmark::RegisterBenchmark("WaterTight/UpperArch/Tessel", watertight, upperArch)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  benchmark::RegisterBenchmark("WaterTight/LowerArch/Tessel", watertight, lowerArch)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  benchmark::RegisterBenchmark("BlockOut/LowerModel/Tessel", blockOut)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  benchmark::RegisterBenchmark("WaxUp/LowerModel/Tessel", waxUp)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
