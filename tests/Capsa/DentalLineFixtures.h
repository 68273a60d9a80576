#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Vector3.h"
#include "support/GeneratedMeshes.h"

// Small surfaces and labellings for the dental-line tests.
namespace dentalfixture {

// A flat square plate in z = 0 with its corner at (x0, y0), cells cells of
// side step along each axis.
inline wold::Tessel plate(int cells, double step, double x0 = 0, double y0 = 0) {
  generated::FlatMesh m = generated::grid(cells);
  for (size_t i = 0; i < m.coords.size(); i += 3) {
    m.coords[i] = x0 + m.coords[i] * step;
    m.coords[i + 1] = y0 + m.coords[i + 1] * step;
  }
  return wold::Tessel(m.coords, m.indices);
}

// Gives label to every vertex within radius of centre.
inline void labelDisc(const wold::Tessel& mesh, std::vector<int>& labels, const wold::Vector3d& centre,
                      double radius, int label) {
  labels.resize(mesh.RawVertexCount(), 0);
  for (size_t i = 0; i < labels.size(); ++i)
    if ((mesh.GetVertex(wold::VertId(i)) - centre).length() <= radius) labels[i] = label;
}

// How often the closed polyline winds around p, seen along axis `along`
// (0 x, 1 y, 2 z): 0 outside, +-1 once around.
inline int winding(const std::vector<wold::Vector3d>& line, const wold::Vector3d& p, int along = 2) {
  const int u = (along + 1) % 3, v = (along + 2) % 3;
  double turned = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const wold::Vector3d a = line[i] - p, b = line[(i + 1) % line.size()] - p;
    turned += std::atan2(a[u] * b[v] - a[v] * b[u], a[u] * b[u] + a[v] * b[v]);
  }
  return int(std::lround(turned / (2 * std::numbers::pi)));
}

}  // namespace dentalfixture
