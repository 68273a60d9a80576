// The handle deformation on a real tooth against CGAL's Surface_mesh_deformation
// (one as-rigid-as-possible iteration) with the same handles: the cusp dragged
// 0.5 mm along its normal inside a held ring. Precomputation and one update
// are timed apart; each run reports how far the cusp lands from its target
// and how many faces turned over. Loop subdivision of a real arch against
// CGAL's Loop subdivision, with the largest distance of the result from the
// input surface. Generated spheres stand in when the data folder is absent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <CGAL/Subdivision_method_3/subdivision_methods_3.h>
#include <CGAL/Surface_mesh_deformation.h>

#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/remesh/MeshSubdivider.h"
#include "Tessel/smooth/MeshDeformation.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"

namespace {

using bench::SurfaceMesh;
using wold::Vector3d;
using wold::VertId;

// Each call loads and keeps one more mesh, with no lookup by path, so callers must hold on to the
// result. The meshes sit behind unique_ptr, so references handed out earlier stay valid when the
// vector grows.
const generated::FlatMesh& readOr(const char* relative, int rings, int segments) {
  static std::vector<std::unique_ptr<generated::FlatMesh>> kept;
  if (const auto path = testdata::find(relative))
    kept.push_back(std::make_unique<generated::FlatMesh>(testdata::readObjArrays(*path)));
  else
    kept.push_back(std::make_unique<generated::FlatMesh>(generated::sphere(rings, segments)));
  return *kept.back();
}

// The static reference makes the load happen once, on first use, and gives both libraries the same
// vertex numbering.
const generated::FlatMesh& tooth() {
  static const generated::FlatMesh& m = readOr("dental/case0_tooth16.obj", 40, 80);
  return m;
}
const generated::FlatMesh& arch() {
  static const generated::FlatMesh& m = readOr("dental/case0_lower.obj", 200, 220);
  return m;
}

// The cusp (highest vertex), its target and a held ring 2 to 2.4 times the
// drag's scale away.
struct Handles {
  // Must start out invalid: handles() uses that to accept the first vertex it meets.
  VertId cusp;
  Vector3d target;
  // The order matters: preparedTooth() gives the drag to entry 0 and leaves the others in place.
  std::vector<VertId> controls;  // cusp first, then the ring
};

// Worked out once on a temporary mesh. Only vertex ids and the target survive, so they fit any
// mesh built from tooth() in the same vertex order.
const Handles& handles() {
  static const Handles h = [] {
    wold::Tessel mesh(tooth().coords, tooth().indices);
    mesh.BuildNormal();
    Handles out;
    for (VertId v : mesh.GetValidVerts())
      if (!out.cusp.isValid() || mesh.GetVertex(v).z > mesh.GetVertex(out.cusp).z) out.cusp = v;
    const Vector3d top = mesh.GetVertex(out.cusp);
    out.target = top + mesh.GetVertexNormal(out.cusp) * 0.5;
    out.controls.push_back(out.cusp);
    for (VertId v : mesh.GetValidVerts()) {
      const double d = distance(mesh.GetVertex(v), top);
      // Straight-line distances in mesh units, both ends excluded. The cusp itself is at distance
      // 0, so it can't enter the list twice.
      if (d > 2.0 && d < 2.4) out.controls.push_back(v);
    }
    return out;
  }();
  return h;
}

Vector3d point(const SurfaceMesh& m, SurfaceMesh::Vertex_index v) {
  const auto& p = m.point(v);
  return {p.x(), p.y(), p.z()};
}

// Faces whose normal turned by more than 90 degrees between the two shapes.
template <class Position>
int flippedFaces(const generated::FlatMesh& rest, const Position& after) {
  int flipped = 0;
  auto at = [&](int i) { return Vector3d(rest.coords[3 * size_t(i)], rest.coords[3 * size_t(i) + 1], rest.coords[3 * size_t(i) + 2]); };
  for (size_t f = 0; f < rest.indices.size(); f += 3) {
    const int a = rest.indices[f], b = rest.indices[f + 1], c = rest.indices[f + 2];
    const Vector3d n0 = cross(at(b) - at(a), at(c) - at(a)), n1 = cross(after(b) - after(a), after(c) - after(a));
    // Only the sign counts, so the normals stay unnormalised: (0,0,2) against (0,0,-1) gives -2
    // and is counted. A face collapsed to zero area gives 0 and is not.
    flipped += dot(n0, n1) < 0;
  }
  return flipped;
}

void reportDeform(benchmark::State& state, double handleError, int flipped) {
  state.counters["handleErr"] = handleError;
  state.counters["flipped"] = flipped;
  state.counters["controls"] = double(handles().controls.size());
}

// Stops just short of Precompute(), so that callers can time that step or keep it out of the
// timing. The deformer comes back through the reference, its mesh as the return value.
std::shared_ptr<wold::Tessel> preparedTooth(std::unique_ptr<wold::MeshDeformation>& deform) {
  auto mesh = std::make_shared<wold::Tessel>(tooth().coords, tooth().indices);
  deform = std::make_unique<wold::MeshDeformation>(mesh);
  deform->PrepareMesh();
  deform->SetControlVertex(handles().controls);
  // Moves pair with the controls by position and are offsets, not target points. Ring entries keep
  // the default Vector3d, which has to be zero for the ring to be held.
  std::vector<Vector3d> moves(handles().controls.size());
  moves[0] = handles().target - mesh->GetVertex(handles().cusp);
  deform->SetVertexMoveD(moves);
  return mesh;
}

// Needs a deformer that has been through Precompute(). The buffer starts as a copy of the rest
// positions and is indexed by vertex id, which reportTessel() relies on.
std::vector<Vector3d> solvedTessel(wold::MeshDeformation& deform, const wold::Tessel& mesh) {
  std::vector<Vector3d> out(mesh.VertRecords().begin(), mesh.VertRecords().end());
  deform.UpdateVertices(out.data(), int(out.size()), {});
  return out;
}

void reportTessel(benchmark::State& state, const std::vector<Vector3d>& out) {
  reportDeform(state, distance(out[size_t(handles().cusp.id)], handles().target),
               flippedFaces(tooth(), [&](int i) { return out[size_t(i)]; }));
}

void DeformPrecomputeTessel(benchmark::State& state) {
  std::unique_ptr<wold::MeshDeformation> deform;
  std::shared_ptr<wold::Tessel> mesh;
  for (auto _ : state) {
    state.PauseTiming();
    // Replacing the deformer and mesh also frees the previous pair, so this cost stays inside the
    // pause too.
    mesh = preparedTooth(deform);
    state.ResumeTiming();
    benchmark::DoNotOptimize(deform->Precompute());
  }
  // The deformer of the last iteration is already precomputed, so one untimed solve is enough for
  // the quality figures.
  reportTessel(state, solvedTessel(*deform, *mesh));
}

void DeformUpdateTessel(benchmark::State& state) {
  std::unique_ptr<wold::MeshDeformation> deform;
  const auto mesh = preparedTooth(deform);
  deform->Precompute();
  // Allocated once ahead of the loop, so that the timing covers the solve alone.
  std::vector<Vector3d> out(mesh->RawVertexCount());
  for (auto _ : state) benchmark::DoNotOptimize(deform->UpdateVertices(out.data(), int(out.size()), {}));
  reportTessel(state, solvedTessel(*deform, *mesh));
}

using Deformation = CGAL::Surface_mesh_deformation<SurfaceMesh>;

// The deformer works on sm by reference, so sm must outlive it. Control ids are used directly as
// Surface_mesh indices, which holds only while toSurfaceMesh() keeps the vertex order.
std::unique_ptr<Deformation> cgalDeformation(SurfaceMesh& sm) {
  auto deform = std::make_unique<Deformation>(sm);
  deform->insert_roi_vertices(sm.vertices().begin(), sm.vertices().end());
  for (VertId v : handles().controls) deform->insert_control_vertex(SurfaceMesh::Vertex_index(uint32_t(v.id)));
  return deform;
}

// Takes the absolute target, where the other library takes an offset. Ring vertices get no target
// and so stay at their own positions. The tolerance of 0 turns off the energy-based stop, leaving
// exactly one iteration. The result is written into the mesh itself.
void moveCgal(Deformation& deform) {
  const Vector3d t = handles().target;
  deform.set_target_position(SurfaceMesh::Vertex_index(uint32_t(handles().cusp.id)), bench::Kernel::Point_3(t.x, t.y, t.z));
  deform.deform(1, 0);
}

void reportCgal(benchmark::State& state, const SurfaceMesh& sm) {
  reportDeform(state, distance(point(sm, SurfaceMesh::Vertex_index(uint32_t(handles().cusp.id))), handles().target),
               flippedFaces(tooth(), [&](int i) { return point(sm, SurfaceMesh::Vertex_index(uint32_t(i))); }));
}

void DeformPrecomputeCgal(benchmark::State& state) {
  SurfaceMesh sm;
  std::unique_ptr<Deformation> deform;
  for (auto _ : state) {
    state.PauseTiming();
    // This destroys the deformer, which still refers to sm, before sm is overwritten.
    deform.reset();
    sm = bench::toSurfaceMesh(tooth());
    deform = cgalDeformation(sm);
    state.ResumeTiming();
    benchmark::DoNotOptimize(deform->preprocess());
  }
  moveCgal(*deform);
  reportCgal(state, sm);
}

void DeformUpdateCgal(benchmark::State& state) {
  SurfaceMesh sm = bench::toSurfaceMesh(tooth());
  auto deform = cgalDeformation(sm);
  deform->preprocess();
  for (auto _ : state) {
    // Unlike the unique_ptr reset in the precompute benchmark, this is the deformer's own call: it
    // puts the vertices back at their original positions. Without it each solve would start from
    // the previous result. It counts towards the measured time.
    deform->reset();
    moveCgal(*deform);
  }
  reportCgal(state, sm);
}

// Measures one way only, from the given points to the input surface, and returns 0 for an empty
// list. The reference surface is built on the first call and reused for both libraries.
double maxDistanceFromArch(const std::vector<Vector3d>& points) {
  static const wold::Tessel surface(arch().coords, arch().indices);
  const wold::WoldAABBTree& tree = surface.GetAABBTree(false);
  double worst = 0;
  for (const Vector3d& p : points) worst = std::max(worst, distance(tree.Project(p), p));
  return worst;
}

// The face count shows whether both sides did the same amount of work: one Loop step turns each
// triangle into four, so 1000 faces become 4000.
void reportLoop(benchmark::State& state, const std::vector<Vector3d>& points, size_t faces) {
  state.counters["maxDist"] = maxDistanceFromArch(points);
  state.counters["faces"] = double(faces);
}

void LoopTessel(benchmark::State& state) {
  std::shared_ptr<wold::Tessel> mesh;
  for (auto _ : state) {
    state.PauseTiming();
    // Subdivision changes the mesh in place, so each iteration needs a fresh one; otherwise the
    // input would grow from one iteration to the next.
    mesh = std::make_shared<wold::Tessel>(arch().coords, arch().indices);
    state.ResumeTiming();
    wold::MeshSubdivider subdivider(mesh);
    subdivider.SetSubdivideType(wold::MeshSubdivider::Loop);
    benchmark::DoNotOptimize(subdivider.Update({}));
  }
  reportLoop(state, std::vector<Vector3d>(mesh->VertRecords().begin(), mesh->VertRecords().end()),
             mesh->GetValidFaces().count());
}

void LoopCgal(benchmark::State& state) {
  SurfaceMesh sm;
  for (auto _ : state) {
    state.PauseTiming();
    // The first call to arch() also falls inside the pause, so loading the file is not timed.
    sm = bench::toSurfaceMesh(arch());
    state.ResumeTiming();
    CGAL::Subdivision_method_3::Loop_subdivision(sm, CGAL::parameters::number_of_iterations(1));
  }
  std::vector<Vector3d> points;
  for (auto v : sm.vertices()) points.push_back(point(sm, v));
  reportLoop(state, points, sm.number_of_faces());
}

}  // namespace

// No iteration count is fixed here, so the library chooses it and may call a benchmark function
// several times; the static inputs keep those calls from reloading the files.
int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("DeformPrecompute/Tessel", DeformPrecomputeTessel)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("DeformPrecompute/CGAL", DeformPrecomputeCgal)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("DeformUpdate/Tessel", DeformUpdateTessel)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("DeformUpdate/CGAL", DeformUpdateCgal)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Loop/Tessel", LoopTessel)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Loop/CGAL", LoopCgal)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
}
