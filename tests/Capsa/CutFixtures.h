#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/text/ShapeGenerator.h"

// Shapes for the cutting tests: closed cylinders along y and rings around
// them, so the side a cut keeps shows in the y coordinates.
namespace cutfixture {

// Closed, from y = -5 to y = 5, 48 segments and 20 rows of 0.5 around.
inline std::shared_ptr<wold::Tessel> cylinder(double radius) {
  return wold::ShapeGenerator::CreateCylinder(wold::Vector3d(0, -5, 0), radius, 10.0, 48, 20, false);
}

// n points on the circle of the radius around the y axis at height y,
// counter-clockwise seen from +y unless reversed.
inline std::vector<wold::Vector3d> ring(double radius, double y, int n, bool reversed = false) {
  std::vector<wold::Vector3d> points;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * (reversed ? -i : i) / n;
    points.emplace_back(radius * std::cos(a), y, -radius * std::sin(a));
  }
  return points;
}

inline double radiusOf(const wold::Vector3d& p) { return std::hypot(p.x, p.z); }

using Position = std::array<double, 3>;

// The positions of the mesh's vertices in use, sorted for binary searches:
// a cut copies the vertices it keeps bit for bit.
inline std::vector<Position> sortedPositions(const wold::Tessel& mesh) {
  std::vector<Position> out;
  for (wold::VertId v : mesh.VertexIndicesIter()) {
    const wold::Vector3d p = mesh.GetVertex(v);
    out.push_back({p.x, p.y, p.z});
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline bool contains(const std::vector<Position>& sorted, const wold::Vector3d& p) {
  return std::binary_search(sorted.begin(), sorted.end(), Position{p.x, p.y, p.z});
}

}  // namespace cutfixture
