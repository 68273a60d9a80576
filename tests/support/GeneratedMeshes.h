#pragma once

#include <cmath>
#include <numbers>
#include <vector>

// Flat position and corner arrays of generated shapes, shared by the tests,
// the benchmarks and the demo.
namespace generated {

struct FlatMesh {
  std::vector<double> coords;  // x, y, z per vertex
  std::vector<int> indices;    // three corners per face, counter-clockwise outside
};

// Closed UV sphere: 2 + (rings - 1) * segments vertices, 2 * (rings - 1) * segments faces.
inline FlatMesh sphere(int rings, int segments, double radius = 1.0) {
  FlatMesh m;
  const double pi = std::numbers::pi;
  auto push = [&m](double x, double y, double z) {
    m.coords.push_back(x);
    m.coords.push_back(y);
    m.coords.push_back(z);
  };
  push(0, 0, radius);
  for (int r = 1; r < rings; ++r) {
    const double th = pi * r / rings;
    for (int s = 0; s < segments; ++s) {
      const double ph = 2 * pi * s / segments;
      push(radius * std::sin(th) * std::cos(ph), radius * std::sin(th) * std::sin(ph), radius * std::cos(th));
    }
  }
  push(0, 0, -radius);
  const int south = int(m.coords.size() / 3) - 1;
  auto ring = [segments](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
  auto face = [&m](int a, int b, int c) {
    m.indices.push_back(a);
    m.indices.push_back(b);
    m.indices.push_back(c);
  };
  for (int s = 0; s < segments; ++s) face(0, ring(1, s), ring(1, s + 1));
  for (int r = 1; r + 1 < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      face(ring(r, s), ring(r + 1, s), ring(r + 1, s + 1));
      face(ring(r, s), ring(r + 1, s + 1), ring(r, s + 1));
    }
  for (int s = 0; s < segments; ++s) face(ring(rings - 1, s), south, ring(rings - 1, s + 1));
  return m;
}

// n x n unit squares in z = 0, two faces each.
inline FlatMesh grid(int n) {
  FlatMesh m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      for (double c : {double(i), double(j), 0.0}) m.coords.push_back(c);
  auto at = [n](int i, int j) { return j * (n + 1) + i; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      for (int c : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
        m.indices.push_back(c);
  return m;
}

}  // namespace generated
