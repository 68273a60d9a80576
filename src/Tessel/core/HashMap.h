#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "Tessel/math/Id.h"

namespace wold {

// The project's flat hash containers. Typed ids hash through their
// AbslHashValue, so they key these directly.
template <class K, class V>
using HashMap = absl::flat_hash_map<K, V>;
template <class K>
using HashSet = absl::flat_hash_set<K>;

// For each half-edge of a loop, the next half-edge of that loop.
using HEdgeNextMap = HashMap<HEdgeId, HEdgeId>;

}  // namespace wold
