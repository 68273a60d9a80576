/*
 * Brings a mesh or region towards one edge length by overshooting and then trimming: splitting
 * long edges leaves too many faces, decimation removes the surplus computed from the area, and
 * relaxation evens out what remains. The stages hand on the same region and notFlippable sets
 * through the caller's pointers, so each sees the sets as the previous one left them. Compaction
 * renumbers elements and therefore comes last. A cancelled run returns between stages without
 * rolling anything back.
 */
#include "Tessel/remesh/MeshRemesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <numbers>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshMeasures.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/remesh/DeloneFlips.h"
#include "Tessel/remesh/MeshDecimate.h"
#include "Tessel/remesh/MeshSubdivide.h"
#include "Tessel/repair/MeshCompact.h"
#include "Tessel/smooth/EqualizeTriAreas.h"

namespace wold::alg {

bool remesh(Tessel& mesh, const RemeshSettings& settings) {
  const ProgressFn& progress = settings.progress;
  if (!reportProgress(progress, 0.0f)) return false;
  const double L = settings.targetEdgeLen;
  if (!requireParameter("remesh", positiveFault("targetEdgeLen", L))) return false;
  if (!requireFinitePositions(mesh, "remesh")) return false;
  if (settings.region && settings.region->none()) return false;

  SubdivideSettings sub;
  sub.maxEdgeLen = L;
  sub.maxEdgeSplits = settings.maxEdgeSplits;
  sub.maxDeviationAfterFlip = 1.0;
  sub.maxAngleChangeAfterFlip = settings.maxAngleChangeAfterFlip;
  sub.criticalAspectRatioFlip = 1000.0;
  sub.region = settings.region;
  sub.notFlippable = settings.notFlippable;
  // The boundary switch reaches both subdivision and decimation, whereas touchBdVerts and
  // maxBdShift act in the decimation alone.
  sub.subdivideBoundary = settings.touchNearBdEdges;
  sub.maxTriAspectRatio = 0;
  sub.maxSplittableTriAspectRatio = DBL_MAX;
  sub.smoothMode = settings.useCurvature;
  sub.minSharpDihedralAngle = std::numbers::pi / 6;
  sub.projectOnOriginalMesh = settings.projectOnOriginalMesh;
  sub.beforeEdgeSplit = settings.beforeEdgeSplit;
  sub.onEdgeSplit = settings.onEdgeSplit;
  sub.progressCallback = subprogress(progress, 0.0f, 0.5f);
  subdivideMesh(mesh, sub);
  // Asking the callback again is how a cancel during the subdivision is noticed here, so a
  // callback that wants to stop has to keep answering false.
  if (!reportProgress(progress, 0.5f)) return false;

  // The faces that equilateral triangles of side L need to cover the area;
  // in double, so a huge quotient cannot wrap.
  const double area = math::area(mesh, settings.region ? settings.region : &mesh.GetValidFaces());
  const double f = double(std::sqrt(3.0f) * 0.25f);
  // An equilateral triangle of side L has area L * L * sqrt(3) / 4. For area 10 and L 0.5 that is
  // about 0.108, so the target is 92 faces; with 200 present, decimation may remove 108.
  const double target = std::trunc(area / (L * L * f));
  const double faces = double(settings.region ? settings.region->count() : mesh.ValidFaceCount());
  if (faces > target) {
    DecimateSettings d = remeshDecimateSettings(settings);
    d.maxReduceVertex = INT_MAX;
    // Capped before the cast, since converting a double beyond the int32_t range is undefined.
    d.maxReduceFace = int32_t(std::min(faces - target, double(INT_MAX)));
    // Wrapped only when set: a lambda around an empty std::function would itself look set and
    // throw std::bad_function_call when called.
    if (settings.preCollapse)
      d.preCollapse = [&](EdgeId e, const Vector3d& p) { return settings.preCollapse(HEdgeId(2 * e.id), p); };
    if (settings.onEdgeDel)
      d.onEdgeDel = [&](EdgeId a, EdgeId b) { settings.onEdgeDel(HEdgeId(2 * a.id), HEdgeId(2 * b.id)); };
    // Compaction waits for the end: the relaxation still reads the region.
    d.packMesh = false;
    d.progress = subprogress(progress, 0.5f, 0.95f);
    decimate(mesh, d);
    if (!reportProgress(progress, 0.95f)) return false;
  }

  if (settings.finalRelaxIters > 0) {
    VertBitSet verts = getInnerVerts(mesh, settings.region);
    // Ends of protected edges are left out, so relaxation does not pull those lines out of place.
    if (settings.notFlippable) verts -= getIncidentVerts(mesh, *settings.notFlippable);
    MeshEqualizeTriAreasParams equalize;
    // One step per call, because the loop below alternates each step with a flip pass that adapts
    // the edges to the moved vertices.
    equalize.iterations = 1;
    equalize.region = &verts;
    equalize.strength = 0.5;
    equalize.keepNearStart = false;
    equalize.maxStartDistance = 0;
    equalize.smoothTetrahedronsAtEnd = true;
    equalize.vertexWeights = nullptr;
    equalize.noShrinkage = settings.finalRelaxNoShrinkage;
    DeloneSettings flips;
    flips.maxDeviationAfterFlip = DBL_MAX;
    flips.criticalTriAspectRatio = DBL_MAX;
    flips.maxAngleChange = settings.maxAngleChangeAfterFlip;
    flips.region = settings.region;
    flips.notFlippable = settings.notFlippable;
    const ProgressFn relaxProgress = subprogress(progress, 0.95f, 1.0f);
    for (int i = 0; i < settings.finalRelaxIters; ++i) {
      if (!reportProgress(relaxProgress, float(i) / float(settings.finalRelaxIters))) return false;
      equalizeTriAreas(mesh, equalize);
      makeDeloneEdgeFlips(mesh, flips, 1);
    }
  }

  if (settings.packMesh) {
    // The caller owns the mesh, so the shared pointer gets a deleter that does nothing.
    MeshCompact compact(std::shared_ptr<Tessel>(&mesh, [](Tessel*) {}));
    compact.EdgeMapping(true);
    compact.CompactFreeFaces(true);
    compact.Update({});
    // Compaction changed the ids, so the caller's sets are translated to the new numbering and
    // sizes.
    if (settings.region) compact.RemapBits(*settings.region, mesh.RawFaceCount());
    if (settings.notFlippable) compact.RemapBits(*settings.notFlippable, mesh.RawEdgeCount());
  }
  // A callback that answers false at 1.0 still makes the result false, although all the work is
  // done.
  return reportProgress(progress, 1.0f);
}

}  // namespace wold::alg
