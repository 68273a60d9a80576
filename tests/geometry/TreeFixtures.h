#pragma once

#include <cfloat>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Triangle3.h"
#include "Tessel/repair/MeshUtils.h"

namespace treetest {

// A small triangle in z = 0 whose centroid lies at (x, y, 0).
inline wold::Triangle3d triangleAt(double x, double y = 0) {
  return {{x - 0.1, y - 0.1, 0}, {x + 0.2, y - 0.1, 0}, {x - 0.1, y + 0.2, 0}};
}

inline std::vector<wold::Triangle3d> trianglesAt(const std::vector<double>& xs) {
  std::vector<wold::Triangle3d> t;
  for (double x : xs) t.push_back(triangleAt(x));
  return t;
}

// Items of leaf k of a triangle tree, in entry order.
template <class Tree>
std::vector<int> leafItems(const Tree& tree, int k) {
  std::vector<int> items;
  tree.forLeafItems(k, [&](int item) { items.push_back(item); });
  return items;
}

// The nearest valid face by scanning them all: its squared distance.
inline double bruteNearestSq(const wold::Tessel& mesh, const wold::Vector3d& p) {
  double best = DBL_MAX;
  for (int f = 0; f < int(mesh.RawFaceCount()); ++f)
    if (mesh.Valid(wold::FaceId(f))) best = std::min(best, mesh.TrianglePointSquaredDistance(wold::FaceId(f), p));
  return best;
}

}  // namespace treetest
