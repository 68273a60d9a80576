#pragma once

#include <cstddef>
#include <vector>

#include "Tessel/core/EdgeRecord.h"
#include "Tessel/core/FreshMemory.h"
#include "Tessel/math/Id.h"

namespace wold::detail {

// The storage that adding the faces one by one, in order, would leave, made
// in bulk: edges numbered by first use (face order, slot order), each created
// by its first face on side e1 and given its second face on side e2; every
// vertex's edges, which the one-by-one build adds in ascending id: here they
// come in any order, and the mesh sorts them as it takes them.
struct ManifoldBuild {
  std::vector<EdgeRecord> edges;
  std::vector<int> edgeCounts;
  std::vector<Index<EdgeId, 3>> faceEdges;
  std::vector<int> vertexCounts;
  // Vertex v's edges are listValues[listOffsets[v] .. listOffsets[v + 1]),
  // in any order.
  ScratchVector<int> listOffsets;
  ScratchVector<int> listValues;
  // Some edge's two faces run along it the same way: the one-by-one build
  // would have reported the orientation conflict and repairs afterwards.
  bool conflict = false;
};

// False, leaving `out` unspecified, when a face would be refused on its own
// (a repeated or out-of-range corner) or an edge would get a third face; the
// caller then adds the faces one by one.
bool buildManifold(const std::vector<Index<VertId, 3>>& faces, size_t vertexCount, ManifoldBuild& out);

}  // namespace wold::detail
