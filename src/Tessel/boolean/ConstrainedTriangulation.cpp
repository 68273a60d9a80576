#include "Tessel/boolean/ConstrainedTriangulation.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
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

// The pieces a face's cut contours divide it into, found from the order of
// the points alone: the boundary cycle (the sides, counter-clockwise) and the
// chords, paths of constraints through inner points from one boundary point
// to another. Chords whose ends do not interleave on the cycle cannot cross,
// so the pieces are sound however close the points lie; the positions only
// shape each piece's triangles. Nothing when the constraints are not such
// chords (an inner point without exactly two constraints, a loop inside the
// face, two chords between one pair of points) or two chords interleave.
class FacePieces {
 public:
  FacePieces(size_t pointCount, const std::vector<std::pair<int, int>>& constraints,
             const std::array<std::vector<int>, 3>& sides)
      : pointCount_(pointCount), constraints_(constraints), sides_(sides) {}

  std::optional<std::vector<std::vector<int>>> find() {
    if (!buildCycle() || !traceChords() || interleave()) return std::nullopt;
    buildRotations();
    return traverse();
  }

 private:
  struct Chord {
    int from, to;
    std::vector<int> inner;
  };
  // An outgoing step of a boundary point: along the cycle (chord -1) or
  // along a chord, forward or backward; key orders the steps
  // counter-clockwise about the point.
  struct Dart {
    int chord;
    bool forward;
    int to;
    int key;
  };

  bool buildCycle() {
    for (int k = 0; k < 3; ++k) {
      const std::vector<int>& side = sides_[size_t(k)];
      if (side.size() < 2 || side.back() != sides_[size_t((k + 1) % 3)].front()) return false;
      for (size_t j = 0; j + 1 < side.size(); ++j) cycle_.push_back(side[j]);
    }
    at_.assign(pointCount_, -1);
    for (size_t i = 0; i < cycle_.size(); ++i) {
      const int v = cycle_[i];
      if (v < 0 || size_t(v) >= pointCount_ || at_[size_t(v)] >= 0) return false;
      at_[size_t(v)] = int(i);
    }
    return cycle_.size() >= 3;
  }

  int steps(int from, int to) const {
    const int n = int(cycle_.size());
    return ((at_[size_t(to)] - at_[size_t(from)]) % n + n) % n;
  }

  bool traceChords() {
    const int n = int(cycle_.size());
    std::vector<std::vector<int>> next(pointCount_);
    std::set<std::pair<int, int>> seen;
    for (const auto& [i, j] : constraints_) {
      if (i < 0 || j < 0 || size_t(i) >= pointCount_ || size_t(j) >= pointCount_) return false;
      if (i == j || !seen.insert(std::minmax(i, j)).second) continue;
      // Between neighbours on the cycle a constraint is a piece of a side.
      if (at_[size_t(i)] >= 0 && at_[size_t(j)] >= 0 && (steps(i, j) == 1 || steps(i, j) == n - 1)) continue;
      next[size_t(i)].push_back(j);
      next[size_t(j)].push_back(i);
    }
    std::vector<bool> reached(pointCount_, false);
    std::set<std::pair<int, int>> direct, ends;
    for (const int s : cycle_)
      for (const int first : next[size_t(s)]) {
        Chord chord{s, -1, {}};
        if (at_[size_t(first)] >= 0) {
          if (!direct.insert(std::minmax(s, first)).second) continue;
          chord.to = first;
        } else {
          if (reached[size_t(first)]) continue;
          int prev = s, here = first;
          while (at_[size_t(here)] < 0) {
            if (next[size_t(here)].size() != 2 || reached[size_t(here)]) return false;
            reached[size_t(here)] = true;
            chord.inner.push_back(here);
            const int step = next[size_t(here)][0] == prev ? next[size_t(here)][1] : next[size_t(here)][0];
            prev = here;
            here = step;
          }
          if (here == s) return false;
          chord.to = here;
        }
        if (!ends.insert(std::minmax(chord.from, chord.to)).second) return false;
        chords_.push_back(std::move(chord));
      }
    for (size_t i = 0; i < pointCount_; ++i)
      if (at_[i] < 0 && !next[i].empty() && !reached[i]) return false;
    return true;
  }

  bool interleave() const {
    for (size_t i = 0; i < chords_.size(); ++i) {
      const auto [a1, b1] = std::minmax(at_[size_t(chords_[i].from)], at_[size_t(chords_[i].to)]);
      for (size_t j = i + 1; j < chords_.size(); ++j) {
        const auto [a2, b2] = std::minmax(at_[size_t(chords_[j].from)], at_[size_t(chords_[j].to)]);
        if ((a1 < a2 && a2 < b1 && b1 < b2) || (a2 < a1 && a1 < b2 && b2 < b1)) return true;
      }
    }
    return false;
  }

