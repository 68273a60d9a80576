// The self-intersection search on the two arches (neighbouring crowns touch)
// against CGAL's does_self_intersect and self_intersections, and the
// intersection contours of two overlapping study models (one moved 0.3 mm
// and turned 5 degrees) against CGAL's corefinement intersection step
// (surface_intersection). Our face trees are rebuilt inside every timed call,
// as CGAL builds its boxes (the CachedTree case keeps it). Counters give the answer size beside each time
// (pairs; contours, points and polyline length) so a fast wrong answer shows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/intersection.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include "RatioReporter.h"
#include "Tessel/boolean/IntersectionContours.h"
#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "support/DataFiles.h"

namespace {

using namespace wold;
namespace PMP = CGAL::Polygon_mesh_processing;

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

// Every raw vertex slot is added, free ones too, so that vertex i keeps the number i and the
// corner ids of a face can be used unchanged; leaving a slot out would shift all later ones. A
// null xf means the points are taken as they are.
SurfaceMesh toSurfaceMesh(const Tessel& m, const Affine3d* xf = nullptr) {
  SurfaceMesh sm;
  for (size_t v = 0; v < m.RawVertexCount(); ++v) {
    Vector3d p = m.GetVertex(VertId(int(v)));
    if (xf) p = (*xf)(p);
    sm.add_vertex(Kernel::Point_3(p.x, p.y, p.z));
  }
  for (const FaceId f : m.FaceIndexIter()) {
    const Index<VertId, 3> c = m.GetFaceVerts(f);
    sm.add_face(SurfaceMesh::Vertex_index(c[0].id), SurfaceMesh::Vertex_index(c[1].id),
                SurfaceMesh::Vertex_index(c[2].id));
  }
  return sm;
}

struct Input {
  Tessel mesh;
  SurfaceMesh sm;
};

// Returns null when the file is not found. The CGAL mesh is made from the finished Tessel, not
// from the flat arrays, so both sides search the same vertices and faces. The object is never
// freed: arch holds it until the process ends.
Input* load(const char* name) {
  const auto path = testdata::find(name);
  if (!path) return nullptr;
  const generated::FlatMesh flat = testdata::readObjArrays(*path);
  auto* in = new Input{Tessel(flat.coords, flat.indices), {}};
  in->sm = toSurfaceMesh(in->mesh);
  return in;
}

// The first call loads both arches, whichever k it asks for, and it comes before the timing loop.
// k must be 0 or 1, in the same order as in archName, or the results would stand under the wrong
// name.
Input* arch(int k) {
  static Input* arches[2] = {load("dental/case0_lower.obj"), load("dental/case0_upper.obj")};
  return arches[k];
}

const char* archName(int k) { return k == 0 ? "lower" : "upper"; }

void selfPairsTessel(benchmark::State& state, int k) {
  Input* in = arch(k);
  if (!in) return state.SkipWithError("arches not found");
  size_t pairs = 0;
  for (auto _ : state) {
    in->mesh.updateTimeStamp();  // the tree is rebuilt inside the call
    const auto r = alg::findSelfCollidingTrianglePairs(in->mesh);
    // An empty answer counts as 0 pairs, so a counter of 0 can mean either no pairs or no answer.
    pairs = r ? r->size() : 0;
    benchmark::DoNotOptimize(pairs);
  }
  state.counters["pairs"] = double(pairs);
}

void selfPairsCgal(benchmark::State& state, int k) {
  Input* in = arch(k);
  if (!in) return state.SkipWithError("arches not found");
  size_t pairs = 0;
  for (auto _ : state) {
    std::vector<std::pair<SurfaceMesh::Face_index, SurfaceMesh::Face_index>> out;
    // The tag runs the search in parallel when CGAL is built with TBB and sequentially otherwise.
    // The order of the pairs may then vary, but only their number is used.
    PMP::self_intersections<CGAL::Parallel_if_available_tag>(in->sm, std::back_inserter(out));
    pairs = out.size();
    benchmark::DoNotOptimize(pairs);
  }
  state.counters["pairs"] = double(pairs);
}

void anyTessel(benchmark::State& state, int k, bool cachedTree) {
  Input* in = arch(k);
  if (!in) return state.SkipWithError("arches not found");
  bool any = false;
  for (auto _ : state) {
    // A new time stamp makes the cached face tree stale, so the call builds it again. With
    // cachedTree set the stamp stays, and a tree built by an earlier call, even one from another
    // benchmark on the same arch, is reused.
    if (!cachedTree) in->mesh.updateTimeStamp();
    any = alg::findSelfCollidingTriangles(in->mesh, nullptr).value_or(false);
    benchmark::DoNotOptimize(any);
  }
  state.counters["found"] = any;
}

void anyCgal(benchmark::State& state, int k) {
  Input* in = arch(k);
  if (!in) return state.SkipWithError("arches not found");
  bool any = false;
  for (auto _ : state) {
    any = PMP::does_self_intersect<CGAL::Parallel_if_available_tag>(in->sm);
    benchmark::DoNotOptimize(any);
  }
  state.counters["found"] = any;
}

// Two study models, the second moved 0.3 mm and turned 5 degrees about an
// oblique axis through its centre.
struct Pair {
  // a and b hold the same unmoved coordinates, and xf carries b into place during the search. sb
  // already has xf worked into its points, as the CGAL call is given no transform; moving b as
  // well would apply xf twice.
  Tessel a, b;
  Affine3d xf;
  SurfaceMesh sa, sb;
};

// Rodrigues' formula for a turn by angle radians about k, which must have length 1. At angle 0, c
// = 1 and s = t = 0, which leaves the identity.
Matrix3d rotation(const Vector3d& k, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return Matrix3d(Vector3d(c + t * k.x * k.x, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y),
                  Vector3d(t * k.x * k.y + s * k.z, c + t * k.y * k.y, t * k.y * k.z - s * k.x),
                  Vector3d(t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, c + t * k.z * k.z));
}

Pair* models() {
  static Pair* p = []() -> Pair* {
    const auto path = testdata::find("dental/case0_upper_model.obj");
    if (!path) return nullptr;
    const generated::FlatMesh flat = testdata::readObjArrays(*path);
    auto* m = new Pair{Tessel(flat.coords, flat.indices), {}, {}, {}, {}};
    m->b = m->a;
    const Vector3d c = m->a.ComputeBoundBox().center();
    // The product acts from right to left: the box centre goes to the origin, the turn leaves it
    // there, and the last move puts it at c + (0.3, 0, 0). Without the first shift the turn would
    // also swing the model about the origin, and the overlap would depend on where the file places
    // it.
    m->xf = Affine3d::translation(c + Vector3d(0.3, 0, 0)) *
            Affine3d::linear(rotation(Vector3d(1, 2, 3).normalized(), 5 * M_PI / 180)) * Affine3d::translation(-c);
    m->sa = toSurfaceMesh(m->a);
    m->sb = toSurfaceMesh(m->b, &m->xf);
    return m;
  }();
  return p;
}

// Sums the segments between neighbouring points: (0,0,0), (3,0,0), (3,4,0) gives 3 + 4 = 7. Fewer
// than two points give 0. A closed line gets its last segment only if its first point is repeated
// at the end.
double polylineLength(const std::vector<Vector3d>& line) {
  double sum = 0;
  for (size_t i = 1; i < line.size(); ++i) sum += (line[i] - line[i - 1]).length();
  return sum;
}

void contoursTessel(benchmark::State& state) {
  Pair* p = models();
  if (!p) return state.SkipWithError("study models not found");
  std::vector<std::vector<Vector3d>> lines;
  for (auto _ : state) {
    // Each mesh has its own tree, so both need a new stamp; with only one, half of the building
    // would drop out of the time.
    p->a.updateTimeStamp();
    p->b.updateTimeStamp();
    lines = alg::findIntersectionContours(p->a, p->b, &p->xf);
    benchmark::DoNotOptimize(lines.data());
  }
  size_t points = 0;
  double length = 0;
  for (const auto& l : lines) {
    points += l.size();
    length += polylineLength(l);
  }
  state.counters["contours"] = double(lines.size());
  state.counters["points"] = double(points);
  state.counters["length_mm"] = length;
}

void contoursCgal(benchmark::State& state) {
  Pair* p = models();
  if (!p) return state.SkipWithError("study models not found");
  std::vector<std::vector<Kernel::Point_3>> lines;
  for (auto _ : state) {
    // The back inserter appends, so without this the contours of all iterations would pile up:
    // three iterations of 4 contours would count as 12.
    lines.clear();
    // Takes both meshes as const, so unlike a corefinement in place it needs no fresh copies for
    // each iteration.
    PMP::surface_intersection(p->sa, p->sb, std::back_inserter(lines));
    benchmark::DoNotOptimize(lines.data());
  }
  size_t points = 0;
  double length = 0;
  for (const auto& l : lines) {
    points += l.size();
    // The same sum as polylineLength, so length_mm can be compared between the two sides.
    for (size_t i = 1; i < l.size(); ++i) length += std::sqrt(CGAL::to_double(CGAL::squared_distance(l[i], l[i - 1])));
  }
  state.counters["contours"] = double(lines.size());
  state.counters["points"] = double(points);
  state.counters["length_mm"] = length;
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 0; k < 2; ++k) {
    // This local string hides the function arch for the rest of the loop body.
    const std::string arch = std::string("SelfPairs_") + archName(k);
    // Wall time is what RatioReporter compares; it also covers work done on other threads, which
    // the main thread's CPU time would miss.
    benchmark::RegisterBenchmark((arch + "/Tessel").c_str(), selfPairsTessel, k)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((arch + "/CGAL").c_str(), selfPairsCgal, k)->UseRealTime()->Unit(benchmark::kMillisecond);
    const std::string any = std::string("SelfAny_") + archName(k);
    benchmark::RegisterBenchmark((any + "/Tessel").c_str(), anyTessel, k, false)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((any + "/CGAL").c_str(), anyCgal, k)->UseRealTime()->Unit(benchmark::kMillisecond);
    // As a mesh answers repeated questions: its face tree is cached.
    const std::string cached = std::string("SelfAnyCachedTree_") + archName(k);
    benchmark::RegisterBenchmark((cached + "/Tessel").c_str(), anyTessel, k, true)->UseRealTime()->Unit(benchmark::kMillisecond);
    // The same CGAL run as for SelfAny, registered again because the reporter only pairs runs with
    // the same text before the slash; without it the cached case would have no ratio.
    benchmark::RegisterBenchmark((cached + "/CGAL").c_str(), anyCgal, k)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Contours_models/Tessel", contoursTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Contours_models/CGAL", contoursCgal)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
