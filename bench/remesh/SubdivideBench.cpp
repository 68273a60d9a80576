// One Loop subdivision step of the upper study model and of a million-face
// sphere beside CGAL's Loop subdivision and, when installed, OpenMesh's Loop
// subdivider (in double precision as ours, and on its default single-precision
// mesh), each mesh in its own structure: the copy of the input is made outside
// the timed part, the refined mesh is the result. Beside each time the
// result's face and vertex counts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CGAL/Subdivision_method_3/subdivision_methods_3.h>

#ifdef TESSEL_HAVE_OPENMESH
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Subdivider/Uniform/LoopT.hh>
#endif

#include "BenchMeshes.h"
#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/MeshSubdivider.h"
#include "support/DataFiles.h"

namespace {

using wold::Tessel;

// The same surface twice: flat for the peers' converters, mesh for our subdivider. The benchmarks
// take it as const and refine copies.
struct Case {
  std::string name;
  generated::FlatMesh flat;
  Tessel mesh;
};

// Takes plain counts, since each library counts its own mesh. They act as a check that the
// libraries did equal work: one Loop step turns V vertices, E edges and F faces into V + E
// vertices and 4F faces, so a closed mesh of 10, 24 and 16 becomes 34 vertices and 64 faces.
void report(benchmark::State& state, size_t faces, size_t vertices) {
  state.counters["faces"] = double(faces);
  state.counters["verts"] = double(vertices);
}

void tessel(benchmark::State& state, const Case* c) {
  std::shared_ptr<Tessel> mesh;
  for (auto _ : state) {
    state.PauseTiming();
    // Refinement changes the mesh in place, so each run needs a new copy. Replacing the pointer
    // also frees the previous refined mesh, here outside the measured time.
    mesh = std::make_shared<Tessel>(c->mesh);
    state.ResumeTiming();
    wold::MeshSubdivider subdivider(mesh);
    subdivider.SetSubdivideType(wold::MeshSubdivider::Loop);
    benchmark::DoNotOptimize(subdivider.Update({}));
  }
  report(state, mesh->GetValidFaces().count(), mesh->GetValidVerts().count());
}

void cgal(benchmark::State& state, const Case* c) {
  const bench::SurfaceMesh input = bench::toSurfaceMesh(c->flat);
  // Declared outside the loop so that the last refined mesh can still be counted after it.
  bench::SurfaceMesh sm;
  for (auto _ : state) {
    state.PauseTiming();
    sm = input;
    state.ResumeTiming();
    CGAL::Subdivision_method_3::Loop_subdivision(sm, CGAL::parameters::number_of_iterations(1));
  }
  report(state, sm.number_of_faces(), sm.number_of_vertices());
}

#ifdef TESSEL_HAVE_OPENMESH
// Replaces the library's default float vectors. toOpenMesh and LoopT take their scalar type from
// Point, so this one choice switches the coordinates and the subdivision arithmetic to double.
struct DoubleTraits : OpenMesh::DefaultTraits {
  using Point = OpenMesh::Vec3d;
  using Normal = OpenMesh::Vec3d;
};
using OmMesh = OpenMesh::TriMesh_ArrayKernelT<DoubleTraits>;
// The peer's default mesh, in single precision.
using OmFloatMesh = OpenMesh::TriMesh_ArrayKernelT<>;

// Vertices are added in input order, so v[i] is the handle of input vertex i and the face indices
// can be looked up directly. The casts narrow the coordinates only for the float mesh.
template <class Mesh>
Mesh toOpenMesh(const generated::FlatMesh& in) {
  using Scalar = typename Mesh::Point::value_type;
  Mesh m;
  std::vector<typename Mesh::VertexHandle> v;
  for (size_t i = 0; i < in.coords.size(); i += 3)
    v.push_back(m.add_vertex(typename Mesh::Point(Scalar(in.coords[i]), Scalar(in.coords[i + 1]), Scalar(in.coords[i + 2]))));
  for (size_t i = 0; i < in.indices.size(); i += 3)
    m.add_face(v[size_t(in.indices[i])], v[size_t(in.indices[i + 1])], v[size_t(in.indices[i + 2])]);
  return m;
}

template <class Mesh>
void openMesh(benchmark::State& state, const Case* c) {
  const Mesh input = toOpenMesh<Mesh>(c->flat);
  Mesh m;
  for (auto _ : state) {
    state.PauseTiming();
    m = input;
    state.ResumeTiming();
    OpenMesh::Subdivider::Uniform::LoopT<Mesh, typename Mesh::Point::value_type> loop;
    // attach adds the working properties the subdivider needs to the mesh and detach removes them
    // again. Both belong to the timed work, and loop(1) between them makes a single step.
    loop.attach(m);
    loop(1);
    loop.detach();
  }
  report(state, m.n_faces(), m.n_vertices());
}
#endif

// Keeps unused vertices so that raw vertex ids remain valid indices, and drops only the invalid
// faces.
generated::FlatMesh flatOf(const Tessel& m) {
  generated::FlatMesh f;
  for (wold::VertId v(0); v.id < int(m.RawVertexCount()); ++v.id) {
    const wold::Vector3d p = m.GetVertex(v);
    f.coords.insert(f.coords.end(), {p.x, p.y, p.z});
  }
  for (wold::FaceId t(0); t.id < int(m.RawFaceCount()); ++t.id)
    if (m.Valid(t))
      for (const wold::VertId v : m.GetFaceVerts(t)) f.indices.push_back(v.id);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // Owns the cases until the benchmarks have run, because each registration stores just a plain
  // pointer.
  std::vector<std::unique_ptr<Case>> cases;
  if (const auto path = testdata::find("dental/case0_upper_model.obj")) {
    generated::FlatMesh flat = testdata::readObjArrays(*path);
    // Has to be built before flat is moved into the Case on the next line.
    Tessel mesh(flat.coords, flat.indices);
    cases.push_back(std::make_unique<Case>(Case{"LoopStudyModel", std::move(flat), std::move(mesh)}));
  } else {
    std::fprintf(stderr, "dental/case0_upper_model.obj not found: the study model case is skipped\n");
  }
  {
    const Tessel& sphere = bench::millionFaceSphere();
    cases.push_back(std::make_unique<Case>(Case{"Loop1MSphere", flatOf(sphere), Tessel(sphere)}));
  }
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark((c->name + "/Tessel").c_str(), tessel, c.get())->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((c->name + "/CGAL").c_str(), cgal, c.get())->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef TESSEL_HAVE_OPENMESH
    benchmark::RegisterBenchmark((c->name + "/OpenMesh").c_str(), openMesh<OmMesh>, c.get())->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((c->name + "/OpenMeshFloat").c_str(), openMesh<OmFloatMesh>, c.get())->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
  }
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
}
