#include "Tessel/boolean/ConstrainedTriangulation.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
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

// One piece of a cut face: its boundary, counter-clockwise, and the loose
// constraints inside it.
struct FacePiece {
  std::vector<int> polygon;
  std::vector<int> inner;
  std::vector<std::pair<int, int>> edges;
};

bool insidePolygon(const std::vector<Vector2d>& points, const std::vector<int>& polygon, const Vector2d& q) {
  bool in = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Vector2d a = points[size_t(polygon[i])], b = points[size_t(polygon[j])];
    if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The pieces a face's cut contours divide it into, found from the order of
// the points alone: the boundary cycle (the sides, counter-clockwise) and the
// chords, paths of constraints through inner points from one boundary point
// to another. Chords whose ends do not interleave on the cycle cannot cross,
// so the pieces are sound however close the points lie; the positions only
// shape each piece's triangles, and place the other constraints (loops, open
// ends) in the piece that holds them. Nothing when two chords join one pair
// of points or interleave, or other constraints touch no single piece.
class FacePieces {
 public:
  FacePieces(const std::vector<Vector2d>& points, const std::vector<std::pair<int, int>>& constraints,
             const std::array<std::vector<int>, 3>& sides)
      : points_(points), pointCount_(points.size()), constraints_(constraints), sides_(sides) {}

  std::optional<std::vector<FacePiece>> find() {
    if (!buildCycle() || !traceChords() || interleave()) return std::nullopt;
    buildRotations();
    const auto polygons = traverse();
    if (!polygons) return std::nullopt;
    std::vector<FacePiece> pieces;
    for (const std::vector<int>& p : *polygons) pieces.push_back({p, {}, {}});
    for (const Loose& loose : loose_) {
      // The pieces that hold every boundary point the group reaches; among
      // several, the one around its first inner point.
      std::vector<size_t> candidates;
      for (size_t k = 0; k < pieces.size(); ++k) {
        const std::vector<int>& poly = pieces[k].polygon;
        bool all = true;
        for (const int a : loose.attached) all = all && std::find(poly.begin(), poly.end(), a) != poly.end();
        if (all) candidates.push_back(k);
      }
      if (candidates.empty()) return std::nullopt;
      size_t chosen = candidates.front();
      if (candidates.size() > 1)
        for (const size_t k : candidates)
          if (insidePolygon(points_, pieces[k].polygon, points_[size_t(loose.inner.front())])) {
            chosen = k;
            break;
          }
      FacePiece& piece = pieces[chosen];
      piece.inner.insert(piece.inner.end(), loose.inner.begin(), loose.inner.end());
      piece.edges.insert(piece.edges.end(), loose.edges.begin(), loose.edges.end());
    }
    return pieces;
  }

 private:
  struct Chord {
    int from, to;
    std::vector<int> inner;
  };
  // Connected inner points that are no chord, the constraints at them and
  // the boundary points they reach.
  struct Loose {
    std::vector<int> inner;
    std::vector<std::pair<int, int>> edges;
    std::vector<int> attached;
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

  // Inner points on exactly two constraints that run from one boundary point
  // to another form a chord; any other group of connected inner points (a
  // loop, an open end, a fork) is kept apart, with its constraints, for the
  // piece that holds it.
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
    std::set<std::pair<int, int>> ends;
    auto addChord = [&](Chord chord) {
      if (!ends.insert(std::minmax(chord.from, chord.to)).second) return false;
      chords_.push_back(std::move(chord));
      return true;
    };
    for (const int s : cycle_)
      for (const int t : next[size_t(s)])
        if (at_[size_t(t)] >= 0 && s < t && !addChord({s, t, {}})) return false;

    std::vector<bool> reached(pointCount_, false);
    for (size_t start = 0; start < pointCount_; ++start) {
      if (at_[start] >= 0 || reached[start] || next[start].empty()) continue;
      std::vector<int> group{int(start)};
      reached[start] = true;
      std::vector<std::pair<int, int>> attached;
      bool plain = true;
      for (size_t k = 0; k < group.size(); ++k) {
        const int v = group[k];
        plain = plain && next[size_t(v)].size() == 2;
        for (const int w : next[size_t(v)]) {
          if (at_[size_t(w)] >= 0) {
            attached.push_back({v, w});
          } else if (!reached[size_t(w)]) {
            reached[size_t(w)] = true;
            group.push_back(w);
          }
        }
      }
      if (plain && attached.size() == 2 && attached[0].second != attached[1].second) {
        Chord chord{attached[0].second, attached[1].second, {}};
        int prev = chord.from, here = attached[0].first;
        while (at_[size_t(here)] < 0) {
          chord.inner.push_back(here);
          const int step = next[size_t(here)][0] == prev ? next[size_t(here)][1] : next[size_t(here)][0];
          prev = here;
          here = step;
        }
        if (!addChord(std::move(chord))) return false;
        continue;
      }
      Loose loose;
      loose.inner = group;
      for (const int v : group)
        for (const int w : next[size_t(v)])
          if (at_[size_t(w)] >= 0 || v < w) loose.edges.push_back({v, w});
      for (const auto& a : attached) loose.attached.push_back(a.second);
      loose_.push_back(std::move(loose));
    }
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

  const std::vector<Vector2d>& points_;
  size_t pointCount_;
  const std::vector<std::pair<int, int>>& constraints_;
  const std::array<std::vector<int>, 3>& sides_;
  std::vector<int> cycle_;
  std::vector<int> at_;  // place on the cycle, -1 inside
  std::vector<Chord> chords_;
  std::vector<Loose> loose_;
  std::vector<std::vector<Dart>> darts_;
};

// Whether the triangles tile the polygon as a disk with its orientation,
// using every inner point and constraint: each side once in its direction,
// each other edge once each way.
bool tilesPiece(const FacePiece& piece, const std::vector<std::array<int, 3>>& triangles) {
  const std::vector<int>& polygon = piece.polygon;
  if (triangles.size() + 2 != polygon.size() + 2 * piece.inner.size()) return false;
  std::set<std::pair<int, int>> directed;
  std::set<int> used;
  for (const auto& t : triangles)
    for (int k = 0; k < 3; ++k) {
      used.insert(t[size_t(k)]);
      if (!directed.insert({t[size_t(k)], t[size_t((k + 1) % 3)]}).second) return false;
    }
  std::set<std::pair<int, int>> sides;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const std::pair<int, int> e{polygon[i], polygon[(i + 1) % polygon.size()]};
    if (!directed.count(e) || directed.count({e.second, e.first})) return false;
    sides.insert(e);
  }
  for (const auto& [a, b] : directed)
    if (!sides.count({a, b}) && !directed.count({b, a})) return false;
  for (const auto& [a, b] : piece.edges)
    if (!directed.count({a, b})) return false;
  for (const int v : piece.inner)
    if (!used.count(v)) return false;
  return used.size() == polygon.size() + piece.inner.size();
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
// pieces of both its sides); else, for a piece without loose constraints,
// ear clipping, and nothing for one with them.
std::optional<std::vector<std::array<int, 3>>> triangulatePiece(const std::vector<Vector2d>& points,
                                                                const FacePiece& piece, EdgeSet& edges) {
  const std::vector<int>& polygon = piece.polygon;
  if (polygon.size() == 3 && piece.inner.empty()) return std::vector<std::array<int, 3>>{{polygon[0], polygon[1], polygon[2]}};
  std::vector<int> order = polygon;
  order.insert(order.end(), piece.inner.begin(), piece.inner.end());
  std::map<int, int> local;
  std::vector<Vector2d> at;
  for (const int v : order) {
    local.emplace(v, int(at.size()));
    at.push_back(points[size_t(v)]);
  }
  std::vector<std::pair<int, int>> constraints;
  EdgeSet own;
  for (size_t i = 0; i < polygon.size(); ++i) {
    constraints.push_back({int(i), int((i + 1) % polygon.size())});
    own.insert(std::minmax(polygon[i], polygon[(i + 1) % polygon.size()]));
  }
  for (const auto& [a, b] : piece.edges) {
    constraints.push_back({local.at(a), local.at(b)});
    own.insert(std::minmax(a, b));
  }
  if (auto t = triangulateConstrained(at, constraints)) {
    for (auto& tri : *t)
      for (int& v : tri) v = order[size_t(v)];
    if (tilesPiece(piece, *t)) {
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
  if (!piece.inner.empty()) return std::nullopt;
  return clipEars(points, polygon, edges);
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
  FacePieces finder(points, constraints, sides);
  const auto pieces = finder.find();
  if (!pieces) return triangulateConstrained(points, constraints);
  // Every side of every piece, and every loose constraint, is an edge
  // before any piece is filled.
  EdgeSet edges;
  for (const FacePiece& piece : *pieces) {
    for (size_t i = 0; i < piece.polygon.size(); ++i)
      edges.insert(std::minmax(piece.polygon[i], piece.polygon[(i + 1) % piece.polygon.size()]));
    for (const auto& [a, b] : piece.edges) edges.insert(std::minmax(a, b));
  }
  std::vector<std::array<int, 3>> triangles;
  for (const FacePiece& piece : *pieces) {
    const auto t = triangulatePiece(points, piece, edges);
    // Loose constraints that even their own piece cannot take: the whole
    // face's triangulation answers.
    if (!t) return triangulateConstrained(points, constraints);
    triangles.insert(triangles.end(), t->begin(), t->end());
  }
  return triangles;
}

}  // namespace wold::alg
