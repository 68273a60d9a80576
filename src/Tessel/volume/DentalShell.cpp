/*
 * Builds a closed shell around part of a model by offsetting, cutting and stitching meshes.
 * generateShellFromDentalModel runs the stages in order: the outer surface is offset from the
 * model and remeshed, the inner one is offset back from that result, both are cut along the same
 * curve, and createShell joins them. createShell edits the meshes it is given: it smooths their
 * borders, builds a rim on the inner border, appends the pieces into the inner mesh and closes the
 * two remaining gaps. Borders are looked up again after steps that change the topology, because
 * the stitches are addressed by half-edge ids.
 */
#include "Tessel/volume/DentalShell.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>

#include "Tessel/boolean/GeodesicPathCut.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/AABBTreePolyline.h"
#include "Tessel/math/VectorMath.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshGeodesicPath.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/RegionGrow.h"
#include "Tessel/smooth/DenoiseViaNormals.h"
#include "Tessel/smooth/MeshSmoother.h"
#include "Tessel/smooth/Relaxation.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/ProgressLatch.h"
#include "Tessel/volume/ShellSurface.h"

namespace wold {

namespace dentalshell {

namespace {

// Lower bound for a usable perimeter, rim radius or rim shift; below it the quantity counts as
// zero.
constexpr double kTiny = 1e-12;
// Faces an equilateral tiling of the outer surface may need; past this (a
// thickness far beyond the model's size, a non-finite setting) the remesh
// would not end in reasonable time or memory.
constexpr double kMaxShellFaces = double(1 << 25);

// `params` keeps only a pointer to `verts`, so the set has to outlive the relax call. Vertices
// outside it are not in the region.
void relaxVerts(Tessel& mesh, const VertBitSet& verts, int iterations, double strength) {
  alg::MeshRelaxParams params;
  params.iterations = iterations;
  params.region = &verts;
  params.strength = strength;
  alg::relax(mesh, params);
}

// Ids of deleted faces are skipped, so a face set taken before an edit can still be passed in.
VertBitSet cornersOf(const Tessel& mesh, const FaceBitSet& faces) {
  VertBitSet verts(mesh.RawVertexCount());
  for (const FaceId f : faces) {
    if (!mesh.Valid(f)) continue;
    for (const VertId v : mesh.GetFaceVertsUnsafe(f).v) verts.set(v);
  }
  return verts;
}

// Relaxes the seam a stitch made: its faces grown by three layers, less the
// rim, whose shape is already final.
void relaxSeam(Tessel& mesh, const FaceBitSet& newFaces, const FaceBitSet& rimFaces) {
  FaceBitSet region = newFaces;
  // The sets can be shorter than the mesh: rimFaces is sized before the stitches add faces. Both
  // are brought to the current face count before one is expanded and the other subtracted.
  region.resize(mesh.RawFaceCount());
  alg::expandFacesIterative(mesh, region, 3);
  FaceBitSet rim = rimFaces;
  rim.resize(mesh.RawFaceCount());
  region -= rim;
  // Only rim faces were taken out, not their corners: a vertex shared by the rim and a seam face
  // is still relaxed, which blends the join.
  relaxVerts(mesh, cornersOf(mesh, region), 5, 0.2);
}

// `a` and `b` are half-edges on the two borders to join. `newFaces` is overwritten, not added to,
// and is filled whatever the status says.
std::unique_ptr<MeshOperatorStatus> stitch(const std::shared_ptr<Tessel>& mesh, HEdgeId a, HEdgeId b,
                                           double targetEdgeLength, FaceBitSet& newFaces) {
  MeshFillHole fill(mesh);
  fill.SetFillMode(MeshFillHole::PlannedRemesh);
  fill.SetMetric(MeshFillHole::MinAreaMetric);
  fill.SetTargetEdgeLength(targetEdgeLength);
  fill.SetBoundaryEdges(a, b);
  auto status = fill.Update({});
  newFaces = fill.GetNewFaces();
  return status;
}

// Position, outward tangent and normal at each border vertex, resampled
// evenly by arc length.
struct BorderSamples {
  std::vector<Vector3d> positions, directions, normals;
};

// Needs a loop of at least one half-edge, as a zero perimeter reads element 0; buildShellRim
// checks this first.
BorderSamples sampleBorder(const Tessel& mesh, const BoundaryLoop& loop, double sampleLength) {
  const size_t n = loop.size();
  BorderSamples raw;
  for (size_t i = 0; i < n; ++i) {
    const HEdgeId h = loop[i], p = loop[(i + n - 1) % n];
    const VertId v = mesh.HEOrg(h);
    const Vector3d normal = mesh.Valid(v) ? mesh.GetVertexNormalUnsafe(v).normalized() : Vector3d();
    const Vector3d c = mesh.HEDir(h).normalized(), q = mesh.HEDir(p).normalized();
    raw.positions.push_back(mesh.HEOrgPos(h));
    raw.normals.push_back(normal);
    // Edge direction x normal points away from a surface on the edge's left: an edge along +x with
    // normal +z gives -y. The edges before and after the corner are averaged with equal weight,
    // whatever their lengths.
    raw.directions.push_back((cross(c, normal).normalized() + cross(q, normal).normalized()).normalized());
  }
  // along[i] is the arc length from corner 0 to corner i; the extra entry closes the loop and
  // holds the perimeter.
  std::vector<double> along(n + 1, 0.0);
  for (size_t i = 0; i < n; ++i) along[i + 1] = along[i] + distance(raw.positions[i], raw.positions[(i + 1) % n]);
  const double perimeter = along[n];
  // The count is rounded down but never under 30. A perimeter of 10 at length 0.3 gives 33 samples
  // about 0.303 apart; a perimeter of 6 would give 20, so it gets 30, spaced 0.2.
  const int count = std::max(30, int(perimeter / sampleLength));
  BorderSamples out;
  size_t seg = 0;
  for (int k = 0; k < count; ++k) {
    if (perimeter < kTiny) {
      out.positions.push_back(raw.positions[0]);
      out.directions.push_back(raw.directions[0]);
      out.normals.push_back(raw.normals[0]);
      continue;
    }
    // k stays below count, so the last sample stops short of the start and does not duplicate it.
    // `s` only grows, so `seg` moves forward from where it was. With corners at 0, 1 and 3, s = 2
    // falls in segment 1 at t = 0.5.
    const double s = perimeter * k / count;
    while (seg + 1 < n && along[seg + 1] <= s) ++seg;
    const double len = along[seg + 1] - along[seg];
    const double t = len > 0 ? (s - along[seg]) / len : 0.0;
    const size_t next = (seg + 1) % n;
    out.positions.push_back((1 - t) * raw.positions[seg] + t * raw.positions[next]);
    // Blending shortens unit vectors (halfway between two at right angles the length is about
    // 0.71), so directions and normals are normalized again; otherwise the tube would narrow
    // there.
    out.directions.push_back(((1 - t) * raw.directions[seg] + t * raw.directions[next]).normalized());
    out.normals.push_back(((1 - t) * raw.normals[seg] + t * raw.normals[next]).normalized());
  }
  return out;
}

}  // namespace

// A cell of 0.2 gives 0.3; 0.1 gives 0.15, raised to 0.2; 0.3 gives 0.45, lowered to 0.4.
double edgeLengthForCellSize(double cellSize) { return std::clamp(cellSize * 1.5, 0.2, 0.4); }

std::shared_ptr<Tessel> cutShellAlongCurve(const Tessel& surface, const std::vector<Vector3d>& curve,
                                           const Vector3d& direction) {
  MeshGeodesicPath path(surface);
  path.SetPoints(curve);
  path.SetLoop(true);
  path.SetPathFindMethod(2);
  path.SetReduceIter(20);
  path.SetUntangleProjection(true);
  if (path.Update({})->IsFailed()) return nullptr;
  // Both sides are extracted because the choice compares their mass centres. Only the order of the
  // two projections counts, so `direction` need not be of unit length here; a tie keeps the `true`
  // side.
  const auto inside = getCuttingMesh(surface, path.GetContours(), true, false);
  const auto outside = getCuttingMesh(surface, path.GetContours(), false, false);
  if (!inside || !outside) return nullptr;
  const double in = dot(MeshUtils::ComputeMeshMassCenter(*inside), direction);
  const double out = dot(MeshUtils::ComputeMeshMassCenter(*outside), direction);
  return out > in ? outside : inside;
}

ShellRim buildShellRim(const Tessel& inner, double sampleLength, double arcStep, double radius, double shift) {
  const BoundaryLoops loops = findBounaryLoops(inner, true);
  if (loops.empty() || loops[0].empty() || !(sampleLength > 0) || !(arcStep > 0)) return {};
  // The radius is tested first: a NaN one has no ring count.
  if (!(radius >= kTiny)) return {};
  const BorderSamples samples = sampleBorder(inner, loops[0], sampleLength);
  const int n = int(samples.positions.size());
  // At least 10 rings, so that a thin rim stays round: radius 0.25 at step 0.15 asks for 6 and
  // gets 10, radius 1 gets 21.
  const int rings = std::max(10, 1 + int(std::numbers::pi * radius / arcStep));
  if (n == 0 || rings < 3) return {};

  std::vector<Vector3d> points;
  points.reserve(size_t(n) * size_t(rings));
  for (int i = 0; i < rings; ++i) {
    // t runs from 0 to pi inclusive. At 0 the normal terms cancel and p is the border sample;
    // halfway, p is one radius against the normal and one radius outward; at pi it is two radii
    // against the normal.
    const double t = i * std::numbers::pi / (rings - 1);
    for (int k = 0; k < n; ++k) {
      const Vector3d& nk = samples.normals[size_t(k)];
      const Vector3d& dk = samples.directions[size_t(k)];
      Vector3d p = samples.positions[size_t(k)] - radius * nk + radius * (std::cos(t) * nk + std::sin(t) * dk);
      if (shift > kTiny) p += shift * dk;
      points.push_back(p);
    }
  }
  std::vector<Vector3i> faces;
  faces.reserve(2 * size_t(n) * size_t(rings - 1));
  for (int i = 0; i + 1 < rings; ++i)
    for (int k = 0; k < n; ++k) {
      // Vertex k of ring i has index i * n + k. k wraps round but i does not, so the tube closes
      // along the border and stays open at its first and last rings. With n = 30, i = 0 and k = 29
      // the corners are 29, 59, 30 and 0.
      const int a = i * n + k, b = (i + 1) * n + k, c = (i + 1) * n + (k + 1) % n, d = i * n + (k + 1) % n;
      faces.push_back({a, b, c});
      faces.push_back({a, c, d});
    }
  ShellRim rim;
  rim.mesh = std::make_shared<Tessel>(points, faces);
  VertBitSet middle(rim.mesh->RawVertexCount());
  // The first and last rings stay fixed, as they are the borders to be stitched. With n = 30 and
  // 10 rings, vertices 30 to 269 may move.
  for (int v = n; v < (rings - 1) * n; ++v) middle.set(VertId(v));
  relaxVerts(*rim.mesh, middle, 3, 0.1);
  for (int k = 0; k < n; ++k) rim.firstRing.emplace_back(k);
  return rim;
}

void smoothBoundary(const std::shared_ptr<Tessel>& mesh, double factor) {
  const BoundaryLoops loops = findBounaryLoops(*mesh, true);
  if (loops.empty()) return;
  const BoundaryLoop& loop = loops[0];
  EdgeBitSet loopEdges(mesh->RawEdgeCount());
  VertBitSet loopVerts(mesh->RawVertexCount());
  for (const HEdgeId h : loop) {
    loopEdges.set(edgeOf(h));
    loopVerts.set(mesh->HEOrg(h));
  }
  const AABBTreePolyline tree(*mesh, loopEdges);
  const Tessel& m = *mesh;
  const alg::EdgeEndPointsFn ends = [&m](EdgeId e, Vector3d& a, Vector3d& b) {
    a = m.GetVertexUnsafe(m.GetEdgeVidUnsafe(e, 0));
    b = m.GetVertexUnsafe(m.GetEdgeVidUnsafe(e, 1));
  };
  // First pass: the border's vertices are smoothed but projected back onto the border polyline, so
  // they even out along it instead of shrinking the outline. A point with no projection is kept as
  // smoothed.
  MeshSmoother along(mesh);
  along.SetTargetVertex(loopVerts);
  along.SetSmoothIteration(5);
  along.SetSmoothFactor(factor);
  along.SetProjection([&](const Vector3d& p) {
    const auto hit = alg::findProjectionOnPolyline(p, tree, ends);
    return hit.valid() ? hit.point : p;
  });
  along.Update({});

  VertBitSet ring = loopVerts;
  alg::expandVertsIterative(*mesh, ring, 1);
  // The second pass leaves the border out and moves only the vertices next to it, more gently: a
  // factor of 0.2 becomes 0.12.
  ring -= loopVerts;
  MeshSmoother inside(mesh);
  inside.SetTargetVertex(ring);
  inside.SetSmoothIteration(2);
  inside.SetSmoothFactor(0.6 * factor);
  inside.Update({});
  // This can remove faces, so borders found before this call should not be reused after it.
  removeFinTriangles(*mesh, int(mesh->ValidFaceCount()));
}

// The join without a rim. `b` is edited in place and returned; `a` is only the source of the
// append.
std::shared_ptr<Tessel> createShellFromAB(const std::shared_ptr<Tessel>& a, std::shared_ptr<Tessel> b,
                                          double edgeLength, double smoothFactor) {
  MeshAppend append(b);
  append.AddAppendMesh(a);
  append.SetAppendMode(MeshAppend::Simple);
  append.TimerSet(false);
  append.Update({});
  removeFinTriangles(*b, int(b->ValidFaceCount()));
  const BoundaryLoops loops = findBounaryLoops(*b, true);
  if (loops.size() < 2) {
    logError("createShellFromAB error: boundary loop count < 2");
    return nullptr;
  }
  // Borders past the first two are closed as plain holes, leaving one pair to join. loops[0] and
  // loops[1] are still used after these fills, so their half-edges must stay valid through them.
  for (size_t i = 2; i < loops.size(); ++i) {
    MeshFillHole fill(b);
    fill.SetFillMode(MeshFillHole::PlannedRemesh);
    fill.SetBoundaryEdge(loops[i][0]);
    fill.Update({});
  }
  FaceBitSet newFaces;
  // The strip is filled at a quarter of the surface length, 0.075 for an edge length of 0.3, so it
  // has enough vertices for the relaxation below to round it.
  if (stitch(b, loops[0][0], loops[1][0], 0.25 * edgeLength, newFaces)->IsFailed()) {
    logError("createShellFromAB error: stitch fail");
    return nullptr;
  }
  VertBitSet verts = cornersOf(*b, newFaces);
  alg::expandVertsIterative(*b, verts, 2);
  relaxVerts(*b, verts, 5, 0.6 * smoothFactor);
  return b;
}

std::shared_ptr<Tessel> createShell(std::shared_ptr<Tessel> inner, std::shared_ptr<Tessel> outer, double edgeLength,
                                    double rimShift, double innerTrim, double outerTrim, double rimRadius,
                                    const ProgressFn& progress) {
  // An empty progress function never stops the work.
  const auto stopped = [&progress](float fraction) { return progress && !progress(fraction); };
  smoothBoundary(inner, 0.2);
  if (stopped(0.1f)) return nullptr;
  smoothBoundary(outer, 0.2);
  if (stopped(0.2f)) return nullptr;
  // Built from the smoothed border before any trim, so the rim keeps its place on the original
  // outline; trimming then opens a gap that the stitches fill.
  const ShellRim rim = buildShellRim(*inner, edgeLength, edgeLength / 2, rimRadius, rimShift);
  if (stopped(0.5f)) return nullptr;
  if (!rim.mesh) {
    // This path returns before the trims, so neither they nor the rim shift take effect in it.
    auto result = createShellFromAB(inner, outer, edgeLength, 0.2);
    if (stopped(1.0f)) return nullptr;
    return result;
  }
  if (outerTrim > 0 && !(outer = shrinkFromBoundary(*outer, outerTrim))) return nullptr;
  if (innerTrim > 0 && !(inner = shrinkFromBoundary(*inner, innerTrim))) return nullptr;
  if (stopped(0.7f)) return nullptr;

  const BoundaryLoops innerLoops = findBounaryLoops(*inner, true);
  // Taken before the append, while the inner surface's border is the only candidate. This relies
  // on the append leaving the ids of its target mesh unchanged.
  const HEdgeId g = innerLoops.empty() ? HEdgeId() : innerLoops[0][0];
  MeshAppend append(inner);
  append.AddAppendMesh(rim.mesh);
  append.AddAppendMesh(outer);
  append.SetAppendMode(MeshAppend::Simple);
  append.TimerSet(false);
  append.Update({});
  // Source 0 is the rim, the first mesh added. Its faces are recorded under their new ids so that
  // relaxSeam can leave them out.
  FaceBitSet rimFaces(inner->RawFaceCount());
  for (int f = 0; f < int(rim.mesh->RawFaceCount()); ++f)
    if (const FaceId mapped = append.GetAppendedFace(0, FaceId(f)); mapped.isValid()) rimFaces.set(mapped);

  HEdgeId h;
  if (rim.firstRing.size() >= 2) {
    // The rim has two open borders, and the edge between the first two samples picks the one
    // facing the inner surface. HalfEdge may return the side that has a face; the stitch needs the
    // open side, hence the twin.
    h = inner->HalfEdge(append.GetAppendedVert(0, rim.firstRing[0]), append.GetAppendedVert(0, rim.firstRing[1]));
    if (h.isValid() && inner->HELeft(h).isValid()) h = twin(h);
  }
  if (!g.isValid() || !h.isValid() || !inner->IsBoundary(g) || !inner->IsBoundary(h)) {
    logError("createShell error: cannot find inner boundary after append");
    return nullptr;
  }
  FaceBitSet newFaces;
  stitch(inner, g, h, edgeLength, newFaces);
  relaxSeam(*inner, newFaces, rimFaces);

  // The first stitch used up the inner border and the rim's first ring. The rim's last ring and
  // the outer border remain, and are looked up afresh for the second stitch.
  const BoundaryLoops loops = findBounaryLoops(*inner, true);
  if (loops.size() < 2) {
    logError("createShell error: boundary loop count < 2 after first stitch");
    return nullptr;
  }
  stitch(inner, loops[0][0], loops[1][0], edgeLength, newFaces);
  relaxSeam(*inner, newFaces, rimFaces);
  return inner;
}

}  // namespace dentalshell

std::shared_ptr<Tessel> generateShellFromDentalModel(const Tessel& model, std::vector<Vector3d> curve,
                                                     double thickness, double gap, double cellSize, double rimShift,
                                                     double rimRadiusRatio, double innerTrim, double outerTrim,
                                                     Vector3d direction, ProgressFn progress) {
  using namespace dentalshell;
  direction = unitDirection(direction);
  rimShift = std::clamp(rimShift, 0.0, 1.0);
  rimRadiusRatio = std::clamp(rimRadiusRatio, 0.1, 1.0);
  innerTrim = std::clamp(innerTrim, 0.0, 1.5);
  outerTrim = std::clamp(outerTrim, 0.0, 1.5);
  const double edgeLength = edgeLengthForCellSize(cellSize);
  const volume::ProgressLatch latch(std::move(progress));

  const auto outer0 = volume::offsetOpenMesh(model, float(thickness + gap), float(cellSize), latch.range(0, 0.2f));
  // A stop is tested before the null result, so that a cancelled run is not logged as a failed
  // offset.
  if (latch.stopped()) return nullptr;
  // An offset without faces has no part to keep: the same failure as none.
  const auto outer = outer0 ? extractLargestPart(outer0) : nullptr;
  if (!outer) {
    logDebug("generateCutAndShell: offset first shell fail");
    return nullptr;
  }
  // 0.4330127 is the area of an equilateral triangle of side 1 (sqrt(3) / 4). An area of 1000 at
  // edge length 0.3 gives about 25,660 faces. The negated comparison below also refuses a NaN.
  const double tiles = MeshUtils::ComputeMeshSurfaceArea(*outer, nullptr) / (edgeLength * edgeLength * 0.4330127);
  if (!(tiles <= kMaxShellFaces)) {
    logDebug("generateCutAndShell: shell surface too large ({} faces at edge length {})", tiles, edgeLength);
    return nullptr;
  }
  if (!latch.report(0.2f)) return nullptr;
  remeshWithProjectionAndRelax(outer, edgeLength, latch.range(0.2f, 0.4f));
  if (!latch.report(0.4f)) return nullptr;

  // Offset back from the outer surface, not from the model, which sets the wall to `thickness`:
  // with thickness 1 and gap 0.1 the surfaces lie 1.1 and 0.1 from the model.
  const auto both = volume::offsetOpenMesh(*outer, float(-thickness), float(cellSize), latch.range(0.4f, 0.6f));
  if (latch.stopped()) return nullptr;
  if (!both) {
    logDebug("generateCutAndShell: offset second shell fail");
    return nullptr;
  }
  MeshConnectivity connectivity(*both);
  connectivity.Update({});
  if (connectivity.GroupCount() < 2) {
    logDebug("generateCutAndShell: inner shell has {} components - need at least 2", connectivity.GroupCount());
    return nullptr;
  }
  // The inner surface is taken as group 1, so this depends on the order in which MeshConnectivity
  // numbers the groups.
  const auto inner = connectivity.GetDividedMesh(1);
  if (!latch.report(0.6f)) return nullptr;
  remeshWithProjectionAndRelax(inner, edgeLength, latch.range(0.6f, 0.8f));
  if (!latch.report(0.8f)) return nullptr;

  // Both cuts use the same curve and direction, so that matching sides are kept. They follow the
  // remeshing, which therefore cannot disturb the cut borders.
  const auto outerCut = cutShellAlongCurve(*outer, curve, direction);
  const auto innerCut = cutShellAlongCurve(*inner, curve, direction);
  if (!outerCut || !innerCut) {
    logDebug("generateCutAndShell: cut shell fail");
    return nullptr;
  }
  // Its result is not needed: a failed denoise leaves the surface as it was.
  (void)alg::meshDenoiseViaNormals(*outerCut, alg::DenoiseViaNormalsSettings{});
  // The radius is half the wall times the ratio. At ratio 1 the tube spans the full thickness; at
  // 0.5 with thickness 1 the radius is 0.25, the tube spans 0.5, and the second stitch bridges the
  // rest.
  auto shell = createShell(innerCut, outerCut, edgeLength, rimShift, innerTrim, outerTrim,
                           rimRadiusRatio * thickness * 0.5, latch.range(0.8f, 1.0f));
  if (!latch.report(1)) return nullptr;
  return shell;
}

}  // namespace wold
