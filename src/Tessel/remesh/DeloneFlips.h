#pragma once

#include <cfloat>
#include <functional>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/math/Circumcircle.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

namespace wold::alg {

// What may veto a flip that the circumcircles ask for. Every caller sets
// every field; the defaults veto nothing.
struct DeloneSettings {
  // Largest distance between the old edge and the new diagonal; DBL_MAX: no limit.
  double maxDeviationAfterFlip = DBL_MAX;
  // Largest change of the dihedral angle at the diagonal (radians); 2 pi or
  // more: no limit.
  double maxAngleChange = DBL_MAX;
  // A quadrangle with a current triangle of a larger aspect ratio skips the
  // angle limit; DBL_MAX: never.
  double criticalTriAspectRatio = DBL_MAX;
  // Both faces of a flipped edge must be in it.
  const FaceBitSet* region = nullptr;
  const EdgeBitSet* notFlippable = nullptr;
  // An edge is looked at only when a corner of its quadrangle is in it.
  const VertBitSet* vertsToCheck = nullptr;
};

// The triangles (a, b, c) and (a, c, d) unfolded into one plane about a-c:
// the parameter along a -> c where the line b-d crosses it, at most 1, and 0
// for parallel lines or a crossing before a. 0 < t < 1 means the opened
// quadrangle is strictly convex at a-c.
TESSEL_API double unfoldedDiagonalCrossing(const Vector3d& a, const Vector3d& b, const Vector3d& c,
                                           const Vector3d& d);

// True when the diagonal a-c of the quadrangle a, b, c, d should stay, false
// when b-d is better: a fold, a dihedral change above maxAngleChange (below
// 2 pi) or no relative circumcircle gain above 1e-7 keeps a-c.
TESSEL_API bool checkDeloneQuadrangle(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d,
                                      double maxAngleChange);

// True when the edge of h should stay. `deviation` (may be null) receives the
// squared distance between the edge and the other diagonal whenever the
// decision gets past the topological tests; it is left alone otherwise. A
// second edge between the same two vertices is flipped away without
// geometric tests when the other diagonal is free.
TESSEL_API bool checkDeloneQuadrangleInMesh(const Tessel& mesh, HEdgeId h, const DeloneSettings& settings,
                                            double* deviation = nullptr);

// Up to numIters passes, the first over every edge slot, each later one over
// the outer edges of the previous pass's flips; stops after a pass without a
// flip or when progress answers false. Answers the number of flips made.
TESSEL_API int makeDeloneEdgeFlips(Tessel& mesh, const DeloneSettings& settings, int numIters,
                                   std::function<bool(float)> progress = {});

// Flips the edges of the ring about the origin of h that the decision asks
// for, walking from h until the boundary or back at h.
TESSEL_API void makeDeloneOriginRing(Tessel& mesh, HEdgeId h, const DeloneSettings& settings);

}  // namespace wold::alg
