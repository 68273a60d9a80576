#pragma once

#include <cstdint>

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

}  // namespace wold::alg
