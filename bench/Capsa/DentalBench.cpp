// The watertight model of each whole labelled arch scan; the block-out
// (0.2 at voxel 0.1), the wax-up (0.3 at 0.1) and the hollowing (walls 1.5
// and 2.0) of both study models: times with each run's peak resident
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
#include "Capsa/Hollowing.h"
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
// The meshes read so far stay held: the rise over the resident set at the
// reset is the run's own share, and a run of one case per process
// (--benchmark_filter) gives a peak that holds only its own input.
double statusMB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
double residentAtReset = 0;
void resetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
  residentAtReset = statusMB("VmRSS:");
}
double peakMemoryMB() { return statusMB("VmHWM:"); }

void report(benchmark::State& state, Tessel* result) {
  state.counters["peakMB"] = peakMemoryMB();
  state.counters["riseMB"] = peakMemoryMB() - residentAtReset;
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

// The closed one-piece study models of the same arches.
const Tessel* studyModel(const char* name) {
  static std::map<std::string, std::shared_ptr<Tessel>> models;
  auto [it, fresh] = models.try_emplace(name);
  if (fresh) {
    const auto path = testdata::find(std::string("dental/") + name);
    if (path) it->second = std::make_shared<Tessel>(testdata::readObj(*path));
  }
  return it->second.get();
}
const Tessel* lowerModel() { return studyModel("case0_lower_model.obj"); }
const Tessel* upperModel() { return studyModel("case0_upper_model.obj"); }

// The largest distance of the result's vertices from the model.
double farthest(const Tessel& model, const Tessel& result) {
  const WoldAABBTree tree(model, false);
  double worst = 0;
  for (const VertId v : result.VertexIndicesIter()) {
    double d2 = 1e18;
    tree.FindNearestTriangleWithDistSqr(result.GetVertex(v), d2);
    worst = std::max(worst, d2);
  }
  return std::sqrt(worst);
}

void blockOut(benchmark::State& state, const Tessel* (*modelOf)(), double thickness, double voxel) {
  const Tessel* model = modelOf();
  if (!model) return state.SkipWithError("the study model not found");
  std::shared_ptr<Tessel> result;
  resetPeakMemory();
  for (auto _ : state) result = capsa::BlockOutDentalMesh(*model, {}, {}, thickness, voxel, {});
  report(state, result.get());
  if (result) state.counters["farthest"] = farthest(*model, *result);
}

// Out and back: the largest distance of the result from the model should
// stay below about one voxel.
void waxUp(benchmark::State& state, const Tessel* (*modelOf)(), double offset, double voxel) {
  const Tessel* model = modelOf();
  if (!model) return state.SkipWithError("the study model not found");
  std::shared_ptr<Tessel> result;
  resetPeakMemory();
  for (auto _ : state) result = capsa::AutoWaxUpModel(*model, offset, voxel, {});
  report(state, result.get());
  if (result) state.counters["farthest"] = farthest(*model, *result);
}

void hollow(benchmark::State& state, const Tessel* (*modelOf)(), double thickness) {
  const Tessel* model = modelOf();
  if (!model) return state.SkipWithError("the study model not found");
  std::shared_ptr<Tessel> result;
  resetPeakMemory();
  for (auto _ : state) result = capsa::HollowTeethModelBase(*model, thickness, {});
  report(state, result.get());
}

}  // namespace

int main(int argc, char** argv) {
  WoldLogger::SetLogging(false);
  // Each mesh is read when a case first needs it, before its timer and its
  // memory reset: a run of one case holds only its own input.
  benchmark::RegisterBenchmark("WaterTight/UpperArch/Tessel", watertight, upperArch)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  benchmark::RegisterBenchmark("WaterTight/LowerArch/Tessel", watertight, lowerArch)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  for (const auto& [name, model] : {std::pair{"Lower", &lowerModel}, std::pair{"Upper", &upperModel}}) {
    const std::string at = std::string("Model/") + name + "/Tessel";
    benchmark::RegisterBenchmark(("BlockOut/0.2_0.1/" + at).c_str(), blockOut, model, 0.2, 0.1)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
    benchmark::RegisterBenchmark(("WaxUp/0.3_0.1/" + at).c_str(), waxUp, model, 0.3, 0.1)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
    benchmark::RegisterBenchmark(("Hollow/1.5/" + at).c_str(), hollow, model, 1.5)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
    benchmark::RegisterBenchmark(("Hollow/2.0/" + at).c_str(), hollow, model, 2.0)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
