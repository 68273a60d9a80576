#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wold {

// What a mesh-file codec hands to the reader front end; lives for one read.
// Positions are float (STL, OBJ, PLY) or double (VTM, in `doublePositions`);
// exactly one of the two is filled. Corners name vertices of the filled list:
// the codecs guarantee every corner lies in [0, vertexCount()).
struct TriangleSoup {
  std::vector<float> positions;         // x, y, z per vertex
  std::vector<double> doublePositions;  // x, y, z per vertex (VTM)
  std::vector<int> indices;             // three corners per triangle
  std::vector<float> normals;           // STL only: x, y, z per facet; unused
  std::vector<uint16_t> attributes;     // binary STL only: one word per facet; unused

  size_t vertexCount() const noexcept { return (positions.empty() ? doublePositions.size() : positions.size()) / 3; }
  size_t triangleCount() const noexcept { return indices.size() / 3; }
};

}  // namespace wold
