// Stroke steps of the sculpting brush on a real arch (the crowns, and the
// one-piece study model): every iteration is one step of a stroke that sweeps
// back and forth over a cusp, so the patch is remeshed and smoothed each
// time. The quality figures are the share of steps that hit and whether the
// arch is still a closed manifold at the end. The hit search after an edit
// is timed beside a search through the rebuilt tree, with the distance
// between the two hits. Generated spheres stand in when
// the data folder is absent.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/smooth/MeshBrushing.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"
#include "support/SurfaceChecks.h"

namespace {

using wold::Tessel;
using wold::Vector3d;
using wold::VertId;

const Tessel& readOr(const char* relative, int rings, int segments) {
  static std::vector<std::unique_ptr<Tessel>> kept;
  const generated::FlatMesh in = [&] {
    if (const auto path = testdata::find(relative)) return testdata::readObjArrays(*path);
    return generated::sphere(rings, segments, 10.0);
  }();
  kept.push_back(std::make_unique<Tessel>(in.coords, in.indices));
  return *kept.back();
}

const Tessel& crowns() {
  static const Tessel& m = readOr("dental/case0_lower.obj", 200, 220);
  return m;
}
const Tessel& model() {
  static const Tessel& m = readOr("dental/case0_lower_model.obj", 400, 400);
  return m;
}

// Straight down (the lower arch bites toward +Y) onto its highest vertex.
Vector3d strokeStart(const Tessel& mesh) {
  VertId top(0);
  for (VertId v : mesh.GetValidVerts())
    if (mesh.GetVertex(v).y > mesh.GetVertex(top).y) top = v;
  return mesh.GetVertex(top) + Vector3d(0, 10, 0);
}

const Vector3d kDown(0, -1, 0);

void brushStep(benchmark::State& state, const Tessel& input) {
  auto mesh = std::make_shared<Tessel>(input);
  const Vector3d start = strokeStart(*mesh);
  wold::MeshBrushing brush(mesh);
  brush.SetMode(wold::MeshBrushing::Raise);
  brush.SetRadius(1.0);
  brush.SetPower(0.3);
  brush.StartBrushing();
  int64_t steps = 0, hits = 0;
  for (auto _ : state) {
    // 0.05 mm a step, 20 steps out and 20 back.
    const int k = int(steps % 40), along = k < 20 ? k : 40 - k;
    brush.SetRay(start + Vector3d(0.05 * along, 0, 0), kDown);
    hits += brush.Update({})->code == 0;
    ++steps;
  }
  brush.StopBrushing();
  state.counters["faces"] = double(mesh->GetValidFaces().count());
  state.counters["hitShare"] = steps ? double(hits) / double(steps) : 0;
  state.counters["closedManifold"] = surfacecheck::openOrNonManifoldComponents(*mesh) == 0 ? 1 : 0;
}


// The nearest hit through the mesh's tree, rebuilt first.
bool rebuiltTreeHit(const Tessel& mesh, const wold::Ray3d& ray, wold::RaycastHitInfo3d& out) {
  return mesh.GetAABBTree(true).RaycastHit(ray, out);
}

// Each search follows an edit of one vertex, as a stroke step leaves it.
template <class Search>
void hitAfterEdit(benchmark::State& state, const Search& search) {
  Tessel mesh = model();
  const wold::Ray3d ray(strokeStart(mesh), kDown);
  const VertId moved(0);
  const Vector3d home = mesh.GetVertex(moved);
  wold::RaycastHitInfo3d hit;
  int64_t flip = 0;
  for (auto _ : state) {
    mesh.SetVertex(moved, home + Vector3d(0, 1e-3 * double(++flip % 2), 0));
    benchmark::DoNotOptimize(search(mesh, ray, hit));
  }
  wold::RaycastHitInfo3d reference;
  rebuiltTreeHit(mesh, ray, reference);
  state.counters["hitOffset"] = distance(hit.hitPoint, reference.hitPoint);
}

}  // namespace

int main(int argc, char** argv) {
  // Steps run for a fixed count: the stroke edits the mesh, so every run of
  // the same count meets the same surfaces.
  benchmark::RegisterBenchmark("BrushStep/Crowns", [](benchmark::State& s) { brushStep(s, crowns()); })
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
  benchmark::RegisterBenchmark("BrushStep/Model", [](benchmark::State& s) { brushStep(s, model()); })
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
  benchmark::RegisterBenchmark("HitAfterEdit/Tessel", [](benchmark::State& s) { hitAfterEdit(s, wold::computeHitInfo); })
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("HitAfterEdit/RebuiltTree", [](benchmark::State& s) { hitAfterEdit(s, rebuiltTreeHit); })
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
