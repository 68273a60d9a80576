// The Delaunay-restricted hole planner. CGAL stays inside this file.
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Tessel/core/HashMap.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/HoleLoops.h"
#include "Tessel/repair/HolePatch.h"

namespace wold::alg::detail {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_3<int, Kernel>;
using Tds = CGAL::Triangulation_data_structure_3<VertexBase>;
using Delaunay = CGAL::Delaunay_triangulation_3<Kernel, Tds>;

// Rims on real surfaces give about 11.
constexpr size_t kMaxFacetsPerRimVertex = 200;

// The smaller index goes into the high half, so both orders of an edge share one key: (7, 2) and
// (2, 7) both give 2 << 32 | 7.
uint64_t pairKey(int a, int b) {
  if (a > b) std::swap(a, b);
  return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

// The run of rim positions from i forward to j, closed by the diagonal j -> i. While split is -1
// no longer cell may build on it.
struct Cell {
  int i, j, span;
  double cost = DBL_MAX;
  int split = -1;
};

}  // namespace

// Solves the same kind of table as Planner, but only with triangles that are Delaunay facets of
// the rim's vertices. The outputs are written on success alone.
bool planOnDelaunayFacets(const Tessel& mesh, const std::vector<HEdgeId>& rim, const FillHoleMetric& metric,
                          bool avoidMeshEdges, HoleFillPlan& plan, double& cost,
                          std::vector<PatchTriangle>& triangles) {
  const int n = int(rim.size());
  if (n < 4) return false;
  std::vector<VertId> verts(static_cast<size_t>(n));
  std::vector<VertId> across(static_cast<size_t>(n));
  std::vector<std::pair<Kernel::Point_3, int>> points;
  points.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    verts[size_t(i)] = mesh.HEOrg(rim[size_t(i)]);
    across[size_t(i)] = cornerAcross(mesh, rim[size_t(i)]);
    const Vector3d p = mesh.GetVertex(verts[size_t(i)]);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    // The rim position travels as the vertex's info, because the triangulation does not keep the
    // input order.
    points.emplace_back(Kernel::Point_3(p.x, p.y, p.z), i);
  }
  const Delaunay dt(points.begin(), points.end());
  // A repeated position (or a vertex the rim passes twice) merges points.
  if (int(dt.number_of_vertices()) != n || dt.dimension() != 3) return false;
  // Points nearly on one sphere or curve give up to a number of facets that
  // grows with the square of the rim, and the search with them.
  if (dt.number_of_finite_facets() > kMaxFacetsPerRimVertex * size_t(n)) return false;

  // Third corners of the facets over each Delaunay edge.
  HashMap<uint64_t, std::vector<int>> thirds;
  thirds.reserve(size_t(8) * size_t(n));
  for (auto f = dt.finite_facets_begin(); f != dt.finite_facets_end(); ++f) {
    int c[3], k = 0;
    // A facet is a cell plus the index of the vertex opposite it; the other three vertices are its
    // corners.
    for (int q = 0; q < 4; ++q)
      if (q != f->second) c[k++] = f->first->vertex(q)->info();
    thirds[pairKey(c[0], c[1])].push_back(c[2]);
    thirds[pairKey(c[1], c[2])].push_back(c[0]);
    thirds[pairKey(c[2], c[0])].push_back(c[1]);
  }

