#include "Tessel/boolean/ConstrainedTriangulation.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <vector>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <fmt/format.h>

namespace wold::alg {

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Triangulation_vertex_base_with_info_2<int, K>;
// Face info: reached from the outside without crossing a constraint.
using Fb = CGAL::Triangulation_face_base_with_info_2<bool, K, CGAL::Constrained_triangulation_face_base_2<K>>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::No_constraint_intersection_tag>;

void markOutside(Cdt& cdt) {
  for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = false;
  std::vector<Cdt::Face_handle> stack{cdt.infinite_face()};
  stack.front()->info() = true;
  while (!stack.empty()) {
    const Cdt::Face_handle f = stack.back();
    stack.pop_back();
    for (int i = 0; i < 3; ++i) {
      const Cdt::Face_handle n = f->neighbor(i);
      if (n->info() || cdt.is_constrained({f, i})) continue;
      n->info() = true;
      stack.push_back(n);
    }
  }
}

double segmentDistanceSq(const Vector2d& p, const Vector2d& a, const Vector2d& b) {
  const Vector2d d = b - a;
  const double len = d.lengthSq();
  const double t = len > 0 ? std::clamp(dot(p - a, d) / len, 0.0, 1.0) : 0.0;
  return (p - (a + d * t)).lengthSq();
}

// The points that are not corners and lie within `tol` of another point or
// of a constraint they do not end.
std::vector<size_t> crowdedPoints(const std::vector<Vector2d>& points,
                                  const std::vector<std::pair<int, int>>& constraints,
                                  const std::array<int, 3>& corners, double tol) {
  const double tolSq = tol * tol;
  std::vector<bool> crowded(points.size(), false);
  for (size_t i = 0; i < points.size(); ++i)
    for (size_t j = i + 1; j < points.size(); ++j)
      if ((points[i] - points[j]).lengthSq() <= tolSq) crowded[i] = crowded[j] = true;
  for (const auto& [a, b] : constraints)
    for (size_t i = 0; i < points.size(); ++i)
      if (int(i) != a && int(i) != b && segmentDistanceSq(points[i], points[size_t(a)], points[size_t(b)]) <= tolSq)
        crowded[i] = true;
  for (const int c : corners) crowded[size_t(c)] = false;
  std::vector<size_t> out;
  for (size_t i = 0; i < points.size(); ++i)
    if (crowded[i]) out.push_back(i);
  return out;
}

// Where the pieces are crowded, only their order counts: the corners stay, the
// points of each side keep their order along it, spread apart, and each
// contour that runs from side to side becomes a straight chord (or, with both
// ends on one side, a tent over it, taller for a wider span, so nested ones
// nest). Chords whose ends do not interleave cannot cross. Nothing when a
// contour point inside has other than two constraints.
std::optional<std::vector<Vector2d>> straightenedPieces(const std::vector<Vector2d>& points,
                                                        const std::vector<std::pair<int, int>>& constraints,
                                                        const std::array<std::vector<int>, 3>& sides) {
  std::vector<Vector2d> placed = points;
  // Side and position along it of every boundary point (a corner keeps the
  // side it starts).
  std::vector<int> sideOf(points.size(), -1);
  std::vector<double> along(points.size(), 0.0);
  for (int k = 2; k >= 0; --k) {
    const std::vector<int>& side = sides[size_t(k)];
    const Vector2d a = points[size_t(side.front())], b = points[size_t(side.back())];
    const Vector2d d = b - a;
    const size_t m = side.size() - 1;
    const double gap = 1e-3 / double(m);
    std::vector<double> t(side.size());
    t.front() = 0;
    t.back() = 1;
    for (size_t j = 1; j < m; ++j) t[j] = std::max(std::clamp(dot(points[size_t(side[j])] - a, d) / d.lengthSq(), 0.0, 1.0), t[j - 1] + gap);
    for (size_t j = m - 1; j > 0; --j) t[j] = std::min(t[j], t[j + 1] - gap);
    for (size_t j = 0; j < side.size(); ++j) {
      const size_t i = size_t(side[j]);
      if (j > 0 && j < m) {
        if (sideOf[i] >= 0) return std::nullopt;
        placed[i] = a + d * t[j];
      }
      if (j < m) {
        sideOf[i] = k;
        along[i] = t[j];
      }
    }
  }
  auto onSide = [&](size_t i, int k, double& t) {
    if (sideOf[i] == k) {
      t = along[i];
      return true;
    }
    // The end corner of side k starts the next one.
    if (sides[size_t(k)].back() == int(i)) {
      t = 1;
      return true;
    }
    return false;
  };

  std::vector<std::vector<size_t>> next(points.size());
  std::set<std::pair<int, int>> seen;
  for (const auto& [i, j] : constraints)
    if (seen.insert(std::minmax(i, j)).second) {
      next[size_t(i)].push_back(size_t(j));
      next[size_t(j)].push_back(size_t(i));
    }
  for (size_t i = 0; i < points.size(); ++i)
    if (sideOf[i] < 0 && next[i].size() != 2) return std::nullopt;

  std::vector<bool> done(points.size(), false);
  for (size_t start = 0; start < points.size(); ++start) {
    if (sideOf[start] < 0) continue;
    for (const size_t first : next[start]) {
      if (sideOf[first] >= 0 || done[first]) continue;
      std::vector<size_t> inner;
      size_t prev = start, at = first;
      while (sideOf[at] < 0 && !done[at]) {
        done[at] = true;
        inner.push_back(at);
        const size_t step = next[at][0] == prev ? next[at][1] : next[at][0];
        prev = at;
        at = step;
      }
      if (sideOf[at] < 0 || at == start) return std::nullopt;
      const Vector2d from = placed[start], to = placed[at];
      const size_t n = inner.size();
      int shared = -1;
      double t0 = 0, t1 = 0;
      for (int k = 0; k < 3 && shared < 0; ++k)
        if (onSide(start, k, t0) && onSide(at, k, t1)) shared = k;
      if (shared < 0) {
        for (size_t j = 0; j < n; ++j) placed[inner[j]] = from + (to - from) * (double(j + 1) / double(n + 1));
        continue;
      }
      const std::vector<int>& side = sides[size_t(shared)];
      const Vector2d a = points[size_t(side.front())], b = points[size_t(side.back())];
      const Vector2d opposite = points[size_t(sides[size_t((shared + 2) % 3)].front())];
      const Vector2d d = b - a;
      // Toward the opposite corner, as far as its height over the side.
      const Vector2d up = Vector2d{-d.y, d.x} * (cross(d, opposite - a) / d.lengthSq());
      const Vector2d apex = (from + to) * 0.5 + up * (0.4 * std::abs(t1 - t0));
      const size_t top = n / 2;
      for (size_t j = 0; j < n; ++j) {
        if (j < top)
          placed[inner[j]] = from + (apex - from) * (double(j + 1) / double(top + 1));
        else if (j > top)
          placed[inner[j]] = apex + (to - apex) * (double(j - top) / double(n - top));
        else
          placed[inner[j]] = apex;
      }
    }
  }
  return placed;
}

}  // namespace