  // On the convex cycle, the steps out of a point turn counter-clockwise
  // from its successor to its predecessor, by how far along the cycle they
  // end; a chord to a neighbour lies inside the side to it.
  void buildRotations() {
    const int n = int(cycle_.size());
    darts_.assign(pointCount_, {});
    for (int i = 0; i < n; ++i) {
      const int v = cycle_[size_t(i)];
      darts_[size_t(v)].push_back({-1, true, cycle_[size_t((i + 1) % n)], 2});
      darts_[size_t(v)].push_back({-1, false, cycle_[size_t((i + n - 1) % n)], 2 * (n - 1) + 1});
    }
    for (size_t c = 0; c < chords_.size(); ++c) {
      const Chord& ch = chords_[c];
      const int forward = steps(ch.from, ch.to), backward = n - forward;
      darts_[size_t(ch.from)].push_back({int(c), true, ch.to, 2 * forward + (forward == 1 ? 1 : 0)});
      darts_[size_t(ch.to)].push_back({int(c), false, ch.from, 2 * backward + (backward == 1 ? 1 : 0)});
    }
    for (std::vector<Dart>& d : darts_)
      std::sort(d.begin(), d.end(), [](const Dart& x, const Dart& y) { return x.key < y.key; });
  }

  // The pieces, each traversed with the face on its left: after arriving at
  // a point, the next step is the one just before the way back.
  std::optional<std::vector<std::vector<int>>> traverse() const {
    std::vector<std::vector<bool>> used(pointCount_);
    for (size_t v = 0; v < pointCount_; ++v) used[v].assign(darts_[v].size(), false);
    auto reverseIndex = [&](int at, const Dart& d, int from) {
      const std::vector<Dart>& ds = darts_[size_t(at)];
      for (size_t k = 0; k < ds.size(); ++k)
        if (ds[k].chord == d.chord && ds[k].to == from && ds[k].forward != d.forward)
          return int(k);
      return -1;
    };
    std::vector<std::vector<int>> pieces;
    for (const int start : cycle_)
      for (size_t k0 = 0; k0 < darts_[size_t(start)].size(); ++k0) {
        const Dart& first = darts_[size_t(start)][k0];
        if (used[size_t(start)][k0] || (first.chord < 0 && !first.forward)) continue;
        std::vector<int> piece;
        int at = start;
        size_t k = k0;
        for (size_t guard = 0;; ++guard) {
          if (guard > 4 * (pointCount_ + chords_.size()) + 8) return std::nullopt;
          const Dart& d = darts_[size_t(at)][k];
          if (used[size_t(at)][k] || (d.chord < 0 && !d.forward)) return std::nullopt;
          used[size_t(at)][k] = true;
          piece.push_back(at);
          if (d.chord >= 0) {
            const std::vector<int>& inner = chords_[size_t(d.chord)].inner;
            if (d.forward)
              piece.insert(piece.end(), inner.begin(), inner.end());
            else
              piece.insert(piece.end(), inner.rbegin(), inner.rend());
          }
          const int back = reverseIndex(d.to, d, at);
          if (back < 0) return std::nullopt;
          const size_t count = darts_[size_t(d.to)].size();
          at = d.to;
          k = (size_t(back) + count - 1) % count;
          if (at == start && k == k0) break;
        }
        pieces.push_back(std::move(piece));
      }
    return pieces;
  }

  size_t pointCount_;
  const std::vector<std::pair<int, int>>& constraints_;
  const std::array<std::vector<int>, 3>& sides_;
  std::vector<int> cycle_;
  std::vector<int> at_;  // place on the cycle, -1 inside
  std::vector<Chord> chords_;
  std::vector<std::vector<Dart>> darts_;
};

// Whether the triangles tile the polygon as a disk with its orientation:
// each side once in its direction, each other edge once each way.
bool tilesPolygon(const std::vector<int>& polygon, const std::vector<std::array<int, 3>>& triangles) {
  if (triangles.size() + 2 != polygon.size()) return false;
  std::set<std::pair<int, int>> directed;
  for (const auto& t : triangles)
    for (int k = 0; k < 3; ++k)
      if (!directed.insert({t[size_t(k)], t[size_t((k + 1) % 3)]}).second) return false;
  std::set<std::pair<int, int>> sides;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const std::pair<int, int> e{polygon[i], polygon[(i + 1) % polygon.size()]};
    if (!directed.count(e) || directed.count({e.second, e.first})) return false;
    sides.insert(e);
  }
  for (const auto& [a, b] : directed)
    if (!sides.count({a, b}) && !directed.count({b, a})) return false;
  return true;
}

double earQuality(const Vector2d& a, const Vector2d& b, const Vector2d& c) {
  const double lengths = (b - a).lengthSq() + (c - b).lengthSq() + (a - c).lengthSq();
  return lengths > 0 ? cross(b - a, c - a) / lengths : 0.0;
}

bool insideOrOn(const Vector2d& p, const Vector2d& a, const Vector2d& b, const Vector2d& c) {
  return cross(b - a, p - a) >= 0 && cross(c - b, p - b) >= 0 && cross(a - c, p - c) >= 0;
}

using EdgeSet = std::set<std::pair<int, int>>;

