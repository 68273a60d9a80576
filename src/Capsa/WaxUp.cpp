#include "Capsa/WaxUp.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaProgress.h"
#include "Capsa/ModelBase.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/AABBTreePolyline.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/RegionGrow.h"
#include "Tessel/volume/SlabDecimation.h"
#include "Tessel/volume/ThickOffset.h"

namespace wold::capsa {

namespace {

EdgeBitSet loopEdges(const Tessel& mesh, const BoundaryLoop& loop) {
  EdgeBitSet edges(mesh.RawEdgeCount());
  for (const HEdgeId h : loop) edges.set(EdgeId(h.id >> 1));
  return edges;
}

// The base region (part 0: bottom and side, 1: the bottom only) with the
// areas it encloses (holes of the underside), whose inner rims would
// otherwise become rims of the base part.
FaceBitSet baseRegion(const Tessel& model, int part = 0) {
  FaceBitSet base = findModelBase(model, 20.0, part);
  const BoundaryLoops loops = findBounaryLoops(model, base, false);
  if (loops.size() >= 2) {
    const EdgeBitSet outerRim = loopEdges(model, loops.front());
    alg::expandFacesIterative(model, base, -1, &outerRim);
  }
  return base;
}

// The mesh of marching cubes' triangles decimated toward the face count of
// an equilateral tiling of their area at edge length `length`, shortest
// edges first; by slabs, as the offsets' millions of faces take a single
// pass many seconds, and from the triangles, so that the surface at voxel
// size never becomes a mesh.
std::shared_ptr<Tessel> decimateToEdgeLength(const TesselSimple& soup, double length) {
  double area = 0;
  for (const Index<VertId, 3>& t : soup.triangles) {
    const Vector3d a(soup.points[size_t(t[0].id)]), b(soup.points[size_t(t[1].id)]), c(soup.points[size_t(t[2].id)]);
    area += 0.5 * cross(b - a, c - a).length();
  }
  const double target = std::trunc(area / (length * length * 0.4330127));
  const double faces = double(soup.triangles.size());
  if (!(target >= 0 && target < faces)) {
    std::vector<Vector3d> points(soup.points.begin(), soup.points.end());
    std::vector<Index<VertId, 3>> triangles = soup.triangles;
    return std::make_shared<Tessel>(std::move(points), std::move(triangles));
  }
  volume::SlabDecimationSettings settings;
  settings.strategy = ShortestEdgeFirst;
  settings.targetFaceCount = int(target);
  return volume::decimateBySlabs(soup, settings);
}

// The teeth offset out, reduced to their largest part, offset back in and
// turned outward again; null when a step gives no mesh. The way out only
// shapes the way back: it is only thinned within a tenth of a voxel, and
// the way back alone is brought to the teeth's edge length. Both run at the voxel asked
// for: a coarser way out bridges gaps near twice the offset differently.
// Neither way is a mesh before its decimation: the two-sided offsets at
// voxel size, as meshes, were the peak of the memory.
// The teeth are let go after the way out, before the way back needs memory.
std::shared_ptr<Tessel> waxSurface(std::shared_ptr<Tessel> teeth, double offset, double voxelSize) {
  const double teethEdge = MeshUtils::FindEdgeLengthPercentile(*teeth, 0.5);
  std::optional<TesselSimple> out = generateThickSoup(*teeth, offset, voxelSize, {});
  teeth.reset();
  if (!out) return nullptr;
  std::shared_ptr<Tessel> thick;
  {
    // The way out only shapes the way back: a quarter of its faces, within
    // a tenth of a voxel of it, give that offset and its division of the
    // sides far less to measure. Decimated first, its parts cost a copy of
    // that quarter only; the decimation keeps every part.
    volume::SlabDecimationSettings settings;
    settings.maxError = 0.1 * voxelSize;
    settings.targetFaceCount = int(out->triangles.size() / 4);
    settings.wholePass = false;
    thick = volume::decimateBySlabs(*out, settings);
    out.reset();
    if (!thick) return nullptr;
  }
  {
    // The connectivity holds the mesh it divides until it goes.
    MeshConnectivity connectivity(thick);
    connectivity.Update({});
    thick = connectivity.GetLargestAreaMesh();
  }
  if (!thick) return nullptr;
  std::optional<TesselSimple> back = generateThickSoup(*thick, -offset, voxelSize, {});
  thick.reset();
  if (!back || back->triangles.empty()) return nullptr;
  std::shared_ptr<Tessel> wax = decimateToEdgeLength(*back, teethEdge);
  back.reset();
  if (!wax) return nullptr;
  wax->FlipNormal();
  removeFinTriangles(*wax, 1);

  TesselDecimation decimation(wax);
  decimation.SetStrategy(ShortestEdgeFirst);
  decimation.SetMaxReduceFace(int(std::floor(0.01 * double(wax->ValidFaceCount()))));
  decimation.Update({});
  return wax;
}

// Only the longest rims of the base and the wax are joined: any other hole
// (a stray gap the offsets leave, a pinched corner of the base region) is
// closed, or the joined model would not be.
void fillAllButTheRim(const std::shared_ptr<Tessel>& mesh, const BoundaryLoops& loops) {
  MeshFillHole fill(mesh);
  fill.SetFillMode(MeshFillHole::PlannedTriangulation);
  for (size_t i = 1; i < loops.size(); ++i) {
    fill.SetBoundaryEdge(loops[i].front());
    fill.Update({});
  }
}

// Moves the wax rim onto the base rim and answers the wax without the ring
// of faces along the snapped rim; null when the wax has no rim.
std::shared_ptr<Tessel> snapAndTrim(const std::shared_ptr<Tessel>& waxMesh, const Tessel& base,
                                    const BoundaryLoop& baseRim) {
  Tessel& wax = *waxMesh;
  const BoundaryLoops waxLoops = findBounaryLoops(wax, false);
  if (waxLoops.empty()) return nullptr;
  fillAllButTheRim(waxMesh, waxLoops);
  const AABBTreePolyline rimTree(base, loopEdges(base, baseRim));
  const alg::EdgeEndPointsFn ends = [&base](EdgeId e, Vector3d& a, Vector3d& b) {
    const HEdgeId h(2 * e.id);
    a = base.HEOrgPos(h);
    b = base.HEDestPos(h);
  };
  VertBitSet snapped(wax.RawVertexCount());
  for (const HEdgeId h : waxLoops.front()) {
    const VertId v = wax.HEOrg(h);
    const alg::PolylineProjectionResult nearest = alg::findProjectionOnPolyline(wax.GetVertex(v), rimTree, ends);
    if (nearest.valid()) wax.SetVertex(v, nearest.point);
    snapped.set(v);
  }
  auto trimmed = std::make_shared<Tessel>(wax);
  trimmed->RemoveFaces(alg::getIncidentFaces(*trimmed, snapped));
  return trimmed;
}

std::shared_ptr<Tessel> waxUpAbove(const Tessel& mesh, const FaceBitSet& base, double offset, double voxelSize) {
  auto teeth = std::make_shared<Tessel>(mesh);
  std::shared_ptr<Tessel> basePart = base.any() ? ExtractMeshWithRemove(*teeth, base) : nullptr;
  if (!basePart) {
    logError("Waxup: No base face found");
    return nullptr;
  }
  const std::shared_ptr<Tessel> wax = waxSurface(std::move(teeth), offset, voxelSize);
  if (!wax) {
    logError("Waxup: offset of the teeth failed");
    return nullptr;
  }
  const BoundaryLoops baseLoops = findBounaryLoops(*basePart, false);
  if (baseLoops.empty()) return basePart;
  fillAllButTheRim(basePart, baseLoops);

  const std::shared_ptr<Tessel> trimmed = snapAndTrim(wax, *basePart, baseLoops.front());
  const BoundaryLoops trimmedLoops = trimmed ? findBounaryLoops(*trimmed, false) : BoundaryLoops{};
  if (trimmedLoops.empty()) {
    logError("Waxup: No boundary found on the wax surface");
    return nullptr;
  }
  const HEdgeId h0 = trimmedLoops.front().front();
  MeshAppend append(basePart);
  append.SetAppendMode(MeshAppend::Simple);
  append.AddAppendMesh(trimmed);
  append.Update({});
  const HEdgeId joined = basePart->HalfEdge(append.GetAppendedVert(0, trimmed->HEOrg(h0)),
                                            append.GetAppendedVert(0, trimmed->HEDest(h0)));
  if (!basePart->Valid(joined)) {
    logError("Waxup: the wax surface could not be appended to the base");
    return nullptr;
  }

  double minLength = 0, maxLength = 0, meanLength = 0;
  MeshUtils::ComputeEdgeLength(*trimmed, minLength, maxLength, meanLength);
  MeshFillHole stitch(basePart);
  stitch.SetBoundaryEdges(baseLoops.front().front(), joined);
  stitch.SetFillMode(MeshFillHole::PlannedRefined);
  stitch.SetTargetEdgeLength(meanLength);
  stitch.Update({});
  // A stitch that refuses the two rims leaves them open: zipped instead.
  if (!basePart->HELeft(joined).isValid()) {
    const BoundaryLoops open = findBounaryLoops(*basePart, false);
    const BoundaryLoop *baseRim = nullptr, *waxRim = nullptr;
    for (const BoundaryLoop& loop : open) {
      if (std::find(loop.begin(), loop.end(), baseLoops.front().front()) != loop.end()) baseRim = &loop;
      if (std::find(loop.begin(), loop.end(), joined) != loop.end()) waxRim = &loop;
    }
    if (baseRim && waxRim && baseRim != waxRim) zipBorders(*basePart, *baseRim, *waxRim);
  }
  return basePart;
}

}  // namespace

std::shared_ptr<Tessel> AutoWaxUpModel(const Tessel& mesh, double offset, double voxelSize, ProgressFn) {
  const FaceBitSet base = baseRegion(mesh);
  if (base.none()) {
    logError("Waxup: No base face found");
    return nullptr;
  }
  std::shared_ptr<Tessel> waxed = waxUpAbove(mesh, base, offset, voxelSize);
  std::string fault = waxed ? closedManifoldFault(*waxed) : "no mesh";
  if (fault.empty()) return waxed;
  // A patch of wall that reaches the teeth (a flat cut across the arch, a
  // flat side of a crown) gives the base a rim the wax cannot be joined to;
  // the underside alone, the walls waxed with the teeth, still can.
  if (const FaceBitSet underside = baseRegion(mesh, 1); underside.any() && underside != base) {
    logInfo("Waxup: joining the wax to the underside alone");
    std::shared_ptr<Tessel> again = waxUpAbove(mesh, underside, offset, voxelSize);
    if (again && closedManifoldFault(*again).empty()) return again;
    if (!waxed) waxed = std::move(again);
  }
  if (waxed) logError("Waxup: the waxed model is not closed and manifold ({})", closedManifoldFault(*waxed));
  return waxed;
}

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

void* Wold_AutoWaxUpModel(void* mesh, double offset, double voxelSize, ProgressCallback progress) {
  return withMesh("Wold_AutoWaxUpModel", mesh, static_cast<void*>(nullptr), [&](Tessel& model) -> void* {
    // The host gets a model only: an open or pinched wax-up is no answer.
    std::shared_ptr<Tessel> waxed = AutoWaxUpModel(model, offset, voxelSize, toProgressCallback(progress));
    if (waxed && !closedManifoldFault(*waxed).empty()) waxed = nullptr;
    return Capsa::Create(std::move(waxed), false);
  });
}
