// Engraving and embossing a word on the labial face of an upper central
// incisor, on the single crown (6.8k faces) and on the whole study model
// (320k faces). Ours is the whole MeshEngraveText run (text generation,
// placement along the shot path, the self-intersection test and the
// boolean); the peer is CGAL's corefinement of the same input with the text
// as we placed it, so the peer's time covers the join only. The volume of
// each result stands beside its time, so a fast wrong answer shows. CGAL
// corefines in place: every iteration works on fresh copies made outside
// the timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>

#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/text/MeshEngraveText.h"
#include "support/DataFiles.h"

namespace {

using namespace wold;
namespace PMP = CGAL::Polygon_mesh_processing;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

SurfaceMesh toSurfaceMesh(const Tessel& mesh) {
  SurfaceMesh sm;
  std::vector<SurfaceMesh::Vertex_index> map(mesh.RawVertexCount());
  for (VertId v : mesh.VertexIndicesIter()) {
    const Vector3d p = mesh.GetVertex(v);
    map[size_t(v.id)] = sm.add_vertex(Kernel::Point_3(p.x, p.y, p.z));
  }
  for (FaceId f : mesh.FaceIndexIter()) {
    const Index<VertId, 3> c = mesh.GetFaceVerts(f);
    sm.add_face(map[size_t(c[0].id)], map[size_t(c[1].id)], map[size_t(c[2].id)]);
  }
  return sm;
}

struct Case {
  std::shared_ptr<Tessel> mesh;
  SurfaceMesh peerMesh;
  // Per thickness sign: the text as our operator placed it.
  SurfaceMesh peerText[2];
};

// Thickness -0.6 at depth 0.3 cuts 0.3 mm deep; 0.4 at depth 0.1 rises 0.3 mm.
constexpr double kThickness[2] = {-0.6, 0.4}, kDepth[2] = {0.3, 0.1};

MeshEngraveText makeOperator(const std::shared_ptr<Tessel>& mesh, int sign) {
  MeshEngraveText op(mesh);
  op.LoadFont(TESSEL_TEST_FONT);
  op.SetSize(1.5);
  op.SetText(U"AB");
  op.SetThickness(kThickness[sign]);
  op.SetDepth(kDepth[sign]);
  op.SetLeftOffset(0);
  // Z points anterior: the labial face of tooth 11 faces +Z.
  op.SetRay({-5.3, 0.0, 40}, {0, 0, -1}, {1, 0, 0});
  return op;
}

Case* load(const char* file) {
  const auto path = testdata::find(file);
  if (!path) return nullptr;
  const generated::FlatMesh flat = testdata::readObjArrays(*path);
  auto c = new Case{std::make_shared<Tessel>(flat.coords, flat.indices), {}, {}};
  c->peerMesh = toSurfaceMesh(*c->mesh);
  for (int sign = 0; sign < 2; ++sign) {
    MeshEngraveText op = makeOperator(c->mesh, sign);
    c->peerText[sign] = toSurfaceMesh(*op.GetHitTextMesh());
  }
  return c;
}

Case* caseOf(int k) {
  static Case* tooth = load("dental/case0_tooth11.obj");
  static Case* model = load("dental/case0_upper_model.obj");
  return k == 0 ? tooth : model;
}

void engraveTessel(benchmark::State& state, int k, int sign) {
  Case* c = caseOf(k);
  if (!c || std::string(TESSEL_TEST_FONT).empty()) return state.SkipWithError("mesh or font not found");
  double volume = 0;
  for (auto _ : state) {
    MeshEngraveText op = makeOperator(c->mesh, sign);
    if (op.Update({})->IsFailed()) return state.SkipWithError("engraving failed");
    volume = MeshUtils::ComputeMeshVolume(*op.GetEngravedMesh());
  }
  state.counters["volume"] = volume;
}

void engraveCgal(benchmark::State& state, int k, int sign) {
  Case* c = caseOf(k);
  if (!c || std::string(TESSEL_TEST_FONT).empty()) return state.SkipWithError("mesh or font not found");
  double volume = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SurfaceMesh a = c->peerMesh, b = c->peerText[sign], out;
    state.ResumeTiming();
    const bool ok = sign == 0 ? PMP::corefine_and_compute_difference(a, b, out)
                              : PMP::corefine_and_compute_union(a, b, out);
    if (!ok) return state.SkipWithError("corefinement failed");
    state.PauseTiming();
    volume = CGAL::to_double(PMP::volume(out));
    state.ResumeTiming();
  }
  state.counters["volume"] = volume;
}

}  // namespace

int main(int argc, char** argv) {
  const char* cases[2] = {"Tooth11", "UpperModel"};
  const char* kinds[2] = {"Engrave", "Emboss"};
  for (int k = 0; k < 2; ++k)
    for (int sign = 0; sign < 2; ++sign) {
      const std::string name = std::string(kinds[sign]) + cases[k];
      benchmark::RegisterBenchmark((name + "/Tessel").c_str(), engraveTessel, k, sign)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark((name + "/CGAL").c_str(), engraveCgal, k, sign)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