  // Forward steps from i to j around the rim, 0 to n - 1: with n = 6, dist(4, 1) is 3.
  auto dist = [n](int i, int j) { return ((j - i) % n + n) % n; };
  // Both forward cells of every Delaunay edge that is no rim edge.
  std::vector<Cell> cells;
  cells.reserve(2 * thirds.size());
  for (const auto& [key, list] : thirds) {
    const int a = int(key >> 32), b = int(key & 0xffffffffu);
    // An edge cuts the rim into two runs, one cell each: with n = 6, edge (1, 4) gives (1, 4) and
    // (4, 1), both of span 3.
    if (dist(a, b) >= 2) cells.push_back({a, b, dist(a, b)});
    if (dist(b, a) >= 2) cells.push_back({b, a, dist(b, a)});
  }
  // Shorter spans come first because a cell reads the final costs of its sub-cells. Span and start
  // together identify a cell, so the hash map's iteration order does not show in the result.
  std::sort(cells.begin(), cells.end(),
            [](const Cell& x, const Cell& y) { return x.span != y.span ? x.span < y.span : x.i < y.i; });
  HashMap<uint64_t, int> index;
  index.reserve(cells.size());
  // Filled after the sort, since it stores positions in cells. The key keeps the direction, unlike
  // pairKey: (i, j) and (j, i) are different cells.
  for (size_t q = 0; q < cells.size(); ++q)
    index[(uint64_t(uint32_t(cells[q].i)) << 32) | uint32_t(cells[q].j)] = int(q);
  const Cell* none = nullptr;
  auto cellOf = [&](int i, int j) -> const Cell* {
    const auto it = index.find((uint64_t(uint32_t(i)) << 32) | uint32_t(j));
    return it == index.end() ? none : &cells[size_t(it->second)];
  };
  const bool add = !metric.combineMetric;
  auto combine = [&](double total, double term) { return add ? total + term : metric.combineMetric(total, term); };
  // A rim edge costs 0 and has no split; a missing cell cannot be used.
  auto costOf = [&](int i, int j, bool& usable) {
    usable = true;
    if (dist(i, j) == 1) return 0.0;
    const Cell* c = cellOf(i, j);
    usable = c && c->split >= 0;
    return usable ? c->cost : DBL_MAX;
  };
  auto apex = [&](int i, int j) {
    const Cell* c = dist(i, j) == 1 ? nullptr : cellOf(i, j);
    return c && c->split >= 0 ? verts[size_t(c->split)] : across[size_t(i)];
  };

  for (Cell& cell : cells) {
    const int i = cell.i, j = cell.j;
    const VertId vi = verts[size_t(i)], vj = verts[size_t(j)];
    // Skipping leaves split at -1, which also bars every longer cell from using this diagonal.
    if (avoidMeshEdges && mesh.FindEdgeUnsafe(vi, vj).isValid()) continue;
    std::vector<int>& ks = thirds[pairKey(i, j)];
    // Ordered by distance from i, so that on equal cost the strict comparison below keeps the
    // nearest corner.
    std::sort(ks.begin(), ks.end(), [&](int x, int y) { return dist(i, x) < dist(i, y); });
    for (int k : ks) {
      const int d = dist(i, k);
      // A corner outside the run belongs to the opposite cell: for cell (1, 4) with n = 6, corner
      // 2 fits (d = 1) and corner 5 does not (d = 4).
      if (d < 1 || d >= cell.span) continue;
      bool u1 = false, u2 = false;
      const double left = costOf(i, k, u1), right = costOf(k, j, u2);
      if (!u1 || !u2) continue;
      double c = combine(left, right);
      if (c > cell.cost) continue;
      const VertId vk = verts[size_t(k)];
      if (metric.triangleMetric) c = combine(c, metric.triangleMetric(vi, vk, vj));
      if (metric.edgeMetric) {
        if (const VertId a = apex(i, k); a.isValid()) c = combine(c, metric.edgeMetric(vi, vk, a, vj));
        if (const VertId a = apex(k, j); a.isValid()) c = combine(c, metric.edgeMetric(vk, vj, a, vi));
      }
      if (c < cell.cost) {
        cell.cost = c;
        cell.split = k;
      }
    }
  }

  double best = DBL_MAX;
  int bestC = -1;
  // Any triangulation of the rim has a triangle on three consecutive positions, so trying each c
  // with its diagonal to c + 2 covers them all. With n = 6 and c = 5, g is 1 and the cells span 2
  // and 4.
  for (int c = 0; c < n; ++c) {
    const int g = (c + 2) % n;
    bool u1 = false, u2 = false;
    const double a = costOf(c, g, u1), b = costOf(g, c, u2);
    if (!u1 || !u2) continue;
    double value = combine(a, b);
    // Cells charge edge terms for their two inner sides only, so the term of the closing diagonal
    // is added here, once.
    if (metric.edgeMetric) {
      const VertId a1 = apex(c, g), a2 = apex(g, c);
      if (a1.isValid() && a2.isValid()) value = combine(value, metric.edgeMetric(verts[size_t(c)], verts[size_t(g)], a1, a2));
    }
    if (value < best) {
      best = value;
      bestC = c;
    }
  }
  if (bestC < 0) return false;
  HoleFillPlan out;
  std::vector<PatchTriangle> tris;
  // The lookup is not checked for null: a split is only taken when both sub-cells are rim edges or
  // have splits themselves.
  writePlanItems(rim, verts, bestC, [&](int a, int b) { return cellOf(a, b)->split; }, out, &tris);
  plan = std::move(out);
  triangles = std::move(tris);
  cost = best;
  return true;
}

}  // namespace wold::alg::detail
