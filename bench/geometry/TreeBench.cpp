// The triangle tree and the face box tree of a sphere of about one million
// faces against CGAL's AABB tree on the same mesh: build times, then
// nearest-point and first-hit ray queries (the same random queries for all,
// one thread each, trees built before the timed loop).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <CGAL/AABB_face_graph_triangle_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>

#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/MeshAABBTree.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "support/GeneratedMeshes.h"

namespace {

using namespace wold;

using Kernel = CGAL::Simple_cartesian<double>;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using Primitive = CGAL::AABB_face_graph_triangle_primitive<SurfaceMesh>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;

// Size of both the point set and the ray set. One benchmark iteration runs the whole set, so the
// query benchmarks report this number as their work per iteration.
constexpr int kQueries = 100000;

// Built on the first call and kept for the whole run, so each accessor below can hand out
// references to the same data. The count is two caps of 1,000 triangles plus 498 bands of 2,000.
const generated::FlatMesh& input() {
  static const generated::FlatMesh m = generated::sphere(500, 1000);  // 998,000 faces
  return m;
}

const Tessel& mesh() {
  static const Tessel m(input().coords, input().indices);
  return m;
}

// The same mesh in CGAL's form. Vertices go in first, in input order, and `v` maps an input index
// to its handle, so each face keeps the corner order of the flat arrays.
const SurfaceMesh& surfaceMesh() {
  static const SurfaceMesh sm = [] {
    SurfaceMesh s;
    const auto& in = input();
    std::vector<SurfaceMesh::Vertex_index> v;
    for (size_t i = 0; i < in.coords.size(); i += 3)
      v.push_back(s.add_vertex(Kernel::Point_3(in.coords[i], in.coords[i + 1], in.coords[i + 2])));
    for (size_t i = 0; i < in.indices.size(); i += 3)
      s.add_face(v[size_t(in.indices[i])], v[size_t(in.indices[i + 1])], v[size_t(in.indices[i + 2])]);
    return s;
  }();
  return sm;
}

// Random directions at random radii; the unit sphere lies at radius 1.
Vector3d randomPoint(std::mt19937& rng, double r0, double r1) {
  // Three independent normal draws have no preferred direction, so the normalized vector is
  // uniform over the sphere; uniform draws from a cube would crowd towards its corners.
  std::normal_distribution<double> g;
  Vector3d d(g(rng), g(rng), g(rng));
  d.normalize();
  // The radius is uniform, not the volume, so a wide range puts more points per volume near the
  // centre.
  return std::uniform_real_distribution<double>(r0, r1)(rng) * d;
}

// Points near the surface, inside and out (deep inside a sphere every face
// is about as near, which no real query asks).
const std::vector<Vector3d>& points() {
  static const std::vector<Vector3d> p = [] {
    // The fixed seed gives each run, and each tree within it, the same points.
    std::mt19937 rng(7);
    std::vector<Vector3d> out(kQueries);
    for (Vector3d& q : out) q = randomPoint(rng, 0.97, 1.03);
    return out;
  }();
  return p;
}

// Rays from inside and around the sphere in random directions.
const std::vector<Ray3d>& rays() {
  static const std::vector<Ray3d> r = [] {
    std::mt19937 rng(11);
    std::vector<Ray3d> out(kQueries);
    for (Ray3d& ray : out) {
      // With radii up to 1.5, about two thirds of the origins lie inside the unit sphere, where a
      // ray in any direction meets the surface. The rest may miss, so the trees are timed on
      // misses too.
      const Vector3d o = randomPoint(rng, 0.0, 1.5);
      // Equal radii leave only the direction random, so the ray direction has unit length.
      ray = {o, randomPoint(rng, 1.0, 1.0)};
    }
    return out;
  }();
  return r;
}

// CGAL's tree refers to the surface mesh instead of copying it. The mesh is a static finished
// before this one, so it is also destroyed after it.
const CgalTree& cgalTree() {
  static const CgalTree tree = [] {
    const SurfaceMesh& sm = surfaceMesh();
    CgalTree t(faces(sm).first, faces(sm).second, sm);
    // CGAL otherwise builds on the first query, which would put the build inside the timed loop.
    t.build();
    // Prepares the extra search structure that gives nearest-point queries a good starting point.
    // The ray queries don't need it.
    t.accelerate_distance_queries();
    return t;
  }();
  return tree;
}

// `perIteration` is the work of one iteration; the library multiplies it by the iteration count
// and divides by the elapsed time. With 100,000 queries, 20 iterations in 2 s show as 1,000,000
// per second.
void rate(benchmark::State& state, const char* name, double perIteration) {
  state.counters[name] = benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate);
}

// The tree is local to the loop body, so each iteration pays for freeing it as well as for
// building it. The other build benchmarks do the same.
void buildTriangleTree(benchmark::State& state) {
  for (auto _ : state) {
    WoldAABBTree tree(mesh(), false);
    // Makes the result count as used, so the compiler can't drop the build.
    benchmark::DoNotOptimize(tree.GetRoot());
  }
  rate(state, "faces/s", double(mesh().ValidFaceCount()));
}

