#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/math/Vector3.h"

namespace wold::alg {

// Squared diameter of the circle through p, q, r: the squared length of the
// remaining side when two corners coincide, +infinity for collinear corners.
TESSEL_API double circumcircleDiameterSq(const Vector3d& p, const Vector3d& q, const Vector3d& r);

}  // namespace wold::alg
