// Welding the triangle soup of rounded 3D letters into a mesh and splitting it
// into connected parts (TextMesh::InitializeTextMesh, which also classifies
// every element and pairs mirror vertices) against CGAL's soup repair,
// soup-to-mesh conversion and connected components on the same soups.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>

#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/text/Generate3DText.h"
#include "Tessel/text/TextMesh.h"

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// One soup per character: three unshared corners per triangle, as the
// generator emits them.
struct Soup {
  // Vertices and peerPoints hold the same corners in the same order, as do faces and peerFaces.
  // The conversion to each library's types is therefore done before any timing starts.
  std::vector<wold::Vector3d> vertices;
  std::vector<wold::Vector3i> faces;
  std::vector<Kernel::Point_3> peerPoints;
  std::vector<std::vector<std::size_t>> peerFaces;
};

// Returns an empty list when the font cannot be loaded, which main turns into exit code 1.
std::vector<Soup> makeSoups() {
  wold::Generate3DText generator;
  if (!generator.LoadFont(std::string(TESSEL_TEST_FONT))) return {};
  generator.SetUsingEdgeRounding(true, true);
  generator.SetEdgeRoundingStep(8);
  generator.SetBezierStep(8);
  std::vector<Soup> soups;
  for (const auto& glyph : generator.GenerateTextMeshes(U"Tessel 3D @&%")) {
    const std::shared_ptr<wold::Tessel> mesh = glyph->GetOriginTessel(false);
    Soup s;
    for (wold::FaceId f : mesh->FaceIndexIter()) {
      const wold::Index<wold::VertId, 3> c = mesh->GetFaceVerts(f);
      // Index of this triangle's first corner, taken before its three vertices are pushed. The
      // second triangle starts at 3 and becomes face {3, 4, 5}, so n triangles give 3n vertices
      // and no index is used twice.
      const int h = int(s.vertices.size());
      for (int k = 0; k < 3; ++k) {
        const wold::Vector3d p = mesh->GetVertex(c[k]);
        s.vertices.push_back(p);
        s.peerPoints.emplace_back(p.x, p.y, p.z);
      }
      s.faces.push_back({h, h + 1, h + 2});
      s.peerFaces.push_back({size_t(h), size_t(h) + 1, size_t(h) + 2});
    }
    soups.push_back(std::move(s));
  }
  return soups;
}

// Built on the first call and shared by both benchmarks. That first call is the check in main, so
// no measured loop pays for generating the letters.
const std::vector<Soup>& soups() {
  static const std::vector<Soup> all = makeSoups();
  return all;
}

// The rate counter multiplies its value by the iteration count and divides by the elapsed time, so
// it needs the triangles of a single pass: 1000 triangles over 10 iterations in 2 s read as 5000
// tris/s.
void report(benchmark::State& state, size_t parts, size_t borderEdges) {
  size_t triangles = 0;
  for (const Soup& s : soups()) triangles += s.faces.size();
  state.counters["tris/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["parts"] = double(parts);
  // Open edges left after welding: 0 for closed letters.
  state.counters["border edges"] = double(borderEdges);
}

void weldTessel(benchmark::State& state) {
  size_t parts = 0, border = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the reported counts describe one pass over the soups and not the
    // sum of all iterations.
    parts = border = 0;
    for (const Soup& s : soups()) {
      wold::TextMesh mesh;
      mesh.InitializeTextMesh(s.vertices, s.faces, 0.0, 8, 0.1, 2.0, U'x');
      parts += size_t(mesh.PartCount());
      const std::shared_ptr<wold::Tessel> origin = mesh.GetOriginTessel(false);
      for (wold::EdgeId e : origin->BoundaryEdgeIndicesIter()) border += e.id >= 0;
    }
    benchmark::DoNotOptimize(parts);
  }
  report(state, parts, border);
}

void weldCgal(benchmark::State& state) {
  size_t parts = 0, border = 0;
  for (auto _ : state) {
    parts = border = 0;
    for (const Soup& s : soups()) {
      // Merging rewrites both the points and the face indices in place, so each iteration works on
      // copies. The copying is part of the measured time.
      std::vector<Kernel::Point_3> points = s.peerPoints;
      std::vector<std::vector<std::size_t>> faces = s.peerFaces;
      // Must come before the conversion: with unshared corners each triangle would become a part
      // of its own with three border edges.
      PMP::merge_duplicate_points_in_polygon_soup(points, faces);
      SurfaceMesh mesh;
      PMP::polygon_soup_to_polygon_mesh(points, faces, mesh);
      auto component = mesh.add_property_map<SurfaceMesh::Face_index, std::size_t>("f:component", 0).first;
      parts += PMP::connected_components(mesh, component);
      // An edge with a face on one side has exactly one border halfedge, so this sum counts open
      // edges, as the other benchmark does.
      for (SurfaceMesh::Halfedge_index h : mesh.halfedges()) border += mesh.is_border(h);
    }
    benchmark::DoNotOptimize(parts);
  }
  report(state, parts, border);
}

}  // namespace

int main(int argc, char** argv) {
  if (soups().empty()) {
    std::fprintf(stderr, "DejaVu Sans not found: nothing to measure\n");
    return 1;
  }
  benchmark::RegisterBenchmark("Weld/RoundedText/Tessel", weldTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Weld/RoundedText/CGAL", weldCgal)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