void buildFaceTree(benchmark::State& state) {
  for (auto _ : state) {
    AABBTree tree(mesh());
    benchmark::DoNotOptimize(tree.nodes().data());
  }
  rate(state, "faces/s", double(mesh().ValidFaceCount()));
}

void buildMeshTree(benchmark::State& state) {
  for (auto _ : state) {
    MeshAABBTree tree(mesh(), false);
    benchmark::DoNotOptimize(tree.GetRoot());
  }
  rate(state, "faces/s", double(mesh().ValidFaceCount()));
}

void buildCgal(benchmark::State& state) {
  const SurfaceMesh& sm = surfaceMesh();
  for (auto _ : state) {
    CgalTree tree(faces(sm).first, faces(sm).second, sm);
    // The constructor only takes in the faces; the hierarchy is made here. The structure for
    // distance queries is left out of this time.
    tree.build();
    benchmark::DoNotOptimize(tree.size());
  }
  rate(state, "faces/s", double(sm.number_of_faces()));
}

void nearestTriangleTree(benchmark::State& state) {
  const WoldAABBTree& tree = mesh().GetAABBTree(true);
  for (auto _ : state)
    for (const Vector3d& p : points()) benchmark::DoNotOptimize(tree.Project(p));
  rate(state, "queries/s", kQueries);
}

void nearestFaceTree(benchmark::State& state) {
  const AABBTree& tree = mesh().GetAlgAABBTree(true);
  for (auto _ : state)
    for (const Vector3d& p : points()) benchmark::DoNotOptimize(alg::findProjectionOnMesh(p, mesh(), tree));
  rate(state, "queries/s", kQueries);
}

void nearestCgal(benchmark::State& state) {
  const CgalTree& tree = cgalTree();
  for (auto _ : state)
    for (const Vector3d& p : points())
      benchmark::DoNotOptimize(tree.closest_point_and_primitive(Kernel::Point_3(p.x, p.y, p.z)));
  rate(state, "queries/s", kQueries);
}

template <class Tree>
void rayHits(benchmark::State& state, const Tree& tree) {
  int hits = 0;
  for (auto _ : state) {
    hits = 0;
    // Every ray gets a fresh hit record, so no result of the ray before can shorten or alter the
    // next search.
    for (const Ray3d& r : rays()) {
      RaycastHitInfo3d hit;
      hits += tree.RaycastHit(r, hit);
    }
  }
  rate(state, "rays/s", kQueries);
  // `hits` restarts with each iteration, so this is the share of one pass. The ray benchmarks
  // should agree on it, which shows that they answer the same question.
  state.counters["hit"] = double(hits) / kQueries;
}

void rayTriangleTree(benchmark::State& state) { rayHits(state, mesh().GetAABBTree(true)); }

// The temporary tree is built before `rayHits` starts its loop and lives until that call returns.
void rayMeshTree(benchmark::State& state) { rayHits(state, MeshAABBTree(mesh(), false)); }

void rayCgal(benchmark::State& state) {
  const CgalTree& tree = cgalTree();
  int hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Ray3d& r : rays()) {
      const Kernel::Ray_3 ray(Kernel::Point_3(r.origin.x, r.origin.y, r.origin.z),
                              Kernel::Direction_3(r.direction.x, r.direction.y, r.direction.z));
      // Asks for the nearest hit, not just any, to match the work of `RaycastHit`. The result is
      // empty on a miss, so the cast counts hits. Converting the ray to CGAL's types is part of
      // the timed work.
      hits += bool(tree.first_intersection(ray));
    }
  }
  rate(state, "rays/s", kQueries);
  state.counters["hit"] = double(hits) / kQueries;
}

}  // namespace

int main(int argc, char** argv) {
  // Each row pairs one of our benchmarks with its peer. A peer may serve several rows, and then
  // runs again under each name.
  const struct {
    const char* name;
    void (*ours)(benchmark::State&);
    void (*peer)(benchmark::State&);
  } cases[] = {{"BuildTriangleTree", buildTriangleTree, buildCgal},
               {"BuildFaceTree", buildFaceTree, buildCgal},
               {"BuildMeshTree", buildMeshTree, buildCgal},
               {"NearestTriangleTree", nearestTriangleTree, nearestCgal},
               {"NearestFaceTree", nearestFaceTree, nearestCgal},
               {"RayTriangleTree", rayTriangleTree, rayCgal},
               {"RayMeshTree", rayMeshTree, rayCgal}};
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark((std::string(c.name) + "/Tessel").c_str(), c.ours)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(c.name) + "/CGAL").c_str(), c.peer)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  // Inputs are made once, outside every timed loop.
  mesh();
  // The CGAL tree is not made here but on first use, still ahead of the loop that queries it.
  surfaceMesh();
  points();
  rays();
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
