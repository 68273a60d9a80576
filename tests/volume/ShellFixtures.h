/*
 * Builds flat-array meshes for the shell tests: discs, shifted copies and joined pairs, which
 * `build` turns into a Tessel and `radii` can then measure. Coordinates are stored three per
 * vertex and indices three per face, and the helpers rely on that layout.
 */
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "support/GeneratedMeshes.h"

namespace shellfix {

// Flat disc in z = 0 around the origin, normals +z: a centre vertex and
// `rings` rings of `segments` vertices each, evenly spaced.
inline generated::FlatMesh disc(double radius, int rings, int segments) {
  generated::FlatMesh m;
  m.coords = {0, 0, 0};
  for (int r = 1; r <= rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double a = 2 * std::numbers::pi * s / segments, rr = radius * r / rings;
      for (double c : {rr * std::cos(a), rr * std::sin(a), 0.0}) m.coords.push_back(c);
    }
  // Ring 0 is the centre vertex, and s wraps so that the last segment closes on the first: with 4
  // segments, at(2, 4) is 1 + 4 + 0 = 5.
  auto at = [segments](int r, int s) { return r == 0 ? 0 : 1 + (r - 1) * segments + s % segments; };
  for (int s = 0; s < segments; ++s)
    for (int c : {0, at(1, s), at(1, s + 1)}) m.indices.push_back(c);
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s)
      for (int c : {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r, s + 1)})
        m.indices.push_back(c);
  return m;
}

inline generated::FlatMesh shifted(generated::FlatMesh m, double dx, double dy, double dz) {
  for (size_t i = 0; i < m.coords.size(); i += 3) m.coords[i] += dx, m.coords[i + 1] += dy, m.coords[i + 2] += dz;
  return m;
}

inline generated::FlatMesh joined(generated::FlatMesh a, const generated::FlatMesh& b) {
  // Taken before the insertion, because b's vertices land behind a's: with 10 vertices in a, b's
  // index 3 becomes 13. No vertex is shared, so the parts stay separate components.
  const int base = int(a.coords.size() / 3);
  a.coords.insert(a.coords.end(), b.coords.begin(), b.coords.end());
  for (int i : b.indices) a.indices.push_back(base + i);
  return a;
}

inline wold::Tessel build(const generated::FlatMesh& m) { return wold::Tessel(m.coords, m.indices); }

// Smallest and largest distance of the valid vertices from a point.
struct RadiusRange {
  double min = 1e300, max = 0;
};
inline RadiusRange radii(const wold::Tessel& mesh, const wold::Vector3d& centre = {}) {
  RadiusRange r;
  for (const wold::VertId v : mesh.GetValidVerts()) {
    const double d = distance(mesh.GetVertexUnsafe(v), centre);
    r.min = std::min(r.min, d), r.max = std::max(r.max, d);
  }
  return r;
}

}  // namespace shellfix
