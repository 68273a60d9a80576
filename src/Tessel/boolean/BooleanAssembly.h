#pragma once

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/boolean/Boolean.h"

namespace wold::alg {

// Keeps, for op, the pieces of the two cut meshes on the chosen side of the
// other mesh, turns over those the operation asks for and joins them along the
// cut loops (each mesh's cutPaths, in contour order) into a mesh in a's space.
// Fails with "Seperate contour failed - A" / "- B" when a contributing mesh's
// loops do not separate it or do not survive into its part.
TESSEL_API tl::expected<Tessel, std::string> doBooleanOperation(
    Tessel&& a, Tessel&& b, const std::vector<std::vector<HEdgeId>>& cutLoopsA,
    const std::vector<std::vector<HEdgeId>>& cutLoopsB, BooleanOperation op, const Affine3d* transformB,
    BooleanResultMapper* mapper, bool keepUncutComponents, const BooleanInternalParameters& internal);

// The case without cut loops: whole components are kept or dropped by one
// inside test each.
TESSEL_API Tessel doTrivialBooleanOperation(Tessel&& a, Tessel&& b, BooleanOperation op, const Affine3d* transformB,
                                            BooleanResultMapper* mapper, bool keepUncutComponents,
                                            const BooleanInternalParameters& internal);

}  // namespace wold::alg
