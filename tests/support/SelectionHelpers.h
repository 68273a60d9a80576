#pragma once

#include <set>
#include <vector>

#include "Tessel/core/MeshBaseSelection.h"
#include "Tessel/core/Tessel.h"

namespace testmesh {

// The selected ids as plain numbers, for order-free comparisons.
template <class Tag>
std::set<int> idsOf(const wold::MeshBaseSelection<Tag>& s) {
  std::set<int> out;
  for (wold::Id<Tag> id : s) out.insert(id.id);
  return out;
}

// The faces of a grid (testmesh::grid) whose centre lies strictly inside the
// cell block (x0, x1) x (y0, y1), in ascending id order.
inline std::vector<wold::FaceId> gridCells(const wold::Tessel& m, double x0, double x1, double y0, double y1) {
  std::vector<wold::FaceId> out;
  for (wold::FaceId f : m.GetValidFaces()) {
    const wold::Vector3d c = m.GetFaceCenter(f);
    if (c.x > x0 && c.x < x1 && c.y > y0 && c.y < y1) out.push_back(f);
  }
  return out;
}

}  // namespace testmesh
