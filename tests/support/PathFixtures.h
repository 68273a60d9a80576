#pragma once

#include <vector>

#include "Tessel/core/Tessel.h"

// Small meshes and chain checks for the path searches.
namespace testmesh {

// Two separate triangles: vertices 0-2 and 3-5.
inline wold::Tessel twoTriangles() {
  return wold::Tessel(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0},
                      std::vector<int>{0, 1, 2, 3, 4, 5});
}

// The vertices a chain of half-edges passes, first to last; empty when two
// consecutive half-edges do not meet.
inline std::vector<wold::VertId> chainVertices(const wold::Tessel& mesh, const std::vector<wold::HEdgeId>& path) {
  std::vector<wold::VertId> out;
  for (wold::HEdgeId h : path) {
    if (!out.empty() && out.back() != mesh.HEOrg(h)) return {};
    if (out.empty()) out.push_back(mesh.HEOrg(h));
    out.push_back(mesh.HEDest(h));
  }
  return out;
}

}  // namespace testmesh
