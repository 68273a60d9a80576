#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <numbers>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/MeshEditInfo.h"
#include "Tessel/math/Id.h"

namespace wold {

class Tessel;

namespace alg {

// The bit sets the record points to belong to the caller and grow with the
// refinement.
struct SubdivideSettings {
  double maxEdgeLen = 0;                      // edges at least this long are split
  int32_t maxEdgeSplits = 1000;               // below 1: nothing is split
  double maxDeviationAfterFlip = 1.0;         // of the ring flips
  double maxAngleChangeAfterFlip = DBL_MAX;   // radians
  double criticalAspectRatioFlip = 1000.0;
  FaceBitSet* region = nullptr;               // in: faces to refine; out: with the faces split from them
  EdgeBitSet* notFlippable = nullptr;         // both halves of a split edge stay in it
  VertBitSet* newVerts = nullptr;             // out: every new vertex
  bool subdivideBoundary = true;              // may edges with one face in the region split
  double maxTriAspectRatio = 0;               // at least 1: stop once no triangle exceeds it
  double maxSplittableTriAspectRatio = DBL_MAX;  // edges of skinnier triangles are not split
  bool smoothMode = false;                    // smooth the new interior vertices at the end
  double minSharpDihedralAngle = std::numbers::pi / 6;  // with smoothing; pi or more: plain Laplacian
  bool projectOnOriginalMesh = false;         // new interior vertices onto the surface on entry
  std::function<bool(EdgeId)> beforeEdgeSplit;  // false skips that edge
  std::function<void(VertId)> onVertCreated;
  std::function<void(const SplitEdgeInfo&)> onEdgeSplit;
  std::function<bool(float)> progressCallback;
};

// Splits edges at their midpoints, the longest first (equal lengths: the
// larger id first), repairing the ring of every new vertex by Delaunay
// flips. Answers the number of splits, 0 when cancelled (the splits made
// stay) and, after an error line and before any split, for a negative or
// non-finite maxEdgeLen or a non-finite vertex position.
TESSEL_API int subdivideMesh(Tessel& mesh, const SubdivideSettings& settings);

}  // namespace alg
}  // namespace wold
