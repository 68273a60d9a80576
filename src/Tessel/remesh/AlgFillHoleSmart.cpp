/*
 * Closes a hole, or joins two holes, with new triangles, then subdivides that patch and smooths it
 * into its surroundings. Both entry points collect the new faces in a local bit set, pack their
 * options into one Refinement and hand both to finish, which calls refine, which in turn calls
 * fair. The set grows while the patch is split, so after a refinement the caller's output sets are
 * updated last. The mesh is edited in place.
 */
#include "Tessel/remesh/AlgFillHoleSmart.h"

#include <cfloat>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/VertexMetricFront.h"
#include "Tessel/remesh/MeshSubdivide.h"
#include "Tessel/repair/HoleLoops.h"
#include "Tessel/repair/HolePatch.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/RegionGrow.h"
#include "Tessel/smooth/PositionVertsSmoothly.h"

namespace wold::alg {

namespace {

// Both entry points fill this by position, so a field added, removed or moved here must change in
// both brace lists; two swapped bools would still compile.
struct Refinement {
  double maxEdgeLen;
  int32_t maxEdgeSplits;
  double maxAngleChangeAfterFlip;
  bool subdivideBoundary;
  bool smooth;
  bool smoothNearby;
  EdgeWeights edgeWeights;
  VertexMass vertexMass;
  std::function<bool(HEdgeId)> beforeEdgeSplit;
  std::function<void(const SplitEdgeInfo&)> onEdgeSplit;
};

// An id that is no half-edge slot counts as faceless too. The slot test comes first so that HELeft
// is not asked about such an id.
bool faceless(const Tessel& mesh, HEdgeId h) { return !detail::isHalfEdgeSlot(mesh, h) || !mesh.HELeft(h).isValid(); }

VertBitSet withoutMeshBoundary(const Tessel& mesh, VertBitSet verts) {
  // Clearing bit v during the walk is harmless, since find_next only looks past v. Dropping these
  // vertices keeps the open rim fixed during smoothing.
  for (size_t v = verts.find_first(); v != VertBitSet::npos; v = verts.find_next(v))
    if (mesh.IsBoundary(VertId(int(v)))) verts.reset(v);
  return verts;
}

// The faces around the given vertices, as corner triples.
std::vector<detail::PatchTriangle> facesAround(const Tessel& mesh, const VertBitSet& verts) {
  // The bit set removes duplicates: a face touching three of the vertices is met three times but
  // listed once.
  FaceBitSet faces(mesh.RawFaceCount());
  for (size_t v = verts.find_first(); v != VertBitSet::npos; v = verts.find_next(v))
    for (FaceId f : mesh.VertexFaceIter(VertId(int(v)))) faces.set(f);
  std::vector<detail::PatchTriangle> out;
  for (FaceId f : faces) {
    const Index<VertId, 3> c = mesh.GetFaceVerts(f);
    out.push_back({c[0], c[1], c[2]});
  }
  return out;
}

// Fairing can push a patch through a close neighbour (the next tooth, the
// other wall of a narrow gap): where the faired faces cross the surface and
// the unfaired ones did not, the vertices move back toward where they were.
void fair(Tessel& mesh, const VertBitSet& freeVerts, const Refinement& r) {
  // Saved before either smoothing call, because the retreat below is measured from these points.
  std::vector<std::pair<VertId, Vector3d>> before;
  for (size_t v = freeVerts.find_first(); v != VertBitSet::npos; v = freeVerts.find_next(v))
    before.emplace_back(VertId(int(v)), mesh.GetVertex(VertId(int(v))));
  positionVertsSmoothlySharpBd(mesh, freeVerts);
  Laplacian lap(mesh);
  lap.init(freeVerts, r.edgeWeights, r.vertexMass, Laplacian::RememberShape::No);
  lap.apply();
  if (before.empty()) return;
  const std::vector<detail::PatchTriangle> around = facesAround(mesh, freeVerts);
  if (!detail::holePatchCollides(mesh, around)) return;
  std::vector<Vector3d> faired;
  faired.reserve(before.size());
  for (const auto& [v, p] : before) faired.push_back(mesh.GetVertex(v));
  // Each try blends the saved and the fully faired positions rather than the previous try, so a
  // vertex that fairing moved by 4 ends up 2, then 1, then 0 away from its old place. All free
  // vertices retreat together. At 0 the old positions are back and there is nothing left to check.
  for (double keep : {0.5, 0.25, 0.0}) {
    for (size_t i = 0; i < before.size(); ++i)
      mesh.SetVertex(before[i].first, before[i].second + keep * (faired[i] - before[i].second));
    if (keep == 0.0 || !detail::holePatchCollides(mesh, around)) return;
  }
}

// Subdivides the patch in `faces` (which grows with it) and fairs it; the
// vertices the subdivision created come back.
VertBitSet refine(Tessel& mesh, FaceBitSet& faces, const Refinement& r) {
  VertBitSet newVerts;
  SubdivideSettings sub;
  sub.maxEdgeLen = r.maxEdgeLen;
  sub.maxEdgeSplits = r.maxEdgeSplits;
  sub.maxDeviationAfterFlip = 1.0;
  sub.maxAngleChangeAfterFlip = r.maxAngleChangeAfterFlip;
  sub.criticalAspectRatioFlip = 1000.0;
  sub.region = &faces;
  sub.newVerts = &newVerts;
  sub.subdivideBoundary = r.subdivideBoundary;
  sub.maxTriAspectRatio = 0;
  sub.maxSplittableTriAspectRatio = DBL_MAX;
  sub.smoothMode = false;
  sub.minSharpDihedralAngle = std::numbers::pi / 6;
  sub.projectOnOriginalMesh = false;
  // Wrapped only when a callback was given, since calling an empty std::function throws.
  if (r.beforeEdgeSplit) sub.beforeEdgeSplit = [&](EdgeId e) { return r.beforeEdgeSplit(hedgeOf(e, 0)); };
  if (r.onEdgeSplit) sub.onEdgeSplit = r.onEdgeSplit;
  subdivideMesh(mesh, sub);
  if (!r.smooth) return newVerts;

  // Only vertices made by the subdivision move here; the patch's original corners stay. New
  // vertices on a split seam edge take part unless they lie on the mesh boundary.
  fair(mesh, withoutMeshBoundary(mesh, newVerts), r);
  if (!r.smoothNearby) return newVerts;
  VertBitSet band = getIncidentVerts(mesh, findRegionBoundaryUndirectedEdgesInsideMesh(mesh, faces));
  // With the identity metric a distance is a hop count, so 5.5 takes in vertices up to 5 hops from
  // the seam and leaves out the sixth.
  expandVertsByMetric(mesh, identityMetric(), band, 5.5);
  shrink(mesh, band, 2);
  MeshComponents::keepPartialComponents(mesh, band);
  if (band.any()) fair(mesh, withoutMeshBoundary(mesh, std::move(band)), r);
  return newVerts;
}

FaceBitSet finish(Tessel& mesh, FaceBitSet result, bool triangulateOnly, const Refinement& r, FaceBitSet* outFaces,
                  VertBitSet* outVerts) {
  if (triangulateOnly) {
    if (outFaces) *outFaces |= result;
    return result;
  }
  // Must come before the unions below: refine adds the faces made by splitting to result, and an
  // earlier union would miss them.
  const VertBitSet newVerts = refine(mesh, result, r);
  if (outFaces) *outFaces |= result;
  if (outVerts) *outVerts |= newVerts;
  return result;
}

}  // namespace

FaceBitSet fillHoleSmart(Tessel& mesh, HEdgeId h, const FillHoleSmartSettings& settings) {
  FaceBitSet result(mesh.RawFaceCount());
  if (!faceless(mesh, h)) return result;
  FillHoleParams params = settings.fillHoleParams;
  // These two overwrite what the copied params held. result has to start empty and receive just
  // this fill, because it becomes the region to subdivide.
  params.outNewFaces = &result;
  params.nextMap = settings.nextMap;
  fillHole(mesh, h, params);
  // The fourth value lets border edges split only when the band around the seam is smoothed too;
  // such a split also divides the old face across the edge.
  const Refinement r{settings.maxEdgeLen,  settings.maxEdgeSplits, settings.maxAngleChangeAfterFlip,
                     settings.smooth && settings.smoothNearby,    settings.smooth,
                     settings.smoothNearby, settings.edgeWeights,  settings.vertexMass,
                     settings.beforeEdgeSplit, settings.onEdgeSplit};
  return finish(mesh, std::move(result), settings.triangulateOnly, r, settings.outNewFaces, settings.outNewVerts);
}

FaceBitSet stitchTwoHoleSmart(Tessel& mesh, HEdgeId a, HEdgeId b, const StitchHolesSmartParams& params) {
  FaceBitSet result(mesh.RawFaceCount());
  if (!faceless(mesh, a) || !faceless(mesh, b)) return result;
  StitchHolesParams stitch;
  stitch.metric = params.metric;
  stitch.outNewFaces = &result;
  stitchTwoHoles(mesh, a, b, stitch);
  // The two empty braces are the split callbacks, so refine installs none.
  const Refinement r{params.maxEdgeLen, params.maxEdgeSplits, params.maxAngleChangeAfterFlip, true, params.smooth,
                     params.smoothNearby, params.edgeWeights, params.vertexMass, {}, {}};
  return finish(mesh, std::move(result), params.triangulateOnly, r, params.outNewFaces, params.outNewVerts);
}

}  // namespace wold::alg
