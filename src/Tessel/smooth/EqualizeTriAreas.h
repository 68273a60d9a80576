#pragma once

#include <cstdint>
#include <functional>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/smooth/Relaxation.h"

namespace wold::alg {

// The relaxation fields (vertexWeights unused), then whether each vertex
// moves only within the plane through it perpendicular to its normal.
struct MeshEqualizeTriAreasParams : MeshRelaxParams {
  bool noShrinkage = false;
};

// The position of v that minimises the summed squared areas of the triangles
// around it; v's own position when that system is degenerate or its one-ring
// does not close (a non-manifold vertex).
TESSEL_API Vector3d vertexPosEqualNeiAreas(const Tessel& mesh, VertId v, bool noShrinkage);

// Relaxes the region toward equal triangle areas; false when progress asked
// to stop. Vertices without edges stay.
TESSEL_API bool equalizeTriAreas(Tessel& mesh, const MeshEqualizeTriAreasParams& params, ProgressFn progress = {});

// Relaxes the needle-like vertices (corner angles summing below minSumAngle)
// half-way to their neighbours' mean, up to maxIterations times, until none
// is left; null region: the valid vertices.
TESSEL_API void removeSpikes(Tessel& mesh, int32_t maxIterations, double minSumAngle, const VertBitSet* region);

// Smooths the boundary of a face region: flips edges that join two boundary
// vertices across the region's inside or outside, then moves each boundary
// vertex three quarters of the way to the zero line of a harmonic field that
// is -1 inside and +1 outside, numIterations times. Nothing happens for an
// empty region or numIterations <= 0.
TESSEL_API void smoothRegionBoundary(Tessel& mesh, const FaceBitSet& regionFaces, int32_t numIterations);

// Walks the one-ring of start's origin, flipping every edge with two faces
// that `flip` accepts; at most 10000 steps (a non-manifold ring is left with
// a debug line).
void flipEdgesOut(Tessel& mesh, HEdgeId start, const std::function<bool(HEdgeId)>& flip);

}  // namespace wold::alg