bool has(const EdgeSet& edges, int a, int b) { return edges.count(std::minmax(a, b)) > 0; }

constexpr size_t kEmptyEarLimit = 256;

// Ear clipping that always ends: the best-shaped ear that holds no other
// corner and whose cut is no edge yet, else the best-shaped ear with a new
// cut, else the best-shaped at all; so a piece whose positions are folded by
// rounding is still tiled with its own orientation.
std::vector<std::array<int, 3>> clipEars(const std::vector<Vector2d>& points, std::vector<int> polygon,
                                         EdgeSet& edges) {
  std::vector<std::array<int, 3>> triangles;
  while (polygon.size() > 3) {
    const size_t m = polygon.size();
    // Best per rank: 0 a clean ear, 1 a new cut, 2 anything.
    size_t best[3] = {0, 0, 0};
    double bestQ[3];
    std::fill(std::begin(bestQ), std::end(bestQ), -std::numeric_limits<double>::infinity());
    for (size_t i = 0; i < m; ++i) {
      const int a = polygon[(i + m - 1) % m], b = polygon[i], c = polygon[(i + 1) % m];
      const Vector2d pa = points[size_t(a)], pb = points[size_t(b)], pc = points[size_t(c)];
      const double q = earQuality(pa, pb, pc);
      if (q > bestQ[2]) {
        bestQ[2] = q;
        best[2] = i;
      }
      if (has(edges, a, c) || q <= bestQ[1]) continue;
      bestQ[1] = q;
      best[1] = i;
      // Past a few hundred corners the emptiness test would make the
      // clipping cubic; the cut alone keeps the tiling sound.
      if (!(q > 0) || q <= bestQ[0] || m > kEmptyEarLimit) continue;
      bool empty = true;
      for (size_t j = 0; j < m && empty; ++j) {
        const int v = polygon[j];
        if (v == a || v == b || v == c) continue;
        empty = !insideOrOn(points[size_t(v)], pa, pb, pc);
      }
      if (empty) {
        bestQ[0] = q;
        best[0] = i;
      }
    }
    const double none = -std::numeric_limits<double>::infinity();
    const int rank = bestQ[0] > 0 ? 0 : bestQ[1] > none ? 1 : 2;
    const size_t i = best[rank];
    const int a = polygon[(i + m - 1) % m], c = polygon[(i + 1) % m];
    triangles.push_back({a, polygon[i], c});
    edges.insert(std::minmax(a, c));
    polygon.erase(polygon.begin() + std::ptrdiff_t(i));
  }
  triangles.push_back({polygon[0], polygon[1], polygon[2]});
  return triangles;
}

// The piece's own constrained triangulation when it tiles the piece without
// a cut that another piece already made (the two ends of a chord lie on the
// pieces of both its sides), else ear clipping.
std::vector<std::array<int, 3>> triangulatePiece(const std::vector<Vector2d>& points, const std::vector<int>& piece,
                                                 EdgeSet& edges) {
  if (piece.size() == 3) return {{piece[0], piece[1], piece[2]}};
  std::vector<Vector2d> local;
  std::vector<std::pair<int, int>> sides;
  for (size_t i = 0; i < piece.size(); ++i) {
    local.push_back(points[size_t(piece[i])]);
    sides.push_back({int(i), int((i + 1) % piece.size())});
  }
  if (auto t = triangulateConstrained(local, sides)) {
    for (auto& tri : *t)
      for (int& v : tri) v = piece[size_t(v)];
    if (tilesPolygon(piece, *t)) {
      EdgeSet own;
      for (size_t i = 0; i < piece.size(); ++i) own.insert(std::minmax(piece[i], piece[(i + 1) % piece.size()]));
      bool fresh = true;
      for (const auto& tri : *t)
        for (int k = 0; k < 3; ++k) {
          const auto e = std::minmax(tri[size_t(k)], tri[size_t((k + 1) % 3)]);
          if (!own.count(e) && edges.count(e)) fresh = false;
        }
      if (fresh) {
        for (const auto& tri : *t)
          for (int k = 0; k < 3; ++k) edges.insert(std::minmax(tri[size_t(k)], tri[size_t((k + 1) % 3)]));
        return std::move(*t);
      }
    }
  }
  return clipEars(points, piece, edges);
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
  FacePieces finder(points.size(), constraints, sides);
  const auto pieces = finder.find();
  if (!pieces) return triangulateConstrained(points, constraints);
  // Every side of every piece is an edge before any piece is filled.
  EdgeSet edges;
  for (const std::vector<int>& piece : *pieces)
    for (size_t i = 0; i < piece.size(); ++i) edges.insert(std::minmax(piece[i], piece[(i + 1) % piece.size()]));
  std::vector<std::array<int, 3>> triangles;
  for (const std::vector<int>& piece : *pieces) {
    const std::vector<std::array<int, 3>> t = triangulatePiece(points, piece, edges);
    triangles.insert(triangles.end(), t.begin(), t.end());
  }
  return triangles;
}

}  // namespace wold::alg
