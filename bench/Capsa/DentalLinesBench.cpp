// Dental lines on a whole labelled upper scan (221k faces): the cutting line
// at 1 mm around one crown beside CGAL's heat-method distances from the same
// vertices with the same isoline crossings, and the teeth outline and
// trimline of the whole arch (ours alone: the peer has no such operation).
//
// Quality beside each time: the line's points, their mean and largest
// straight distance to the crown's vertices (at most the surface distance, 1,
// except where the line bridges the gaps between crowns), and for the
// outline and trimline the share of points on gum and the longest step.
#include <benchmark/benchmark.h>

#include <CGAL/Heat_method_3/Surface_mesh_geodesic_distances_3.h>

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <vector>

#include "Capsa/CuttingLine.h"
#include "Capsa/TeethOutline.h"
#include "Capsa/Trimline.h"
#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "support/DataFiles.h"

namespace {

using namespace wold;
using SM = bench::SurfaceMesh;
using HeatMethod = CGAL::Heat_method_3::Surface_mesh_geodesic_distances_3<SM>;

constexpr int kTooth = 16;
constexpr double kDistance = 1.0;

struct Scan {
  Tessel mesh;
  SM sm;
  std::vector<int> labels;
  std::vector<VertId> tooth;
  bool ok = false;
};

const Scan& scan() {
  static const Scan s = [] {
    Scan out;
    const auto file = testdata::find("dental/case0_upper_scan.obj");
    const auto labels = testdata::find("dental/case0_upper_labels.txt");
    if (!file || !labels) return out;
    const generated::FlatMesh flat = testdata::readObjArrays(*file);
    out.mesh = Tessel(flat.coords, flat.indices);
    out.sm = bench::toSurfaceMesh(flat);
    std::ifstream in(*labels);
    for (int l; in >> l;) out.labels.push_back(l);
    for (size_t i = 0; i < out.labels.size(); ++i)
      if (out.labels[i] == kTooth) out.tooth.push_back(VertId(int(i)));
    out.ok = out.labels.size() == out.mesh.RawVertexCount() && !out.tooth.empty();
    return out;
  }();
  return s;
}

void straightDistances(benchmark::State& state, const std::vector<Vector3d>& points) {
  double sum = 0, worst = 0;
  for (const Vector3d& p : points) {
    double nearest = DBL_MAX;
    for (const VertId v : scan().tooth) nearest = std::min(nearest, (scan().mesh.GetVertex(v) - p).length());
    sum += nearest;
    worst = std::max(worst, nearest);
  }
  state.counters["points"] = double(points.size());
  state.counters["meanStraight"] = points.empty() ? 0 : sum / double(points.size());
  state.counters["maxStraight"] = worst;
}

void CuttingLineTessel(benchmark::State& state) {
  if (!scan().ok) return state.SkipWithError("dental/case0_upper_scan.obj not found");
  VertBitSet starts(scan().mesh.RawVertexCount());
  for (const VertId v : scan().tooth) starts.set(v);
  std::vector<CuttingLinePoint> line;
  for (auto _ : state) {
    line = capsa::findCuttingLine(scan().mesh, starts, kDistance);
    benchmark::DoNotOptimize(line.data());
  }
  std::vector<Vector3d> points;
  for (const auto& r : line) points.emplace_back(r.position.x, r.position.y, r.position.z);
  straightDistances(state, points);
}

// The same request from the peer's distances: one crossing point per edge
// whose ends lie on both sides of the distance.
void CuttingLineCGAL(benchmark::State& state) {
  if (!scan().ok) return state.SkipWithError("dental/case0_upper_scan.obj not found");
  SM sm = scan().sm;
  auto distances = sm.add_property_map<SM::Vertex_index, double>("v:dist", 0).first;
  std::vector<Vector3d> points;
  for (auto _ : state) {
    HeatMethod heat(sm);
    for (const VertId v : scan().tooth) heat.add_source(SM::Vertex_index(SM::size_type(v.id)));
    heat.estimate_geodesic_distances(distances);
    points.clear();
    for (const auto e : sm.edges()) {
      const auto a = sm.vertex(e, 0), b = sm.vertex(e, 1);
      const double da = distances[a] - kDistance, db = distances[b] - kDistance;
      if ((da < 0) == (db < 0)) continue;
      const double t = da / (da - db);
      const auto& pa = sm.point(a);
      const auto& pb = sm.point(b);
      points.emplace_back(pa.x() + t * (pb.x() - pa.x()), pa.y() + t * (pb.y() - pa.y()),
                          pa.z() + t * (pb.z() - pa.z()));
    }
    benchmark::DoNotOptimize(points.data());
  }
  straightDistances(state, points);
}

void lineQuality(benchmark::State& state, const std::vector<Vector3d>& line) {
  const WoldAABBTree& tree = scan().mesh.GetAABBTree(true);
  size_t gum = 0;
  double step = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    gum += scan().labels[size_t(tree.FindNearestVertex(line[i], DBL_MAX).id)] == 0;
    step = std::max(step, (line[(i + 1) % line.size()] - line[i]).length());
  }
  state.counters["points"] = double(line.size());
  state.counters["onGum"] = line.empty() ? 0 : double(gum) / double(line.size());
  state.counters["longestStep"] = step;
}

void TeethOutlineArchTessel(benchmark::State& state) {
  if (!scan().ok) return state.SkipWithError("dental/case0_upper_scan.obj not found");
  std::vector<Vector3d> line;
  for (auto _ : state) {
    line = capsa::extractTeethOutline(scan().mesh, scan().labels, 1.0, 2.0, 0.5);
    benchmark::DoNotOptimize(line.data());
  }
  lineQuality(state, line);
}

void TrimlineArchTessel(benchmark::State& state) {
  if (!scan().ok) return state.SkipWithError("dental/case0_upper_scan.obj not found");
  const capsa::TrimlineSettings settings{1.0, 1.0, 2.0, 2.0, 0.5, 0.5, 5, 0.5};
  std::vector<Vector3d> line;
  for (auto _ : state) {
    line = capsa::findTrimline(scan().mesh, scan().labels, settings);
    benchmark::DoNotOptimize(line.data());
  }
  lineQuality(state, line);
}

}  // namespace

int main(int argc, char** argv) {
  wold::WoldLogger::SetLogging(false);  // one line per cutting line otherwise
  benchmark::RegisterBenchmark("CuttingLine/Tessel", CuttingLineTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CuttingLine/CGAL", CuttingLineCGAL)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TeethOutlineArch/Tessel", TeethOutlineArchTessel)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TrimlineArch/Tessel", TrimlineArchTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
