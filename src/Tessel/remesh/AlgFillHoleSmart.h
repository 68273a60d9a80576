#pragma once

#include <cstdint>
#include <functional>
#include <numbers>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/MeshEditInfo.h"
#include "Tessel/math/Id.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/smooth/Laplacian.h"

namespace wold {
class Tessel;
}

// The fill or stitch of AlgFillHole.h refined to a target edge length and
// faired into the surface around it. Nothing here reports progress, cancels
// or logs.
namespace wold::alg {

struct FillHoleSmartSettings {
  // Its metric, duplicateEdgePolicy, fanFill, maxSplitCandidates and
  // badPlanFlag are used; its outNewFaces and nextMap are not.
  FillHoleParams fillHoleParams = [] {
    FillHoleParams p;
    p.duplicateEdgePolicy = 1;
    return p;
  }();
  bool triangulateOnly = false;  // no subdivision and no smoothing
  double maxEdgeLen = 0.0;       // longest edge the subdivision leaves in the patch
  int32_t maxEdgeSplits = 1000;
  double maxAngleChangeAfterFlip = std::numbers::pi / 6;  // radians
  bool smooth = false;           // place the new inner vertices smoothly
  bool smoothNearby = false;     // with smooth: re-smooth a band around the seam, split border edges
  // Asked with half-edge 2e before edge e is split; false keeps it.
  std::function<bool(HEdgeId)> beforeEdgeSplit;
  std::function<void(const SplitEdgeInfo&)> onEdgeSplit;
  EdgeWeights edgeWeights = EdgeWeights::Cotan;
  VertexMass vertexMass = VertexMass::Unit;
  FaceBitSet* outNewFaces = nullptr;  // or-ed with the new faces
  VertBitSet* outNewVerts = nullptr;  // or-ed with the subdivision's vertices
  const HEdgeNextMap* nextMap = nullptr;  // rim walking for the fill
};

struct StitchHolesSmartParams {
  FillHoleMetric metric;
  bool triangulateOnly = false;
  double maxEdgeLen = 0.0;
  int32_t maxEdgeSplits = 1000;
  double maxAngleChangeAfterFlip = std::numbers::pi / 6;
  bool smooth = false;
  bool smoothNearby = false;
  EdgeWeights edgeWeights = EdgeWeights::Cotan;
  VertexMass vertexMass = VertexMass::Unit;
  FaceBitSet* outNewFaces = nullptr;
  VertBitSet* outNewVerts = nullptr;
};

// Fills the hole of h, then (unless triangulateOnly) subdivides the patch
// down to maxEdgeLen and, with smooth, places its new inner vertices
// smoothly (and a band around the seam too with smoothNearby). Answers the
// new faces; empty when h has a face on its left or nothing was created.
TESSEL_API FaceBitSet fillHoleSmart(Tessel& mesh, HEdgeId h, const FillHoleSmartSettings& settings);

// The same over the strip that stitchTwoHoles builds between the holes of a
// and b; its subdivision always splits the patch's border edges.
TESSEL_API FaceBitSet stitchTwoHoleSmart(Tessel& mesh, HEdgeId a, HEdgeId b, const StitchHolesSmartParams& params);

}  // namespace wold::alg
