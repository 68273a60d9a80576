#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/MeshEditInfo.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/remesh/MeshDecimate.h"

namespace wold {

class Tessel;

namespace alg {

// Every caller sets every field. The bit sets belong to the caller and are
// edited by the stages.
struct RemeshSettings {
  double targetEdgeLen = 0.001;                 // must be above 0
  int32_t maxEdgeSplits = 10000000;
  double maxAngleChangeAfterFlip = DBL_MAX;     // radians
  double maxBdShift = DBL_MAX;
  bool useCurvature = false;                    // smooth the new vertices of the subdivision
  int32_t finalRelaxIters = 0;
  bool finalRelaxNoShrinkage = false;
  FaceBitSet* region = nullptr;                 // null: the whole mesh; else at least one face
  EdgeBitSet* notFlippable = nullptr;
  bool packMesh = false;                        // compact the mesh at the very end
  bool projectOnOriginalMesh = false;
  bool touchNearBdEdges = true;
  bool touchBdVerts = true;
  std::function<bool(EdgeId)> beforeEdgeSplit;
  std::function<void(const SplitEdgeInfo&)> onEdgeSplit;
  // Edge e arrives as half-edge 2e (an absent replacement, -1, as -2).
  std::function<void(HEdgeId removed, HEdgeId kept)> onEdgeDel;
  std::function<bool(HEdgeId, const Vector3d&)> preCollapse;
  std::function<bool(float)> progress;
};

// The decimation stage's settings, its face limit, callbacks and progress
// aside: shortest edges first, no new edge beyond 1.5 times the target
// length, the vertex forms barely stabilised.
inline DecimateSettings remeshDecimateSettings(const RemeshSettings& settings) {
  DecimateSettings d;
  d.strategy = ShortestEdgeFirst;
  d.maxError = DBL_MAX;
  d.maxEdgeLength = 1.5 * settings.targetEdgeLen;
  d.maxBoundaryShift = settings.maxBdShift;
  d.maxAspectRatio = 20.0;
  d.criticalTriAspectRatio = DBL_MAX;
  d.tinyEdgeLength = -1.0;
  d.stabilizer = double(1e-6f);
  d.angleWeightedPlanes = false;
  d.optimizeVertexPos = true;
  d.region = settings.region;
  d.notFlippable = settings.notFlippable;
  d.touchNearNotFlippable = false;
  d.touchNearBdEdges = settings.touchNearBdEdges;
  d.touchBdVerts = settings.touchBdVerts;
  d.maxAngleChange = -1.0;
  d.keepFacingInput = false;
  return d;
}

// Subdivision to the target length, decimation (shortest edges first) down
// to the faces the area holds at that length, then the optional relaxation
// of area equalisation and Delaunay flips. False when a precondition fails
// (a length not finite and above 0 or a non-finite vertex position, each
// with an error line and before any change; an empty region) or progress
// cancelled; the stages that ran stay applied.
TESSEL_API bool remesh(Tessel& mesh, const RemeshSettings& settings);

}  // namespace alg
}  // namespace wold
