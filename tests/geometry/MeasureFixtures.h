#pragma once

#include <vector>

#include "Tessel/core/Tessel.h"

namespace testmesh {

// Two faces (a, b, c) and (b, a, d) on the edge a = (0, 0, 0), b = (1, 0, 0):
// the first face's normal points up for c above the x axis in z = 0.
inline wold::Tessel fold(const wold::Vector3d& c, const wold::Vector3d& d) {
  const std::vector<wold::Vector3d> p{{0, 0, 0}, {1, 0, 0}, c, d};
  return wold::Tessel(p, std::vector<wold::Vector3i>{{0, 1, 2}, {1, 0, 3}});
}

// The edge between the two faces of fold().
inline wold::EdgeId foldEdge(const wold::Tessel& mesh) { return mesh.FindEdge(wold::VertId(0), wold::VertId(1)); }

}  // namespace testmesh
