#pragma once

#include <string>

#include <tl/expected.hpp>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/RegionMesh.h"

namespace wold {
class Tessel;
}

namespace wold::alg {

// Valid faces whose aspect ratio is at least `criticalAspectRatio` (a
// zero-area face counts as the largest finite ratio; NaN never counts), sized
// to the face slots.
TESSEL_API FaceBitSet findDegenerateFaces(const Tessel& mesh, double criticalAspectRatio);
// The same over the view's faces. A false progress answer stops the search
// with "Operation was canceled"; only the calling thread reports.
TESSEL_API tl::expected<FaceBitSet, std::string> findDegenerateFaces(const RegionMesh<FaceTag>& region,
                                                                     double criticalAspectRatio, ProgressFn progress);

// The vertices of `region` (null: the valid vertices) with exactly n edges,
// every outgoing half-edge of which has a face on its left: interior
// vertices of valence n. Sized as the searched set.
TESSEL_API VertBitSet findNRingVerts(const Tessel& mesh, int n, const VertBitSet* region);

}  // namespace wold::alg
