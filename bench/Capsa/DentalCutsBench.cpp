// The plane cut of a dental model: the lower study model (320k faces) cut
// across its gum, keeping the teeth side, against CGAL's clip with an open
// result. Beside each time stand the kept area and the number of cut-border
// edges shorter than the tiny length, which ours collapses and the peer
// leaves; equal areas show both kept the same side.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/border.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>

#include <memory>
#include <vector>

#include "Capsa/PlaneCut.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/DataFiles.h"

namespace {

using namespace wold;
namespace PMP = CGAL::Polygon_mesh_processing;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

constexpr double kTinyEdge = 0.05;

struct Input {
  std::shared_ptr<Tessel> mesh;
  SurfaceMesh peer;
  Plane3d plane;
};

Input* input() {
  static Input* in = []() -> Input* {
    const auto path = testdata::find("dental/case0_lower_model.obj");
    if (!path) return nullptr;
    const generated::FlatMesh flat = testdata::readObjArrays(*path);
    auto* r = new Input{std::make_shared<Tessel>(flat.coords, flat.indices), {}, {}};
    for (size_t i = 0; i + 2 < flat.coords.size(); i += 3)
      r->peer.add_vertex(Kernel::Point_3(flat.coords[i], flat.coords[i + 1], flat.coords[i + 2]));
    for (size_t i = 0; i + 2 < flat.indices.size(); i += 3)
      r->peer.add_face(SurfaceMesh::Vertex_index(flat.indices[i]), SurfaceMesh::Vertex_index(flat.indices[i + 1]),
                       SurfaceMesh::Vertex_index(flat.indices[i + 2]));
    // Across the gum, a little below the middle of the model's height.
    const Box3d box = r->mesh->ComputeBoundBox();
    r->plane = Plane3d({0, 1, 0}, box.min.y + 0.4 * (box.max.y - box.min.y));
    return r;
  }();
  return in;
}

void runTessel(benchmark::State& state) {
  Input* in = input();
  if (!in) return state.SkipWithError("study model not found");
  std::shared_ptr<Tessel> part;
  for (auto _ : state) {
    part = capsa::cutWithPlane(in->mesh, in->plane, kTinyEdge);
    if (!part) return state.SkipWithError("no part");
  }
  int shortEdges = 0;
  for (const BoundaryLoop& loop : findBounaryLoops(*part, false))
    for (const HEdgeId h : loop) shortEdges += part->GetEdgeLength(h) < kTinyEdge;
  state.counters["area"] = MeshUtils::ComputeMeshSurfaceArea(*part, nullptr);
  state.counters["shortBorderEdges"] = shortEdges;
}

void runCgal(benchmark::State& state) {
  Input* in = input();
  if (!in) return state.SkipWithError("study model not found");
  // clip keeps the negative side: -n . x + d < 0 is our positive side.
  const Kernel::Plane_3 plane(-in->plane.normal.x, -in->plane.normal.y, -in->plane.normal.z, in->plane.d);
  SurfaceMesh part;
  for (auto _ : state) {
    state.PauseTiming();
    part = in->peer;
    state.ResumeTiming();
    if (!PMP::clip(part, plane, CGAL::parameters::clip_volume(false)))
      return state.SkipWithError("clip failed");
  }
  std::vector<SurfaceMesh::Halfedge_index> border;
  PMP::border_halfedges(faces(part), part, std::back_inserter(border));
  int shortEdges = 0;
  for (const auto h : border) shortEdges += PMP::edge_length(h, part) < kTinyEdge;
  state.counters["area"] = PMP::area(part);
  state.counters["shortBorderEdges"] = shortEdges;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("PlaneCut_lowerModel/Tessel", runTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PlaneCut_lowerModel/CGAL", runCgal)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
