#pragma once

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "support/GeneratedMeshes.h"

// A small stand-in for a dental study model, for the tests of its base: a
// flat square underside in z = 0 (inset by the chamfer), a 45-degree chamfer
// ring, vertical walls and a domed top. Closed, outward, welded; n cells per
// side on every part.
namespace generated {

struct BlockShape {
  double size = 20;     // outer square [0, size]^2
  double chamfer = 1;   // the underside is [chamfer, size - chamfer]^2 in z = 0
  double wall = 4;      // walls from z = chamfer up to z = chamfer + wall
  double dome = 3;      // height of the top above the walls' upper rim
  int n = 18;           // cells per side
  int wallLayers = 4;   // rows of wall cells
  // A square pocket entering the underside: cells [n/2 - recess, n/2 +
  // recess) of the underside grid give way to walls and a ceiling at
  // recessDepth. Its surface hangs on the rest only through the underside.
  int recess = 0;
  double recessDepth = 2;
};

inline FlatMesh standingBlock(const BlockShape& s = {}) {
  FlatMesh m;
  std::map<std::array<double, 3>, int> index;
  auto vertex = [&](double x, double y, double z) {
    const auto [it, added] = index.try_emplace({x, y, z}, int(index.size()));
    if (added) m.coords.insert(m.coords.end(), {x, y, z});
    return it->second;
  };
  auto face = [&](int a, int b, int c) { m.indices.insert(m.indices.end(), {a, b, c}); };
  const int n = s.n;
  // One formula for every grid and loop point, so shared rims weld exactly.
  auto coord = [n](double a, double b, int i) { return a + (b - a) * i / n; };
  // Loop point k of the square [a, b]^2, counter-clockwise seen from +z.
  auto loop = [&](double a, double b, double z, int k) {
    const int side = (k % (4 * n)) / n, t = k % n;
    switch (side) {
      case 0: return vertex(coord(a, b, t), a, z);
      case 1: return vertex(b, coord(a, b, t), z);
      case 2: return vertex(coord(a, b, n - t), b, z);
      default: return vertex(a, coord(a, b, n - t), z);
    }
  };
  auto strip = [&](double a0, double b0, double z0, double a1, double b1, double z1) {
    for (int k = 0; k < 4 * n; ++k) {
      const int p = loop(a0, b0, z0, k), q = loop(a0, b0, z0, k + 1);
      const int r = loop(a1, b1, z1, k + 1), t = loop(a1, b1, z1, k);
      face(p, q, r);
      face(p, r, t);
    }
  };
  const double lo = s.chamfer, hi = s.size - s.chamfer, top = s.chamfer + s.wall;
  const int r0 = n / 2 - s.recess, r1 = n / 2 + s.recess;
  auto inRecess = [&](int i, int j) { return s.recess > 0 && i >= r0 && i < r1 && j >= r0 && j < r1; };
  auto downCell = [&](int i, int j, double z) {
    const int p00 = vertex(coord(lo, hi, i), coord(lo, hi, j), z);
    const int p10 = vertex(coord(lo, hi, i + 1), coord(lo, hi, j), z);
    const int p11 = vertex(coord(lo, hi, i + 1), coord(lo, hi, j + 1), z);
    const int p01 = vertex(coord(lo, hi, i), coord(lo, hi, j + 1), z);
    face(p00, p11, p10);
    face(p00, p01, p11);
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) downCell(i, j, inRecess(i, j) ? s.recessDepth : 0);
  // The pocket's walls face its axis: grid points around the pocket square,
  // counter-clockwise seen from +z, joined wound the other way.
  if (s.recess > 0) {
    std::vector<std::array<int, 2>> ring;
    for (int i = r0; i < r1; ++i) ring.push_back({i, r0});
    for (int j = r0; j < r1; ++j) ring.push_back({r1, j});
    for (int i = r1; i > r0; --i) ring.push_back({i, r1});
    for (int j = r1; j > r0; --j) ring.push_back({r0, j});
    for (size_t k = 0; k < ring.size(); ++k) {
      const auto a = ring[k], b = ring[(k + 1) % ring.size()];
      const int p = vertex(coord(lo, hi, a[0]), coord(lo, hi, a[1]), 0);
      const int q = vertex(coord(lo, hi, b[0]), coord(lo, hi, b[1]), 0);
      const int r = vertex(coord(lo, hi, b[0]), coord(lo, hi, b[1]), s.recessDepth);
      const int t = vertex(coord(lo, hi, a[0]), coord(lo, hi, a[1]), s.recessDepth);
      face(p, r, q);
      face(p, t, r);
    }
  }
  strip(lo, hi, 0, 0, s.size, s.chamfer);
  for (int l = 0; l < s.wallLayers; ++l)
    strip(0, s.size, s.chamfer + s.wall * l / s.wallLayers, 0, s.size, s.chamfer + s.wall * (l + 1) / s.wallLayers);
  const double pi = std::numbers::pi;
  auto topVertex = [&](int i, int j) {
    const double x = coord(0, s.size, i), y = coord(0, s.size, j);
    const bool rim = i == 0 || j == 0 || i == n || j == n;
    return vertex(x, y, rim ? top : top + s.dome * std::sin(pi * i / n) * std::sin(pi * j / n));
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int p00 = topVertex(i, j), p10 = topVertex(i + 1, j), p11 = topVertex(i + 1, j + 1),
                p01 = topVertex(i, j + 1);
      face(p00, p10, p11);
      face(p00, p11, p01);
    }
  return m;
}

}  // namespace generated

namespace generated {

// A cup open below: a vertical wall of `rings` rows of k segments from the
// rim circle in z = 0 (radius r) up to z = height, capped by a dome to a
// pole. Outward; its only boundary is the rim of k edges.
inline FlatMesh openCup(int k, double r = 10, double height = 4, int rings = 4) {
  FlatMesh m;
  const double pi = std::numbers::pi;
  auto push = [&m](double x, double y, double z) { m.coords.insert(m.coords.end(), {x, y, z}); };
  const int domeRings = 4, rows = rings + domeRings;
  for (int l = 0; l <= rows; ++l) {
    const double a = l <= rings ? 0 : 0.5 * pi * (l - rings) / (domeRings + 1);
    const double z = l <= rings ? height * l / rings : height + 0.5 * r * std::sin(a);
    for (int s = 0; s < k; ++s) {
      const double ph = 2 * pi * s / k;
      push(r * std::cos(a) * std::cos(ph), r * std::cos(a) * std::sin(ph), z);
    }
  }
  push(0, 0, height + 0.5 * r);
  const int pole = int(m.coords.size() / 3) - 1;
  auto at = [k](int l, int s) { return l * k + (s % k); };
  for (int l = 0; l < rows; ++l)
    for (int s = 0; s < k; ++s)
      m.indices.insert(m.indices.end(),
                       {at(l, s), at(l, s + 1), at(l + 1, s + 1), at(l, s), at(l + 1, s + 1), at(l + 1, s)});
  for (int s = 0; s < k; ++s) m.indices.insert(m.indices.end(), {at(rows, s), at(rows, s + 1), pole});
  return m;
}

}  // namespace generated
