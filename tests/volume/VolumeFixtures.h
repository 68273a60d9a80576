#pragma once

#include <cmath>
#include <vector>

#include "Tessel/volume/MarchingCubes.h"
#include "Tessel/volume/VoxelsVolume.h"

namespace volfix {

// Signed distance to a sphere of `radius` around the grid's centre, on an
// n x n x n grid of unit voxels with the origin at 0 (negative inside).
inline float sphereValue(int n, float radius, const wold::Vector3i& p) {
  const float c = float(n) / 2;
  const float dx = float(p.x) + 0.5f - c, dy = float(p.y) + 0.5f - c, dz = float(p.z) + 0.5f - c;
  return std::sqrt(dx * dx + dy * dy + dz * dz) - radius;
}

inline wold::SimpleVolume sphereArray(int n, float radius) {
  wold::SimpleVolume v;
  v.dims = {n, n, n};
  v.data.resize(size_t(n) * n * n);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) v.data[size_t(x + n * (y + n * z))] = sphereValue(n, radius, {x, y, z});
  return v;
}

inline wold::FunctionVolume sphereGetter(int n, float radius) {
  wold::FunctionVolume v;
  v.dims = {n, n, n};
  v.data = [n, radius](const wold::Vector3i& p) { return sphereValue(n, radius, p); };
  return v;
}

// Unnormalised right-hand normal and centroid of triangle t.
inline wold::Vector3f triangleNormal(const wold::TesselSimple& m, size_t t) {
  const auto& tri = m.triangles[t];
  const wold::Vector3f a = m.points[size_t(tri[0].id)], b = m.points[size_t(tri[1].id)], c = m.points[size_t(tri[2].id)];
  return cross(b - a, c - a);
}
inline wold::Vector3f triangleCentroid(const wold::TesselSimple& m, size_t t) {
  const auto& tri = m.triangles[t];
  const wold::Vector3f s = m.points[size_t(tri[0].id)] + m.points[size_t(tri[1].id)] + m.points[size_t(tri[2].id)];
  return {s.x / 3, s.y / 3, s.z / 3};
}

inline bool samePoints(const wold::TesselSimple& a, const wold::TesselSimple& b) {
  if (a.points.size() != b.points.size()) return false;
  for (size_t i = 0; i < a.points.size(); ++i)
    if (!(a.points[i] == b.points[i])) return false;
  return true;
}

}  // namespace volfix
