#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/DuplicateVertexMerge.h"
#include "Tessel/repair/TriangleSoup.h"

namespace fuzz {

inline std::istringstream streamOf(const uint8_t* data, size_t size) {
  return std::istringstream(std::string(reinterpret_cast<const char*>(data), size));
}

// What the reader front end does with a soup, plus the codecs' promise that
// every corner names one of its vertices (a broken promise aborts the run).
inline void build(const std::optional<wold::TriangleSoup>& soup) {
  if (!soup) return;
  const size_t vertices = soup->vertexCount();
  for (int c : soup->indices)
    if (soup->doublePositions.empty() && (c < 0 || size_t(c) >= vertices)) std::abort();
  if (!soup->doublePositions.empty()) {
    wold::Tessel mesh(soup->doublePositions, soup->indices);
    return;
  }
  std::vector<double> positions;
  std::vector<int> corners;
  wold::MeshUtils::RemoveDuplicateVertices(soup->positions, soup->indices, positions, corners, 0.0);
  wold::Tessel exact(positions, corners);
  wold::MeshUtils::RemoveDuplicateVertices(soup->positions, soup->indices, positions, corners, 1e-3);
  wold::Tessel tolerant(positions, corners);
}

}  // namespace fuzz
