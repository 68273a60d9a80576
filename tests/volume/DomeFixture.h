#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"

namespace domefix {

// A dome standing on a floor, open at the floor's rim, normals outward: the
// sphere of `radius` around the origin down to z = `floorZ`, then a flat ring
// at that height out to `floorRadius`, facing +z. Seen from above, the
// sphere's band below the equator and the floor under it are in the dome's
// shadow, as the bulge of a crown shades the gum.
inline std::shared_ptr<wold::Tessel> domeOnFloor(double radius, double floorZ, double floorRadius, int domeRings,
                                                 int floorRings, int segments) {
  using wold::Vector3d;
  const double pi = std::numbers::pi, bottom = std::acos(floorZ / radius);
  const double foot = std::sqrt(radius * radius - floorZ * floorZ);
  std::vector<Vector3d> points{{0, 0, radius}};
  for (int i = 1; i <= domeRings + floorRings; ++i) {
    const double theta = bottom * std::min(i, domeRings) / domeRings;
    const double r = i <= domeRings ? radius * std::sin(theta)
                                    : foot + (floorRadius - foot) * (i - domeRings) / floorRings;
    const double z = i <= domeRings ? radius * std::cos(theta) : floorZ;
    for (int s = 0; s < segments; ++s)
      points.emplace_back(r * std::cos(2 * pi * s / segments), r * std::sin(2 * pi * s / segments), z);
  }
  const auto at = [&](int ring, int s) { return 1 + (ring - 1) * segments + s % segments; };
  std::vector<wold::Vector3i> faces;
  for (int s = 0; s < segments; ++s) faces.push_back({0, at(1, s), at(1, s + 1)});
  for (int ring = 1; ring < domeRings + floorRings; ++ring)
    for (int s = 0; s < segments; ++s) {
      faces.push_back({at(ring, s), at(ring + 1, s), at(ring + 1, s + 1)});
      faces.push_back({at(ring, s), at(ring + 1, s + 1), at(ring, s + 1)});
    }
  return std::make_shared<wold::Tessel>(points, faces);
}

// A closed circle of `count` points around the z axis.
inline std::vector<wold::Vector3d> circle(double radius, double z, int count) {
  std::vector<wold::Vector3d> points;
  for (int k = 0; k < count; ++k) {
    const double a = 2 * std::numbers::pi * k / count;
    points.emplace_back(radius * std::cos(a), radius * std::sin(a), z);
  }
  return points;
}

}  // namespace domefix
