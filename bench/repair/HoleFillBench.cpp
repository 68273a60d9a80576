// Filling one hole of 500 rim edges cut into a bumpy sphere,
// against CGAL's hole triangulation (and, for reference, its triangulation
// with refinement and fairing) on the same input. Beside each time: the
// patch's area over the area of the surface that was cut away, and the mean
// distance of the patch's face centres from the cut-away vertices (mm).
// With the real meshes: the open rim of a whole arch scan under every metric
// of the fill operator, and 30 small holes punched into a study model filled
// one by one, each with the crossing face pairs the fill added.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <limits>
#include <optional>
#include <vector>

#include <CGAL/Polygon_mesh_processing/triangulate_hole.h>
#include "CgalSurfaceMesh.h"
#include "RatioReporter.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/remesh/AlgFillHoleSmart.h"
#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/repair/MeshFillHole.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"

namespace {

using bench::Kernel;
using bench::SurfaceMesh;
namespace PMP = CGAL::Polygon_mesh_processing;

// The synthetic hole and what is needed to judge its patch: the area and the vertices of the
// surface that was there before the cut.
struct Input {
  generated::FlatMesh mesh;            // the neighbourhood with the hole
  std::vector<wold::Vector3d> removed;  // vertices of the cut-away surface
  double removedArea = 0;
  int rimEdges = 0;
  int rimA = -1, rimB = -1;  // a rim edge: its hole side runs from rimA to rimB
};

// Half the length of the cross product: corners (0,0,0), (2,0,0) and (0,3,0) give 6 / 2 = 3.
// Collinear corners give 0.
double triangleArea(const wold::Vector3d& a, const wold::Vector3d& b, const wold::Vector3d& c) {
  return 0.5 * cross(b - a, c - a).length();
}

// The cap ends at ring 19, whose 500 segments become the rim. Changing kSegments therefore changes
// the size of the hole, changing kCapRings its width.
constexpr int kRings = 200, kSegments = 500, kCapRings = 20;

// A bumpy sphere of radius about 10 without its north cap: the rim of 500
// edges rises and falls with the bumps, so no plane holds it.
std::optional<Input> makeInput() {
  generated::FlatMesh sphere = generated::sphere(kRings, kSegments, 10.0);
  for (size_t i = 0; i < sphere.coords.size(); i += 3) {
    double* p = &sphere.coords[i];
    // Both angles are read before the point is scaled below, while it still lies on the sphere of
    // radius 10. The clamp catches a quotient rounded just past 1, for which acos would return
    // NaN.
    const double phi = std::atan2(p[1], p[0]), theta = std::acos(std::clamp(p[2] / 10.0, -1.0, 1.0));
    // The two waves add at most 0.08 and 0.04, so the radius stays between 8.8 and 11.2 and never
    // reaches zero.
    const double scale = 1 + 0.08 * std::sin(7 * phi) * std::sin(3 * theta) + 0.04 * std::cos(11 * phi);
    for (int k = 0; k < 3; ++k) p[k] *= scale;
  }
  // Vertex 0 and rings 1 .. kCapRings - 1 form the cap.
  const int lastCapVertex = (kCapRings - 1) * kSegments;
  Input in;
  // All vertices are kept, also those of the cap that no face uses any more. The indices of the
  // remaining faces stay valid without renumbering.
  in.mesh.coords = sphere.coords;
  auto point = [&](int v) { return wold::Vector3d(sphere.coords[3 * size_t(v)], sphere.coords[3 * size_t(v) + 1],
                                                  sphere.coords[3 * size_t(v) + 2]); };
  for (size_t f = 0; f + 2 < sphere.indices.size(); f += 3) {
    const int a = sphere.indices[f], b = sphere.indices[f + 1], c = sphere.indices[f + 2];
    // A face goes only if all three corners are in the cap, that is, have an index up to 19 * 500
    // = 9500. Faces between rings 19 and 20 stay, which makes ring 19 the rim.
    if (std::max({a, b, c}) <= lastCapVertex) {
      in.removedArea += triangleArea(point(a), point(b), point(c));
      // A vertex is stored once for each removed face around it. The repeats do not alter a
      // nearest distance.
      for (int v : {a, b, c}) in.removed.push_back(point(v));
      continue;
    }
    in.mesh.indices.insert(in.mesh.indices.end(), {a, b, c});
  }
  const wold::Tessel part(in.mesh.coords, in.mesh.indices);
  for (wold::EdgeId e : part.EdgeIndicesIter())
    if (part.IsBoundary(e)) {
      ++in.rimEdges;
      // Picks the half-edge that has no face on its left, the side a fill must start from. Each
      // boundary edge overwrites the last one, which is enough because any edge of the single hole
      // identifies it.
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
    // Works with squared distances and takes one root per face at the end. Every removed vertex is
    // tried, which is affordable since this runs after the timing.
    for (const wold::Vector3d& p : in.removed) best = std::min(best, distanceSq(c, p));
    dist += std::sqrt(best);
  }
  // A value of 1 means the patch has the area of the lost surface; a flatter patch comes out below
  // it.
  state.counters["area/cut"] = area / in.removedArea;
  state.counters["dist_mm"] = patch.empty() ? 0 : dist / double(patch.size());
  state.counters["faces"] = double(patch.size());
  state.counters["rim"] = in.rimEdges;
}

void fillTessel(benchmark::State& state) {
  const Input& in = *input();
  const wold::Tessel original(in.mesh.coords, in.mesh.indices);
  // Looked up once by its two vertices. Each run starts from a copy of original, so the same
  // half-edge id applies to every copy.
  const wold::HEdgeId h = original.findHalfEdge(wold::VertId(in.rimA), wold::VertId(in.rimB));
  wold::Tessel mesh;
  wold::FaceBitSet created;
  for (auto _ : state) {
    state.PauseTiming();
    mesh = original;
    // Emptied for each run so that the set holds the faces of this fill only; the patch is read
    // from the last run's mesh.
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
  // Sums the same boundary edges that makeInput counted in rimEdges, so the quotient below is
  // their mean length: 500 edges of 60 mm in total give a limit of 0.12 mm.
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

// Serves both the plain triangulation and the one with refinement and fairing, chosen by the flag
// given at registration. The border half-edge must be the one without a face, hence the direction
// from rimA to rimB.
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
    // The back inserters append, so without clearing, the faces of earlier runs would be counted
    // in the patch again.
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


// ---- Real meshes ---------------------------------------------------------

int crossingPairs(const wold::Tessel& mesh) {
  // A search that returns no result is reported as -1, apart from a true count of 0.
  const auto pairs = wold::alg::findSelfCollidingTrianglePairs(wold::RegionMesh<wold::FaceTag>(mesh));
  return pairs ? int(pairs->size()) : -1;
}

// Renumbers through a table instead of compacting, so the mesh can stay const. The table is sized
// with removed vertices included, because idx() may run past the number of live ones.
generated::FlatMesh toFlat(const SurfaceMesh& sm) {
  generated::FlatMesh out;
  std::vector<int> index(sm.num_vertices(), -1);
  for (SurfaceMesh::Vertex_index v : sm.vertices()) {
    index[size_t(v.idx())] = int(out.coords.size() / 3);
    const auto& p = sm.point(v);
    out.coords.insert(out.coords.end(), {p.x(), p.y(), p.z()});
  }
  for (SurfaceMesh::Face_index f : sm.faces())
    for (SurfaceMesh::Vertex_index v : CGAL::vertices_around_face(sm.halfedge(f), sm))
      out.indices.push_back(index[size_t(v.idx())]);
  return out;
}

// A real mesh with one or more holes. removed stays empty for the scan, whose rim is its own and
// not cut, and realQuality then leaves out the distance.
struct RealInput {
  generated::FlatMesh mesh;
  std::vector<std::pair<int, int>> rims;  // one boundary edge a hole: its hole side a -> b
  std::vector<wold::Vector3d> removed;    // vertices of the punched-out surface
  int before = 0;                         // crossing pairs of the input
};

// Returns one entry per rim, so its size is also the number of holes. Each unseen boundary edge
// starts a walk that marks its whole rim; a triangular hole 0 -> 1 -> 2 yields a single pair and
// three marked edges.
std::vector<std::pair<int, int>> holeSides(const wold::Tessel& mesh) {
  std::vector<std::pair<int, int>> out;
  wold::EdgeBitSet seen(mesh.RawEdgeCount());
  for (wold::EdgeId e : mesh.EdgeIndicesIter()) {
    if (!mesh.IsBoundary(e) || seen.test(e)) continue;
    wold::HEdgeId h = mesh.HELeft(wold::hedgeOf(e, 0)).isValid() ? wold::hedgeOf(e, 1) : wold::hedgeOf(e, 0);
    out.emplace_back(mesh.HEOrg(h).id, mesh.HEDest(h).id);
    const wold::HEdgeId start = h;
    // The step limit ends the walk even if the rim does not lead back to its start.
    for (size_t step = 0; step < mesh.RawEdgeCount(); ++step) {
      seen.set(wold::edgeOf(h));
      // twin(h) leaves the far end of h, and its neighbour in the ring around that vertex is the
      // next half-edge with the hole on the same side.
      h = mesh.HEPrevOneRing(wold::twin(h));
      if (h == start) break;
    }
  }
  return out;
}

std::optional<RealInput> scanRim() {
  const auto path = testdata::find("dental/case0_upper_scan.obj");
  if (!path) return std::nullopt;
  RealInput in;
  in.mesh = testdata::readObjArrays(*path);
  const wold::Tessel mesh(in.mesh.coords, in.mesh.indices);
  in.rims = holeSides(mesh);
  in.before = crossingPairs(mesh);
  return in;
}

// 30 holes of about 1.5 mm radius spread over the study model.
std::optional<RealInput> punchedModel() {
  const auto path = testdata::find("dental/case0_upper_model.obj");
  if (!path) return std::nullopt;
  const generated::FlatMesh model = testdata::readObjArrays(*path);
  const size_t verts = model.coords.size() / 3, faces = model.indices.size() / 3;
  auto point = [&](size_t v) { return wold::Vector3d(model.coords[3 * v], model.coords[3 * v + 1], model.coords[3 * v + 2]); };
  std::vector<wold::Vector3d> seeds;
  // Takes the middle of 30 equal ranges of vertex numbers: with 60,000 vertices these are 1000,
  // 3000 and so on up to 59,000. Multiplying before dividing keeps the rounding from adding up.
  for (int k = 0; k < 30; ++k) seeds.push_back(point(size_t(k) * verts / 30 + verts / 60));
  RealInput in;
  in.mesh.coords = model.coords;
  for (size_t f = 0; f < faces; ++f) {
    const int* c = &model.indices[3 * f];
    // All three corners must be near the same seed. A face reaching out of the ball stays, so the
    // rim follows existing edges.
    bool cut = false;
    for (const wold::Vector3d& s : seeds)
      if (distanceSq(point(size_t(c[0])), s) < 1.5 * 1.5 && distanceSq(point(size_t(c[1])), s) < 1.5 * 1.5 &&
          distanceSq(point(size_t(c[2])), s) < 1.5 * 1.5)
        cut = true;
    if (cut) {
      for (int k = 0; k < 3; ++k) in.removed.push_back(point(size_t(c[k])));
      continue;
    }
    in.mesh.indices.insert(in.mesh.indices.end(), {c[0], c[1], c[2]});
  }
  const wold::Tessel mesh(in.mesh.coords, in.mesh.indices);
  // Found by walking the mesh rather than assumed to be 30: cuts that meet share a rim, and any
  // rim the model already had is listed too.
  in.rims = holeSides(mesh);
  in.before = crossingPairs(mesh);
  return in;
}

const std::optional<RealInput>& realInput(bool scan) {
  // The first call loads both meshes, whichever is asked for, and also runs their crossing
  // searches. main makes that call before any benchmark starts.
  static const std::optional<RealInput> rim = scanRim(), holes = punchedModel();
  return scan ? rim : holes;
}

void realQuality(benchmark::State& state, const RealInput& in, const wold::Tessel& filled) {
  // Only the pairs the fill added are of interest, so those already in the input are subtracted.
  state.counters["crossings"] = crossingPairs(filled) - in.before;
  state.counters["open"] = double(holeSides(filled).size());
  if (in.removed.empty()) return;
  double dist = 0;
  int count = 0;
  for (wold::VertId v : filled.VertexIndicesIter()) {
    // Relies on new vertices being numbered after the input's: with 300 coordinates, ids 0 to 99
    // are old and 100 is the first new one. A fill that adds no vertices leaves count at 0, and
    // the figure is then 0.
    if (size_t(v.id) * 3 < in.mesh.coords.size()) continue;  // only the new vertices
    double best = std::numeric_limits<double>::max();
    for (const wold::Vector3d& p : in.removed) best = std::min(best, distanceSq(filled.GetVertex(v), p));
    dist += std::sqrt(best);
    ++count;
  }
  state.counters["newvert_dist_mm"] = count ? dist / count : 0;
}

// The fill operator as the flat interface runs it: fill type 0 (planned) or
// 3 (refined, smoothed with its surroundings), a given metric.
void fillRealTessel(benchmark::State& state, bool scan, int fillType, int metric) {
  const auto& in = realInput(scan);
  if (!in) return state.SkipWithError("test data not found");
  const wold::Tessel original(in->mesh.coords, in->mesh.indices);
  // The object is shared with every MeshFillHole below, so each run replaces its content and not
  // the pointer.
  auto mesh = std::make_shared<wold::Tessel>();
  for (auto _ : state) {
    state.PauseTiming();
    *mesh = original;
    state.ResumeTiming();
    // One timed run fills every hole in turn. The rims are kept as vertex pairs and looked up
    // afresh, because each fill changes the mesh that the next one works on.
    for (const auto& [a, b] : in->rims) {
      wold::MeshFillHole fill(mesh);
      fill.SetBoundaryEdge(wold::edgeOf(mesh->findHalfEdge(wold::VertId(a), wold::VertId(b))));
      fill.SetFillMode(fillType == 0 ? wold::MeshFillHole::PlannedTriangulation : wold::MeshFillHole::PlannedRefined);
      fill.SetSmooth(fillType == 3);
      fill.SetSmoothNearby(fillType == 3);
      fill.SetMetric(wold::MeshFillHole::HoleMetric(metric));
      fill.Update({});
    }
  }
  realQuality(state, *in, *mesh);
}

void fillRealCgal(benchmark::State& state, bool scan) {
  const auto& in = realInput(scan);
  if (!in) return state.SkipWithError("test data not found");
  const SurfaceMesh original = bench::toSurfaceMesh(in->mesh);
  SurfaceMesh sm;
  for (auto _ : state) {
    state.PauseTiming();
    sm = original;
    state.ResumeTiming();
    for (const auto& [a, b] : in->rims) {
      // Required as output by the CGAL call but not read: the quality is taken from the whole
      // filled mesh.
      std::vector<SurfaceMesh::Face_index> faces;
      PMP::triangulate_hole(sm, sm.halfedge(SurfaceMesh::Vertex_index(a), SurfaceMesh::Vertex_index(b)),
                            std::back_inserter(faces));
    }
  }
  // Converted so that crossings and open rims are measured by the same code as for our own fill.
  const generated::FlatMesh flat = toFlat(sm);
  realQuality(state, *in, wold::Tessel(flat.coords, flat.indices));
}
}  // namespace

int main(int argc, char** argv) {
  // Also builds the synthetic input here, ahead of the first measured run.
  std::printf("hole of %d rim edges in a mesh of %zu faces\n", input()->rimEdges, input()->mesh.indices.size() / 3);
  benchmark::RegisterBenchmark("FillHole/Tessel", fillTessel)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FillHole/CGAL", fillCgal, false)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FillHole/CGALRefineFair", fillCgal, true)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SmartFill/Tessel", fillTesselSmart)->UseRealTime()->Unit(benchmark::kMillisecond);
  // The same function and flag as FillHole/CGALRefineFair, registered again so that it has a row
  // in the SmartFill group.
  benchmark::RegisterBenchmark("SmartFill/CGALRefineFair", fillCgal, true)->UseRealTime()->Unit(benchmark::kMillisecond);
  if (realInput(true))
    std::printf("scan rim: %zu holes, %d crossing pairs before\n", realInput(true)->rims.size(), realInput(true)->before);
  if (realInput(false))
    std::printf("study model: %zu punched holes, %d crossing pairs before\n", realInput(false)->rims.size(),
                realInput(false)->before);
  // One fill a run, the median of three runs: a single run is at the mercy
  // of whatever else the machine does.
  for (int metric = 0; metric <= 4; ++metric)
    benchmark::RegisterBenchmark(("ScanRim/metric" + std::to_string(metric) + "/Tessel").c_str(), fillRealTessel, true,
                                 0, metric)
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
  // The peer has one weighting; it stands beside each metric.
  for (int metric = 0; metric <= 4; ++metric)
    benchmark::RegisterBenchmark(("ScanRim/metric" + std::to_string(metric) + "/CGAL").c_str(), fillRealCgal, true)
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
  // The arguments after the function are scan, fillType and metric: the scan, refined and
  // smoothed, under metric 2, in a single run.
  benchmark::RegisterBenchmark("ScanRimRefined/metric2/Tessel", fillRealTessel, true, 3, 2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
  for (int metric : {0, 2})
    benchmark::RegisterBenchmark(("SmallHoles/metric" + std::to_string(metric) + "/Tessel").c_str(), fillRealTessel,
                                 false, 0, metric)
        ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("SmallHoles/metric2/CGAL", fillRealCgal, false)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("SmallHolesRefined/metric2/Tessel", fillRealTessel, false, 3, 2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
}
