// Filling one hole of 500 rim edges cut into a bumpy sphere,
// against CGAL's hole triangulation (and, for reference, its triangulation
// with refinement and fairing) on the same input. Beside each time: the
// patch's area over the area of the surface that was cut away, and the mean
// distance of the patch's face centres from the cut-away vertices (mm).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include <CGAL/Polygon_mesh_processing/triangulate_hole.h>
#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/AlgFillHoleSmart.h"
#include "Tessel/repair/AlgFillHole.h"
#include "support/GeneratedMeshes.h"

namespace {

using bench::Kernel;
using bench::SurfaceMesh;
namespace PMP = CGAL::Polygon_mesh_processing;

struct Input {
  generated::FlatMesh mesh;            // the neighbourhood with the hole
  std::vector<wold::Vector3d> removed;  // vertices of the cut-away surface
  double removedArea = 0;
  int rimEdges = 0;
  int rimA = -1, rimB = -1;  // a rim edge: its hole side runs from rimA to rimB
};

double triangleArea(const wold::Vector3d& a, const wold::Vector3d& b, const wold::Vector3d& c) {
  return 0.5 * cross(b - a, c - a).length();
}

constexpr int kRings = 200, kSegments = 500, kCapRings = 20;

// A bumpy sphere of radius about 10 without its north cap: the rim of 500
// edges rises and falls with the bumps, so no plane holds it.
std::optional<Input> makeInput() {
  generated::FlatMesh sphere = generated::sphere(kRings, kSegments, 10.0);
  for (size_t i = 0; i < sphere.coords.size(); i += 3) {
    double* p = &sphere.coords[i];
    const double phi = std::atan2(p[1], p[0]), theta = std::acos(std::clamp(p[2] / 10.0, -1.0, 1.0));
    const double scale = 1 + 0.08 * std::sin(7 * phi) * std::sin(3 * theta) + 0.04 * std::cos(11 * phi);
    for (int k = 0; k < 3; ++k) p[k] *= scale;
  }
  // Vertex 0 and rings 1 .. kCapRings - 1 form the cap.
  const int lastCapVertex = (kCapRings - 1) * kSegments;
  Input in;
  in.mesh.coords = sphere.coords;
  auto point = [&](int v) { return wold::Vector3d(sphere.coords[3 * size_t(v)], sphere.coords[3 * size_t(v) + 1],
                                                  sphere.coords[3 * size_t(v) + 2]); };
  for (size_t f = 0; f + 2 < sphere.indices.size(); f += 3) {
    const int a = sphere.indices[f], b = sphere.indices[f + 1], c = sphere.indices[f + 2];
    if (std::max({a, b, c}) <= lastCapVertex) {
      in.removedArea += triangleArea(point(a), point(b), point(c));
      for (int v : {a, b, c}) in.removed.push_back(point(v));
      continue;
    }
    in.mesh.indices.insert(in.mesh.indices.end(), {a, b, c});
  }
  const wold::Tessel part(in.mesh.coords, in.mesh.indices);
  for (wold::EdgeId e : part.EdgeIndicesIter())
    if (part.IsBoundary(e)) {
      ++in.rimEdges;
      const wold::HEdgeId h = part.HELeft(wold::hedgeOf(e, 0)).isValid() ? wold::hedgeOf(e, 1) : wold::hedgeOf(e, 0);
      in.rimA = part.HEOrg(h).id;
      in.rimB = part.HEDest(h).id;
    }
  if (in.rimEdges == 0) return std::nullopt;
  return in;
}

const std::optional<Input>& input() {
  static const std::optional<Input> in = makeInput();
  return in;
}

// Area ratio and mean distance of face centres to the cut-away vertices.
void quality(benchmark::State& state, const std::vector<wold::Triangle3d>& patch) {
  const Input& in = *input();
  double area = 0, dist = 0;
  for (const wold::Triangle3d& t : patch) {
    area += triangleArea(t.v[0], t.v[1], t.v[2]);
    const wold::Vector3d c = (t.v[0] + t.v[1] + t.v[2]) / 3.0;
    double best = std::numeric_limits<double>::max();
    for (const wold::Vector3d& p : in.removed) best = std::min(best, distanceSq(c, p));
    dist += std::sqrt(best);
  }
  state.counters["area/cut"] = area / in.removedArea;
  state.counters["dist_mm"] = patch.empty() ? 0 : dist / double(patch.size());
  state.counters["faces"] = double(patch.size());
  state.counters["rim"] = in.rimEdges;
}

void fillTessel(benchmark::State& state) {
  const Input& in = *input();
  const wold::Tessel original(in.mesh.coords, in.mesh.indices);
  const wold::HEdgeId h = original.findHalfEdge(wold::VertId(in.rimA), wold::VertId(in.rimB));
  wold::Tessel mesh;
  wold::FaceBitSet created;
  for (auto _ : state) {
    state.PauseTiming();
    mesh = original;
    created = wold::FaceBitSet();
    state.ResumeTiming();
    // MeshFillHole's planned triangulation: minimum area, no repeated edges.
    wold::alg::FillHoleParams params;
    params.metric = wold::alg::getMinAreaMetric(mesh);
    params.duplicateEdgePolicy = 1;
    params.outNewFaces = &created;
    wold::alg::fillHole(mesh, h, params);
  }
  std::vector<wold::Triangle3d> patch;
  for (wold::FaceId f : created) patch.push_back(mesh.GetTriangle3D(f));
  quality(state, patch);
}

// MeshFillHole's refined mode with smoothing: planned, subdivided to the
// mean rim edge, faired.
void fillTesselSmart(benchmark::State& state) {
  const Input& in = *input();
  const wold::Tessel original(in.mesh.coords, in.mesh.indices);
  const wold::HEdgeId h = original.findHalfEdge(wold::VertId(in.rimA), wold::VertId(in.rimB));
  double rim = 0;
  for (wold::EdgeId e : original.EdgeIndicesIter())
    if (original.IsBoundary(e)) rim += original.GetEdgeLength(e);
  wold::Tessel mesh;
  wold::FaceBitSet created;
  for (auto _ : state) {
    state.PauseTiming();
    mesh = original;
    state.ResumeTiming();
    wold::alg::FillHoleSmartSettings settings;
    settings.fillHoleParams.metric = wold::alg::getMinAreaMetric(mesh);
    settings.maxEdgeLen = rim / in.rimEdges;
    settings.smooth = true;
    created = wold::alg::fillHoleSmart(mesh, h, settings);
  }
  std::vector<wold::Triangle3d> patch;
  for (wold::FaceId f : created) patch.push_back(mesh.GetTriangle3D(f));
  quality(state, patch);
}

void fillCgal(benchmark::State& state, bool refineAndFair) {
  const Input& in = *input();
  const SurfaceMesh original = bench::toSurfaceMesh(in.mesh);
  const SurfaceMesh::Halfedge_index border =
      original.halfedge(SurfaceMesh::Vertex_index(in.rimA), SurfaceMesh::Vertex_index(in.rimB));
  SurfaceMesh sm;
  std::vector<SurfaceMesh::Face_index> faces;
  std::vector<SurfaceMesh::Vertex_index> verts;
  for (auto _ : state) {
    state.PauseTiming();
    sm = original;
    faces.clear();
    verts.clear();
    state.ResumeTiming();
    if (refineAndFair)
      PMP::triangulate_refine_and_fair_hole(sm, border, std::back_inserter(faces), std::back_inserter(verts));
    else
      PMP::triangulate_hole(sm, border, std::back_inserter(faces));
  }
  std::vector<wold::Triangle3d> patch;
  for (SurfaceMesh::Face_index f : faces) {
    wold::Triangle3d t;
    int k = 0;
    for (SurfaceMesh::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm)) {
      const auto& p = sm.point(v);
      t.v[k++] = {p.x(), p.y(), p.z()};
    }
    patch.push_back(t);
  }
  quality(state, patch);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("hole of %d rim edges in a mesh of %zu faces\n", input()->rimEdges, input()->mesh.indices.size() / 3);
  benchmark::RegisterBenchmark("FillHole/Tessel", fillTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FillHole/CGAL", fillCgal, false)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FillHole/CGALRefineFair", fillCgal, true)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SmartFill/Tessel", fillTesselSmart)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SmartFill/CGALRefineFair", fillCgal, true)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
