// The Delaunay-restricted hole planner. CGAL stays inside this file.
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>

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

using Vb2 = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using Fb2 = CGAL::Constrained_triangulation_face_base_2<Kernel, CGAL::Triangulation_face_base_with_info_2<int, Kernel>>;
using Tds2 = CGAL::Triangulation_data_structure_2<Vb2, Fb2>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds2, CGAL::No_constraint_intersection_tag>;

uint64_t pairKey(int a, int b) {
  if (a > b) std::swap(a, b);
  return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

struct Cell {
  int i, j, span;
  double cost = DBL_MAX;
  int split = -1;
};

}  // namespace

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
    points.emplace_back(Kernel::Point_3(p.x, p.y, p.z), i);
  }
  const Delaunay dt(points.begin(), points.end());
  // A repeated position (or a vertex the rim passes twice) merges points.
  if (int(dt.number_of_vertices()) != n || dt.dimension() != 3) return false;

  // Third corners of the facets over each Delaunay edge.
  HashMap<uint64_t, std::vector<int>> thirds;
  thirds.reserve(size_t(8) * size_t(n));
  for (auto f = dt.finite_facets_begin(); f != dt.finite_facets_end(); ++f) {
    int c[3], k = 0;
    for (int q = 0; q < 4; ++q)
      if (q != f->second) c[k++] = f->first->vertex(q)->info();
    thirds[pairKey(c[0], c[1])].push_back(c[2]);
    thirds[pairKey(c[1], c[2])].push_back(c[0]);
    thirds[pairKey(c[2], c[0])].push_back(c[1]);
  }

  auto dist = [n](int i, int j) { return ((j - i) % n + n) % n; };
  // Both forward cells of every Delaunay edge that is no rim edge.
  std::vector<Cell> cells;
  cells.reserve(2 * thirds.size());
  for (const auto& [key, list] : thirds) {
    const int a = int(key >> 32), b = int(key & 0xffffffffu);
    if (dist(a, b) >= 2) cells.push_back({a, b, dist(a, b)});
    if (dist(b, a) >= 2) cells.push_back({b, a, dist(b, a)});
  }
  std::sort(cells.begin(), cells.end(),
            [](const Cell& x, const Cell& y) { return x.span != y.span ? x.span < y.span : x.i < y.i; });
  HashMap<uint64_t, int> index;
  index.reserve(cells.size());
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
    if (avoidMeshEdges && mesh.FindEdgeUnsafe(vi, vj).isValid()) continue;
    std::vector<int>& ks = thirds[pairKey(i, j)];
    std::sort(ks.begin(), ks.end(), [&](int x, int y) { return dist(i, x) < dist(i, y); });
    for (int k : ks) {
      const int d = dist(i, k);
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
  for (int c = 0; c < n; ++c) {
    const int g = (c + 2) % n;
    bool u1 = false, u2 = false;
    const double a = costOf(c, g, u1), b = costOf(g, c, u2);
    if (!u1 || !u2) continue;
    double value = combine(a, b);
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
  writePlanItems(rim, verts, bestC, [&](int a, int b) { return cellOf(a, b)->split; }, out, &tris);
  plan = std::move(out);
  triangles = std::move(tris);
  cost = best;
  return true;
}

bool planOnPlanarRim(const Tessel& mesh, const std::vector<HEdgeId>& rim, double maxDeviation, HoleFillPlan& plan,
                     std::vector<PatchTriangle>& triangles) {
  const int n = int(rim.size());
  if (n < 4) return false;
  std::vector<VertId> verts(static_cast<size_t>(n));
  std::vector<Vector3d> pos(static_cast<size_t>(n));
  Vector3d centre, normal;
  for (int i = 0; i < n; ++i) {
    verts[size_t(i)] = mesh.HEOrg(rim[size_t(i)]);
    pos[size_t(i)] = mesh.GetVertex(verts[size_t(i)]);
    centre += pos[size_t(i)];
  }
  centre = centre / double(n);
  // Newell's normal: the rim's vector area, so the polygon projects with its
  // own orientation.
  for (int i = 0; i < n; ++i) normal += cross(pos[size_t(i)] - centre, pos[size_t((i + 1) % n)] - centre);
  const double area = normal.length();
  if (!(area > 0) || !std::isfinite(area)) return false;
  normal = normal / area;
  for (const Vector3d& p : pos)
    if (std::fabs(dot(p - centre, normal)) > maxDeviation) return false;
  const Vector3d u = (std::fabs(normal.x) < 0.9 ? cross(normal, Vector3d(1, 0, 0)) : cross(normal, Vector3d(0, 1, 0))).normalized();
  const Vector3d v = cross(normal, u);

  Cdt cdt;
  std::vector<Cdt::Vertex_handle> handles(static_cast<size_t>(n));
  try {
    for (int i = 0; i < n; ++i) {
      const Vector3d d = pos[size_t(i)] - centre;
      handles[size_t(i)] = cdt.insert(Kernel::Point_2(dot(d, u), dot(d, v)));
      handles[size_t(i)]->info() = i;
    }
    if (int(cdt.number_of_vertices()) != n) return false;  // two rim points project onto one
    for (int i = 0; i < n; ++i) cdt.insert_constraint(handles[size_t(i)], handles[size_t((i + 1) % n)]);
  } catch (const std::exception&) {
    return false;  // the projected rim crosses itself
  }
  if (int(cdt.number_of_vertices()) != n) return false;
  // Inside faces: nesting level 1 from the infinite face across the rim,
  // each level flooded whole before the next starts.
  for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = -1;
  std::vector<Cdt::Face_handle> level{cdt.infinite_face()}, across;
  for (int depth = 0; depth < 2 && !level.empty(); ++depth) {
    while (!level.empty()) {
      const Cdt::Face_handle f = level.back();
      level.pop_back();
      if (f->info() != -1) continue;
      f->info() = depth;
      for (int k = 0; k < 3; ++k) {
        const Cdt::Face_handle g = f->neighbor(k);
        if (g->info() == -1) (cdt.is_constrained(Cdt::Edge(f, k)) ? across : level).push_back(g);
      }
    }
    level.swap(across);
  }
  HashMap<uint64_t, int> split;
  int inside = 0, ear = -1;
  for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
    if (f->info() != 1) continue;
    ++inside;
    int c[3] = {f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()};
    std::sort(c, c + 3);
    auto key = [](int a, int b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); };
    split[key(c[0], c[2])] = c[1];
    split[key(c[1], c[0])] = c[2];
    split[key(c[2], c[1])] = c[0];
    for (int k = 0; k < 3; ++k)
      if (c[(k + 1) % 3] == (c[k] + 1) % n && c[(k + 2) % 3] == (c[k] + 2) % n) ear = c[k];
  }
  if (inside != n - 2 || ear < 0) return false;
  HoleFillPlan out;
  std::vector<PatchTriangle> tris;
  writePlanItems(rim, verts, ear, [&](int a, int b) {
    const auto it = split.find((uint64_t(uint32_t(a)) << 32) | uint32_t(b));
    return it == split.end() ? -1 : it->second;
  }, out, &tris);
  if (out.numTriangles != n - 2) return false;
  plan = std::move(out);
  triangles = std::move(tris);
  return true;
}

}  // namespace wold::alg::detail
