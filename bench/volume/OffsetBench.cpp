// Volume offsets of dental meshes: ours (banded distance volume and marching
// cubes) beside an unsigned level set and its mesher, when present. Every
// line prints the faces, whether the result is closed and manifold, the
// triangles the mesh build rejected, and the largest and mean deviation of
// the vertices' distance to the input from the offset.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#ifdef TESSEL_BENCH_HAVE_OPENVDB
#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>

#include "VdbMesh.h"
#endif

#include "RatioReporter.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/volume/OffsetMesh.h"
#include "support/DataFiles.h"

namespace {

// Returns null when the file is not found. The meshes are kept until the process ends, so a
// returned pointer stays valid across benchmarks.
const wold::Tessel* load(const std::string& name) {
  static std::map<std::string, const wold::Tessel*> cache;
  // The null entry goes in before the lookup, so a missing file is remembered too and is searched
  // for only once.
  auto [it, added] = cache.emplace(name, nullptr);
  if (added) {
    if (const auto path = testdata::find("dental/" + name)) {
      const generated::FlatMesh flat = testdata::readObjArrays(*path);
      it->second = new wold::Tessel(flat.coords, flat.indices);
    }
  }
  return it->second;
}

struct Case {
  std::string file;
  float offset, voxel;
};

// Max and mean |distance to the input - offset| over every point.
template <class Points>
std::array<double, 2> distanceError(const wold::Tessel& mesh, const Points& points, float offset) {
  const auto& tree = mesh.GetAlgAABBTree(true);
  std::vector<double> err(points.size());
  // Each index writes only its own slot of err, so the parallel loop needs no lock. The maximum
  // and the sum are taken serially afterwards, which keeps the mean independent of thread
  // scheduling.
  wold::Parallel::For(size_t(0), points.size(), wold::Parallel::CallSimplyMaker{}, [&](size_t i) {
    const wold::Vector3d p(points[i][0], points[i][1], points[i][2]);
    // The projection gives a squared, unsigned distance: 0.36 at offset 0.5 is a distance of 0.6
    // and an error of 0.1. A point on either side of the input is judged alike.
    err[i] = std::abs(std::sqrt(wold::alg::findProjectionOnMesh(p, mesh, tree).distSq) - offset);
  });
  double worst = 0, sum = 0;
  for (double e : err) {
    worst = std::max(worst, e);
    sum += e;
  }
  return {worst, err.empty() ? 0 : sum / double(err.size())};
}

// Every edge with exactly two faces, run in opposite directions.
template <class Tris>
std::array<size_t, 2> openAndOverfullEdges(const Tris& tris) {
  // Counts how often each directed edge is run. In a closed, consistently wound mesh each edge
  // appears once as (a, b) and once as (b, a).
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (const auto& t : tris)
    for (int i = 0; i < 3; ++i) ++directed[{uint32_t(t[i]), uint32_t(t[(i + 1) % 3])}];
  // Both numbers count directed edges. A lone triangle has three edges without a reverse, so open
  // is 3. Two triangles running a shared edge the same way make it overfull once, and an edge run
  // twice one way and once the other is counted from both directions.
  size_t open = 0, overfull = 0;
  for (const auto& [e, n] : directed) {
    const auto back = directed.find({e.second, e.first});
    const int m = back == directed.end() ? 0 : back->second;
    if (n > 1 || m > 1) ++overfull;
    else if (m == 0) ++open;
  }
  return {open, overfull};
}

// The timed loop holds only the offset and the building of its region argument. Loading comes
// before it, and the checks after it use the result of the last iteration.
void offsetTessel(benchmark::State& state, Case c) {
  const wold::Tessel* mesh = load(c.file);
  if (!mesh) return state.SkipWithError(("dental/" + c.file + " not found").c_str());
  tl::expected<wold::TesselSimple, std::string> out;
  for (auto _ : state) {
    out = wold::volume::offsetRegionAsTriMesh(wold::RegionMesh<wold::FaceTag>(*mesh), c.offset, c.voxel, {});
    benchmark::DoNotOptimize(out);
  }
  if (!out) return state.SkipWithError(("offset failed: " + out.error()).c_str());
  std::vector<std::array<uint32_t, 3>> tris;
  for (const auto& t : out->triangles) tris.push_back({uint32_t(t[0].id), uint32_t(t[1].id), uint32_t(t[2].id)});
  const auto [open, overfull] = openAndOverfullEdges(tris);
  // Building a mesh from the result shows which triangles its structure refuses: those missing
  // from the valid face count are reported as lost.
  const wold::Tessel built(out->points, out->triangles);
  const auto err = distanceError(*mesh, out->points, c.offset);
  state.counters["faces"] = double(out->triangles.size());
  state.counters["lost"] = double(out->triangles.size() - built.ValidFaceCount());
  state.counters["openE"] = double(open);
  state.counters["nonmanE"] = double(overfull);
  state.counters["maxErr_mm"] = err[0];
  state.counters["meanErr_mm"] = err[1];
}

#ifdef TESSEL_BENCH_HAVE_OPENVDB
void offsetOpenVdb(benchmark::State& state, Case c) {
  const wold::Tessel* mesh = load(c.file);
  if (!mesh) return state.SkipWithError(("dental/" + c.file + " not found").c_str());
  // Has to run before any grid is created. Repeated calls are harmless, so each case can make its
  // own.
  openvdb::initialize();
  const bench::VdbMesh in = bench::toVdbMesh(*mesh);
  bench::VdbMesh out;
  for (auto _ : state) {
    const auto xform = openvdb::math::Transform::createLinearTransform(double(c.voxel));
    // The band reaches one voxel past the offset, as ours does.
    const float band = c.offset / c.voxel + 2;
    // The band is counted in voxels, while the isovalue passed to the mesher is a distance: offset
    // 0.5 at voxel 0.1 is 5 voxels before the margin is added.
    auto grid = openvdb::tools::meshToUnsignedDistanceField<openvdb::FloatGrid>(*xform, in.points, in.triangles, in.quads, band);
    // The field is unsigned, so the surface at this isovalue can lie on both sides of the input.
    // Adaptivity 0 keeps the mesher from merging flat regions into larger polygons.
    openvdb::tools::volumeToMesh(*grid, out.points, out.triangles, out.quads, double(c.offset), 0.0);
    benchmark::DoNotOptimize(out.points.data());
  }
  std::vector<std::array<uint32_t, 3>> tris;
  for (const auto& t : out.triangles) tris.push_back({t[0], t[1], t[2]});
  // Both halves of a quad use the diagonal between corners 0 and 2, one from 2 to 0 and the other
  // from 0 to 2. The split therefore adds no open or overfull edge to the count.
  for (const auto& q : out.quads) {
    tris.push_back({q[0], q[1], q[2]});
    tris.push_back({q[0], q[2], q[3]});
  }
  const auto [open, overfull] = openAndOverfullEdges(tris);
  const auto err = distanceError(*mesh, out.points, c.offset);
  // Counted after the quads are split, so the number compares with the triangle count of the other
  // benchmark.
  state.counters["faces"] = double(tris.size());
  state.counters["openE"] = double(open);
  state.counters["nonmanE"] = double(overfull);
  state.counters["maxErr_mm"] = err[0];
  state.counters["meanErr_mm"] = err[1];
}
#endif

// One decimal is enough to keep the names of the cases below apart, such as 0.1 and 0.2.
std::string fixed(float v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", double(v));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  // TESSEL_BENCH_THREADS=n runs both sides on n threads: on a busy machine
  // one thread compares the work rather than the scheduler's luck.
  std::unique_ptr<tbb::global_control> threads;
  // The limit holds only while the control object lives, so its owner is declared at the scope of
  // main. Text that is not a number reads as 0 and is raised to 1 thread.
  if (const char* n = std::getenv("TESSEL_BENCH_THREADS"))
    threads = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    size_t(std::max(1, std::atoi(n))));
  std::vector<Case> cases = {{"case0_lower.obj", 0.5f, 0.1f}, {"case0_lower.obj", 0.5f, 0.2f}};
  // Two models with three offset and voxel pairs each add six cases to the two above, eight in
  // all.
  for (const char* model : {"case0_upper_model.obj", "case0_lower_model.obj"})
    for (const auto& [offset, voxel] : {std::pair{0.5f, 0.1f}, {2.0f, 0.2f}, {2.0f, 0.1f}})
      cases.push_back({model, offset, voxel});
  for (const Case& c : cases) {
    // Dropping the last four characters removes ".obj", which gives names such as
    // case0_lower/offset0.5/voxel0.1.
    const std::string name = c.file.substr(0, c.file.size() - 4) + "/offset" + fixed(c.offset) + "/voxel" + fixed(c.voxel);
    benchmark::RegisterBenchmark((name + "/Tessel").c_str(), offsetTessel, c)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef TESSEL_BENCH_HAVE_OPENVDB
    benchmark::RegisterBenchmark((name + "/OpenVDB").c_str(), offsetOpenVdb, c)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
