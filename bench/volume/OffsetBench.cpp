// The 0.5 mm offset of a dental arch: ours (banded distance volume and
// marching cubes) beside an unsigned level set and its mesher, when present.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#ifdef TESSEL_BENCH_HAVE_OPENVDB
#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>

#include "VdbMesh.h"
#endif

#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/volume/OffsetMesh.h"
#include "support/DataFiles.h"

namespace {

constexpr float kOffset = 0.5f;

const wold::Tessel* arch() {
  static const wold::Tessel* mesh = [] () -> const wold::Tessel* {
    const auto path = testdata::find("dental/case0_lower.obj");
    if (!path) return nullptr;
    const generated::FlatMesh flat = testdata::readObjArrays(*path);
    return new wold::Tessel(flat.coords, flat.indices);
  }();
  return mesh;
}

// Largest deviation of the distance to the arch from the offset, over every
// 7th point.
template <class Points>
double worstError(const Points& points) {
  const wold::Tessel& mesh = *arch();
  const auto& tree = mesh.GetAlgAABBTree(true);
  double worst = 0;
  for (size_t i = 0; i < points.size(); i += 7) {
    const wold::Vector3d p(points[i][0], points[i][1], points[i][2]);
    worst = std::max(worst, std::abs(std::sqrt(wold::alg::findProjectionOnMesh(p, mesh, tree).distSq) - kOffset));
  }
  return worst;
}

void offsetTessel(benchmark::State& state, float voxel) {
  if (!arch()) return state.SkipWithError("dental/case0_lower.obj not found");
  std::shared_ptr<wold::Tessel> out;
  for (auto _ : state) {
    out = wold::volume::offsetMesh(*arch(), kOffset, voxel);
    benchmark::DoNotOptimize(out);
  }
  if (!out) return state.SkipWithError("offset failed");
  std::vector<std::array<double, 3>> pts;
  for (wold::VertId v(0); v.id < int(out->RawVertexCount()); ++v) {
    const auto p = out->GetVertex(v);
    pts.push_back({p.x, p.y, p.z});
  }
  state.counters["faces"] = double(out->ValidFaceCount());
  state.counters["maxErr_mm"] = worstError(pts);
}

#ifdef TESSEL_BENCH_HAVE_OPENVDB
void offsetOpenVdb(benchmark::State& state, float voxel) {
  if (!arch()) return state.SkipWithError("dental/case0_lower.obj not found");
  openvdb::initialize();
  const bench::VdbMesh in = bench::toVdbMesh(*arch());
  bench::VdbMesh out;
  for (auto _ : state) {
    const auto xform = openvdb::math::Transform::createLinearTransform(double(voxel));
    // The band reaches one voxel past the offset, as ours does.
    const float band = kOffset / voxel + 2;
    auto grid = openvdb::tools::meshToUnsignedDistanceField<openvdb::FloatGrid>(*xform, in.points, in.triangles, in.quads, band);
    openvdb::tools::volumeToMesh(*grid, out.points, out.triangles, out.quads, double(kOffset), 0.0);
    benchmark::DoNotOptimize(out.points.data());
  }
  state.counters["faces"] = double(out.triangles.size() + 2 * out.quads.size());
  state.counters["maxErr_mm"] = worstError(out.points);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  for (const float voxel : {0.1f, 0.2f}) {
    const std::string name = "Offset0.5/voxel" + std::string(voxel < 0.15f ? "0.1" : "0.2");
    benchmark::RegisterBenchmark((name + "/Tessel").c_str(), offsetTessel, voxel)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef TESSEL_BENCH_HAVE_OPENVDB
    benchmark::RegisterBenchmark((name + "/OpenVDB").c_str(), offsetOpenVdb, voxel)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
