// The shell of a scan-style dental arch (open below) at gap 0.2 mm and
// thickness 1 mm: ours (two one-sided volume offsets, stitched) beside a level
// set pipeline, when present: an unsigned distance field, two level-set
// offsets of it, their difference and the mesher. The peer's shell wraps both
// sides of the open arch; ours lies on its outer side only.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <tbb/global_control.h>

#ifdef TESSEL_BENCH_HAVE_OPENVDB
#include <openvdb/openvdb.h>
#include <openvdb/tools/ChangeBackground.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>

#include "VdbMesh.h"
#endif

#include "RatioReporter.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/volume/MeshShellGenerator.h"
#include "support/DataFiles.h"
#include "support/SurfaceChecks.h"

namespace {

constexpr double kGap = 0.2, kThickness = 1.0;

const std::shared_ptr<wold::Tessel>& arch() {
  static const std::shared_ptr<wold::Tessel> mesh = []() -> std::shared_ptr<wold::Tessel> {
    // TESSEL_BENCH_SHELL_ARCH=lower shells the lower scan instead.
    const char* which = std::getenv("TESSEL_BENCH_SHELL_ARCH");
    const bool lower = which != nullptr && std::string_view(which) == "lower";
    const auto path = testdata::find(lower ? "dental/case0_lower_scan.obj" : "dental/case0_upper_scan.obj");
    if (!path) return nullptr;
    const generated::FlatMesh flat = testdata::readObjArrays(*path);
    return std::make_shared<wold::Tessel>(flat.coords, flat.indices);
  }();
  return mesh;
}

// Of the points whose nearest arch point is off its rim: the largest distance
// from the nearer of the two surfaces (gap and gap + thickness) and the share
// of points within 0.14 mm of one, over every 5th point (maxErr_mm,
// within0.14) and over all (maxErrAll_mm, withinAll0.14). Every 5th depends
// on the order the vertices come in: its five offsets alone spread the share
// by about 0.1 %, so the second pair is the one that compares two shells.
template <class Points>
void quality(benchmark::State& state, const Points& points) {
  const wold::Tessel& mesh = *arch();
  const auto& tree = mesh.GetAlgAABBTree(true);
  std::vector<double> error(points.size(), -1.0);
  wold::Parallel::For(size_t(0), points.size(), wold::Parallel::CallSimplyMaker{}, [&](size_t i) {
    const wold::Vector3d p(points[i][0], points[i][1], points[i][2]);
    const auto proj = wold::alg::findProjectionOnMesh(p, mesh, tree);
    if (!proj.valid() || proj.facePoint.isBoundary(mesh)) return;
    const double d = std::sqrt(proj.distSq);
    error[i] = std::min(std::abs(d - kGap), std::abs(d - kGap - kThickness));
  });
  for (const size_t step : {size_t(5), size_t(1)}) {
    double worst = 0;
    size_t near = 0, counted = 0;
    for (size_t i = 0; i < error.size(); i += step) {
      if (error[i] < 0) continue;
      worst = std::max(worst, error[i]);
      near += error[i] <= 0.14;
      ++counted;
    }
    const double share = counted ? double(near) / double(counted) : 0.0;
    state.counters[step == 5 ? "maxErr_mm" : "maxErrAll_mm"] = worst;
    state.counters[step == 5 ? "within0.14" : "withinAll0.14"] = share;
  }
}

void shellTessel(benchmark::State& state) {
  if (!arch()) return state.SkipWithError("dental/case0_upper_scan.obj not found");
  std::shared_ptr<wold::Tessel> shell;
  int code = -1;
  for (auto _ : state) {
    wold::MeshShellGenerator gen(arch());
    gen.SetGap(kGap);
    gen.SetThickness(kThickness);
    gen.TimerSet(std::getenv("TESSEL_BENCH_STAGES") != nullptr);
    code = gen.Update({})->code;
    shell = gen.GetShell();
    benchmark::DoNotOptimize(shell);
  }
  if (code != 0 || !shell) return state.SkipWithError("shell failed");
  std::vector<std::array<double, 3>> pts;
  for (const wold::VertId v : shell->GetValidVerts()) {
    const auto p = shell->GetVertexUnsafe(v);
    pts.push_back({p.x, p.y, p.z});
  }
  state.counters["faces"] = double(shell->ValidFaceCount());
  state.counters["openParts"] = surfacecheck::openOrNonManifoldComponents(*shell);
  quality(state, pts);
}

#ifdef TESSEL_BENCH_HAVE_OPENVDB
// The two level-set offsets of the unsigned field (d - inner and d - outer)
// and their difference, max(d - outer, inner - d), in one pass over the band:
// a copy of the grid would pull in the peer's file I/O.
void shellLevelSet(openvdb::FloatGrid& udf, float inner, float outer) {
  for (auto it = udf.tree().beginValueOn(); it; ++it) it.setValue(std::max(*it - outer, inner - *it));
  openvdb::tools::changeBackground(udf.tree(), udf.background() - outer);
  udf.setGridClass(openvdb::GRID_LEVEL_SET);
}

void shellOpenVdb(benchmark::State& state) {
  if (!arch()) return state.SkipWithError("dental/case0_upper_scan.obj not found");
  openvdb::initialize();
  const bench::VdbMesh in = bench::toVdbMesh(*arch());
  bench::VdbMesh out;
  // Our finer voxel size (0.7 of the gap) over the whole band.
  const double voxel = 0.7 * kGap;
  for (auto _ : state) {
    const auto xform = openvdb::math::Transform::createLinearTransform(voxel);
    const float band = float((kGap + kThickness) / voxel + 3);
    auto udf = openvdb::tools::meshToUnsignedDistanceField<openvdb::FloatGrid>(*xform, in.points, in.triangles, in.quads, band);
    shellLevelSet(*udf, float(kGap), float(kGap + kThickness));
    openvdb::tools::volumeToMesh(*udf, out.points, out.triangles, out.quads, 0.0, 0.0);
    benchmark::DoNotOptimize(out.points.data());
  }
  state.counters["faces"] = double(out.triangles.size() + 2 * out.quads.size());
  quality(state, out.points);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // TESSEL_BENCH_THREADS=n runs both sides on n threads: on a busy machine
  // one thread compares the work rather than the scheduler's luck.
  // TESSEL_BENCH_STAGES logs the time of each stage of our shell.
  std::unique_ptr<tbb::global_control> threads;
  if (const char* n = std::getenv("TESSEL_BENCH_THREADS"))
    threads = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    size_t(std::max(1, std::atoi(n))));
  benchmark::RegisterBenchmark("ArchShell0.2x1/Tessel", shellTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef TESSEL_BENCH_HAVE_OPENVDB
  benchmark::RegisterBenchmark("ArchShell0.2x1/OpenVDB", shellOpenVdb)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
