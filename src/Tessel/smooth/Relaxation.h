#pragma once

#include <cstdint>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Vector3.h"

namespace wold::alg {

// Shared by every relaxation: each iteration moves every region vertex the
// fraction `strength` of the way to its target, all targets computed from
// the positions at the start of the iteration.
struct MeshRelaxParams {
  int32_t iterations = 1;              // below 1: nothing is done
  const VertBitSet* region = nullptr;  // null: the valid vertices
  double strength = 0.5;
  bool keepNearStart = false;          // keep each vertex within maxStartDistance of its start
  double maxStartDistance = 0;
  bool smoothTetrahedronsAtEnd = false;
  // Weight of each vertex as a neighbour in relax; null: all 1. Ids past the
  // end weigh 1.
  const WoldVector<double, VertId>* vertexWeights = nullptr;
};

enum class ApproxFitKind : int32_t { Plane = 0, Quadric = 1 };

struct MeshApproxRelaxParams : MeshRelaxParams {
  double fitRadius = 0;  // surface radius of the fit; 0 or less: sqrt(area) * 0.001
  ApproxFitKind fitKind = ApproxFitKind::Plane;  // any other value fits a plane
};

// `proposed`, pulled back onto the sphere of squared radius
// maxDistanceSquared around `start` when it lies outside.
TESSEL_API Vector3d limitDistanceFromStart(const Vector3d& proposed, const Vector3d& start,
                                           double maxDistanceSquared);

// Umbrella smoothing toward the weighted mean of the neighbours. The
// relaxations answer false when progress asked to stop: the iterations done
// stay, the interrupted one is dropped. They also answer false, with an error
// line and nothing moved, for a strength outside [-10, 10], a negative or NaN
// maxStartDistance (when used) or a non-finite vertex position. A region vertex without neighbours
// stays where it is.
TESSEL_API bool relax(Tessel& mesh, const MeshRelaxParams& params, ProgressFn progress = {});
TESSEL_API bool relaxT(Tessel& mesh, const MeshRelaxParams& params, ProgressFn progress = {});

// Umbrella smoothing corrected by the mean push of the neighbours, which
// counters the shrinkage of plain averaging.
TESSEL_API bool relaxKeepVolume(Tessel& mesh, const MeshRelaxParams& params, ProgressFn progress = {});

// Moves each vertex toward a plane or a quadratic height field fitted to the
// vertices within fitRadius along the surface. Vertices not in use and those
// with fewer than six vertices in reach stay.
TESSEL_API bool relaxApprox(Tessel& mesh, const MeshApproxRelaxParams& params, ProgressFn progress = {});

// Puts the apex of every interior vertex with exactly three edges onto the
// centroid of its three neighbours; null region: the valid vertices.
// Neighbours are read before any apex moves.
TESSEL_API void hardSmoothTetrahedrons(Tessel& mesh, const VertBitSet* region);

}  // namespace wold::alg
