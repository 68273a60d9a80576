#pragma once

#include <memory>

#include "Tessel/math/Id.h"

namespace wold {
class Tessel;
}

// The non-manifold vertex test and repair shared by the fixer and the
// clean-up pipeline.
namespace wold::detail {

// The one-ring walk from v's first half-edge breaks off, or does not take
// exactly as many steps as v has edges.
bool isNonManifoldVertex(const Tessel& mesh, VertId v);

// Removes every face around v: each has an edge ending at v, so every group
// of the fan goes.
void removeVertexFan(const std::shared_ptr<Tessel>& mesh, VertId v);

}  // namespace wold::detail