tl::expected<std::vector<std::array<int, 3>>, std::string> triangulateConstrained(
    const std::vector<Vector2d>& points, const std::vector<std::pair<int, int>>& constraints) {
  try {
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> handles;
    handles.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      const size_t before = cdt.number_of_vertices();
      const Cdt::Vertex_handle v = cdt.insert(K::Point_2(points[i].x, points[i].y));
      if (cdt.number_of_vertices() == before)
        return tl::unexpected(fmt::format("duplicate point: {} and {} at ({}, {})", v->info(), i, points[i].x,
                                          points[i].y));
      v->info() = int(i);
      handles.push_back(v);
    }
    // A constraint given twice is one edge, not an intersection; the
    // triangulation would refuse the second copy as one.
    std::set<std::pair<int, int>> seen;
    for (const auto& [i, j] : constraints) {
      if (i == j) return tl::unexpected(fmt::format("constraint from point {} to itself", i));
      if (!seen.insert(std::minmax(i, j)).second) continue;
      cdt.insert_constraint(handles[size_t(i)], handles[size_t(j)]);
    }
    if (cdt.number_of_vertices() != points.size())
      return tl::unexpected(std::string("a constraint added a point"));
    markOutside(cdt);
    std::vector<std::array<int, 3>> triangles;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
      if (!f->info()) triangles.push_back({f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()});
    return triangles;
  } catch (const std::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

tl::expected<std::vector<std::array<int, 3>>, std::string> triangulateFacePieces(
    const std::vector<Vector2d>& points, const std::vector<std::pair<int, int>>& constraints,
    const std::array<std::vector<int>, 3>& sides) {
  auto first = triangulateConstrained(points, constraints);
  if (first) return first;
  for (const std::vector<int>& side : sides) {
    if (side.size() < 2) return first;
    for (const int i : side)
      if (i < 0 || size_t(i) >= points.size()) return first;
  }
  const std::array<int, 3> corners{sides[0].front(), sides[1].front(), sides[2].front()};
  const Vector2d c0 = points[size_t(corners[0])], c1 = points[size_t(corners[1])], c2 = points[size_t(corners[2])];
  const double size = std::max({(c1 - c0).length(), (c2 - c1).length(), (c0 - c2).length()});
  if (!(size > 0) || !(std::abs(cross(c1 - c0, c2 - c0)) > 0)) return first;
  const std::vector<size_t> crowded = crowdedPoints(points, constraints, corners, 1e-6 * size);
  if (crowded.empty()) return first;

  const auto placed = straightenedPieces(points, constraints, sides);
  if (!placed) return first;
  auto triangles = triangulateConstrained(*placed, constraints);
  if (!triangles) return first;
  // A triangle turned over by more than the crowding allows means the order
  // was not the real one: better no answer than a wrong one.
  const double slack = 1e-6 * size * size;
  for (const auto& t : *triangles) {
    const Vector2d a = points[size_t(t[0])], b = points[size_t(t[1])], c = points[size_t(t[2])];
    if (cross(b - a, c - a) < -slack) return first;
  }
  return triangles;
}

}  // namespace wold::alg
