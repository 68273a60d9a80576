// Union and difference of two overlapping study models (the second moved
// 0.3 mm and turned 5 degrees about an oblique axis through its centre) and
// of two crossing 500k-face spheres, against CGAL's corefinement. The volume
// of the result stands beside each time, so a fast wrong answer shows. CGAL
// corefines its inputs in place: each iteration works on fresh copies, made
// outside the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>

#include "RatioReporter.h"
#include "Tessel/boolean/Boolean.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshUtils.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"

namespace {

using namespace wold;
namespace PMP = CGAL::Polygon_mesh_processing;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

// A new Surface_mesh numbers its vertices 0, 1, 2 in the order they are added, so the flat indices
// serve directly as Vertex_index, and the vertices must go in before the faces. The bound i + 2 <
// size skips an incomplete last triple.
SurfaceMesh toSurfaceMesh(const generated::FlatMesh& in) {
  SurfaceMesh sm;
  for (size_t i = 0; i + 2 < in.coords.size(); i += 3)
    sm.add_vertex(Kernel::Point_3(in.coords[i], in.coords[i + 1], in.coords[i + 2]));
  for (size_t i = 0; i + 2 < in.indices.size(); i += 3)
    sm.add_face(SurfaceMesh::Vertex_index(in.indices[i]), SurfaceMesh::Vertex_index(in.indices[i + 1]),
                SurfaceMesh::Vertex_index(in.indices[i + 2]));
  return sm;
}

// m is taken by value, so the caller's arrays stay as they were; the indices are kept, so face i
// still joins the same vertices.
generated::FlatMesh transformed(generated::FlatMesh m, const Affine3d& xf) {
  for (size_t i = 0; i + 2 < m.coords.size(); i += 3) {
    const Vector3d p = xf(Vector3d(m.coords[i], m.coords[i + 1], m.coords[i + 2]));
    m.coords[i] = p.x;
    m.coords[i + 1] = p.y;
    m.coords[i + 2] = p.z;
  }
  return m;
}

struct Pair {
  Tessel a, b;
  SurfaceMesh sa, sb;
};

// The move is worked into the coordinates once and both libraries' meshes of b are built from
// those same doubles. The caller owns the result; pairOf keeps it for the whole run.
Pair* makePair(const generated::FlatMesh& a, const Affine3d& xf) {
  const generated::FlatMesh b = transformed(a, xf);
  return new Pair{Tessel(a.coords, a.indices), Tessel(b.coords, b.indices), toSurfaceMesh(a), toSurfaceMesh(b)};
}

// Rodrigues' formula, angle in radians; k must have length 1, hence normalized() at the callers.
// For k = (0,0,1) and 90 degrees, c = 0, s = 1, t = 1, and the vectors are (0,-1,0), (1,0,0),
// (0,0,1).
Matrix3d turn(const Vector3d& k, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return Matrix3d(Vector3d(c + t * k.x * k.x, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y),
                  Vector3d(t * k.x * k.y + s * k.z, c + t * k.y * k.y, t * k.y * k.z - s * k.x),
                  Vector3d(t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, c + t * k.z * k.z));
}

// Both statics are set up on the first call, whichever k it asks for, which falls before the
// callers' timing loops. If the model file is not found, models stays null for the rest of the
// run, so callers test the result.
Pair* pairOf(int k) {
  static Pair* models = []() -> Pair* {
    const auto path = testdata::find("dental/case0_upper_model.obj");
    if (!path) return nullptr;
    const generated::FlatMesh flat = testdata::readObjArrays(*path);
    const Vector3d c = Tessel(flat.coords, flat.indices).ComputeBoundBox().center();
    return makePair(flat, Affine3d::translation(c + Vector3d(0.3, 0, 0)) *
                              Affine3d::linear(turn(Vector3d(1, 2, 3).normalized(), 5 * M_PI / 180)) *
                              Affine3d::translation(-c));
  }();
  // This turn is about the origin, with no shift to a centre first, and 0.3 is in radians, about
  // 17 degrees.
  static Pair* spheres = makePair(generated::sphere(501, 500),
                                  Affine3d::translation({0.6, 0.13, 0.07}) *
                                      Affine3d::linear(turn(Vector3d(3, 1, 2).normalized(), 0.3)));
  return k == 0 ? models : spheres;
}

const char* pairName(int k) { return k == 0 ? "models" : "spheres500k"; }

void runTessel(benchmark::State& state, int k, alg::BooleanOperation op) {
  Pair* p = pairOf(k);
  if (!p) return state.SkipWithError("study model not found");
  double volume = 0;
  for (auto _ : state) {
    alg::BooleanResult r = alg::boolean(p->a, p->b, op);
    // A run skipped with an error is left out by RatioReporter, so its case prints no ratio.
    if (!r.valid()) return state.SkipWithError(r.error.c_str());
    state.PauseTiming();
    volume = MeshUtils::ComputeMeshVolume(r.mesh);
    state.ResumeTiming();
  }
  state.counters["volume"] = volume;
}

void runCgal(benchmark::State& state, int k, alg::BooleanOperation op) {
  Pair* p = pairOf(k);
  if (!p) return state.SkipWithError("study model not found");
  double volume = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SurfaceMesh a = p->sa, b = p->sb, out;
    state.ResumeTiming();
    // Every operation but Union is computed as a minus b, which fits the two that main registers.
    // A further operation needs its own branch here, or it would be timed as a difference.
    const bool ok = op == alg::BooleanOperation::Union ? PMP::corefine_and_compute_union(a, b, out)
                                                       : PMP::corefine_and_compute_difference(a, b, out);
    if (!ok) return state.SkipWithError("corefinement failed");
    state.PauseTiming();
    volume = PMP::volume(out);
    state.ResumeTiming();
  }
  state.counters["volume"] = volume;
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 0; k < 2; ++k)
    for (const auto op : {alg::BooleanOperation::Union, alg::BooleanOperation::AMinusB}) {
      const std::string name =
          std::string(op == alg::BooleanOperation::Union ? "Union_" : "Difference_") + pairName(k);
      // RatioReporter pairs runs by the text before the slash: Union_models/Tessel and
      // Union_models/CGAL give one ratio. Both names must therefore share that part exactly, and
      // ours must end in /Tessel.
      benchmark::RegisterBenchmark((name + "/Tessel").c_str(), runTessel, k, op)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((name + "/CGAL").c_str(), runCgal, k, op)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
