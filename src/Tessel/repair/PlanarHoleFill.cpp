#include "Tessel/repair/PlanarHoleFill.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Tessel/core/HashMap.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/HolePatch.h"

namespace wold::alg {

namespace {

// long double: the ear and flip tests decide on rims a few hundred
// micrometres apart whose coordinates are tens of millimetres.
using Real = long double;

Real orient(const Vector2d& a, const Vector2d& b, const Vector2d& c) {
  return (Real(b.x) - a.x) * (Real(c.y) - a.y) - (Real(b.y) - a.y) * (Real(c.x) - a.x);
}

int sign(Real v) { return (v > 0) - (v < 0); }

bool onSegment(const Vector2d& a, const Vector2d& b, const Vector2d& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Closed segments meet (touching included).
bool segmentsMeet(const Vector2d& a, const Vector2d& b, const Vector2d& c, const Vector2d& d) {
  const int o1 = sign(orient(a, b, c)), o2 = sign(orient(a, b, d));
  const int o3 = sign(orient(c, d, a)), o4 = sign(orient(c, d, b));
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && onSegment(a, b, c)) || (o2 == 0 && onSegment(a, b, d)) || (o3 == 0 && onSegment(c, d, a)) ||
         (o4 == 0 && onSegment(c, d, b));
}

// A uniform grid of about one point a cell over the polygon's box.
class Grid {
 public:
  explicit Grid(const std::vector<Vector2d>& p) {
    for (const Vector2d& q : p) {
      x0_ = std::min(x0_, q.x), y0_ = std::min(y0_, q.y);
      x1_ = std::max(x1_, q.x), y1_ = std::max(y1_, q.y);
    }
    k_ = std::clamp(int(std::sqrt(double(p.size()))), 1, 2048);
    sx_ = x1_ > x0_ ? k_ / (x1_ - x0_) : 0;
    sy_ = y1_ > y0_ ? k_ / (y1_ - y0_) : 0;
    cells_.resize(size_t(k_) * size_t(k_));
  }
  int cx(double x) const { return std::clamp(int((x - x0_) * sx_), 0, k_ - 1); }
  int cy(double y) const { return std::clamp(int((y - y0_) * sy_), 0, k_ - 1); }
  std::vector<int>& cell(int x, int y) { return cells_[size_t(y) * size_t(k_) + size_t(x)]; }
  int size() const { return k_; }

 private:
  double x0_ = DBL_MAX, y0_ = DBL_MAX, x1_ = -DBL_MAX, y1_ = -DBL_MAX, sx_ = 0, sy_ = 0;
  int k_ = 1;
  std::vector<std::vector<int>> cells_;
};

// No two edges meet except neighbours at their shared point. Only edges
// sharing a grid cell are compared; edges spanning many cells make a
// polygon of up to 8,000 corners fall back to the plain pairwise test.
bool isSimple(const std::vector<Vector2d>& p) {
  const int n = int(p.size());
  // q on the closed segment a-b.
  auto on = [](const Vector2d& a, const Vector2d& b, const Vector2d& q) {
    return sign(orient(a, b, q)) == 0 && onSegment(a, b, q);
  };
  auto apart = [&](int i, int j) {
    const Vector2d &a = p[size_t(i)], &b = p[size_t((i + 1) % n)], &c = p[size_t(j)], &d = p[size_t((j + 1) % n)];
    if ((i + 1) % n == j) return !on(a, b, d) && !on(c, d, a);
    if ((j + 1) % n == i) return !on(c, d, b) && !on(a, b, c);
    return !segmentsMeet(a, b, c, d);
  };
  Grid grid(p);
  size_t entries = 0;
  for (int i = 0; i < n; ++i) {
    const Vector2d &a = p[size_t(i)], &b = p[size_t((i + 1) % n)];
    const int x0 = grid.cx(std::min(a.x, b.x)), x1 = grid.cx(std::max(a.x, b.x));
    const int y0 = grid.cy(std::min(a.y, b.y)), y1 = grid.cy(std::max(a.y, b.y));
    entries += size_t(x1 - x0 + 1) * size_t(y1 - y0 + 1);
    if (entries > 64 * size_t(n)) {
      // Past this the pairs would take too long: counted as not simple.
      if (n > 8000) return false;
      for (int u = 0; u < n; ++u)
        for (int v = u + 1; v < n; ++v)
          if (!apart(u, v)) return false;
      return true;
    }
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) grid.cell(x, y).push_back(i);
  }
  for (int y = 0; y < grid.size(); ++y)
    for (int x = 0; x < grid.size(); ++x) {
      const std::vector<int>& c = grid.cell(x, y);
      for (size_t u = 0; u < c.size(); ++u)
        for (size_t v = u + 1; v < c.size(); ++v)
          if (!apart(c[u], c[v])) return false;
    }
  return true;
}

// Ear clipping of a simple counter-clockwise polygon. An ear's triangle may
// hold no other corner that is not strictly convex, on its border included
// (only such corners can lie in it), and its new edge may pass through no
// corner at all. Empty when no ear is left to clip.
std::vector<std::array<int, 3>> clipEars(const std::vector<Vector2d>& p) {
  const int n = int(p.size());
  std::vector<int> prev(static_cast<size_t>(n)), next(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) prev[size_t(i)] = (i + n - 1) % n, next[size_t(i)] = (i + 1) % n;
  std::vector<char> alive(size_t(n), 1);
  auto convex = [&](int v) { return orient(p[size_t(prev[size_t(v)])], p[size_t(v)], p[size_t(next[size_t(v)])]) > 0; };
  Grid grid(p);
  for (int i = 0; i < n; ++i) grid.cell(grid.cx(p[size_t(i)].x), grid.cy(p[size_t(i)].y)).push_back(i);
  auto isEar = [&](int v) {
    if (!convex(v)) return false;
    const int a = prev[size_t(v)], b = next[size_t(v)];
    const Vector2d &pa = p[size_t(a)], &pv = p[size_t(v)], &pb = p[size_t(b)];
    const int x0 = grid.cx(std::min({pa.x, pv.x, pb.x})), x1 = grid.cx(std::max({pa.x, pv.x, pb.x}));
    const int y0 = grid.cy(std::min({pa.y, pv.y, pb.y})), y1 = grid.cy(std::max({pa.y, pv.y, pb.y}));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        for (int r : grid.cell(x, y)) {
          if (!alive[size_t(r)] || r == a || r == v || r == b) continue;
          const Vector2d& q = p[size_t(r)];
          const Real across = orient(pb, pa, q);
          if (orient(pa, pv, q) >= 0 && orient(pv, pb, q) >= 0 && across >= 0 && (across == 0 || !convex(r)))
            return false;
        }
    return true;
  };
  std::vector<std::array<int, 3>> out;
  out.reserve(size_t(n - 2));
  int v = 0, left = n, sinceClip = 0;
  while (left > 3) {
    if (isEar(v)) {
      const int a = prev[size_t(v)], b = next[size_t(v)];
      out.push_back({a, v, b});
      alive[size_t(v)] = 0;
      next[size_t(a)] = b, prev[size_t(b)] = a;
      --left;
      sinceClip = 0;
      v = a;
      continue;
    }
    v = next[size_t(v)];
    if (++sinceClip > left) return {};
  }
  out.push_back({prev[size_t(v)], v, next[size_t(v)]});
  return out;
}

uint64_t key(int a, int b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); }

// Flips every diagonal whose far corner lies in the circle of its triangle
// (Lawson's method), polygon edges kept: the constrained Delaunay
// triangulation, bounded so rounding cannot cycle.
void flipToDelaunay(const std::vector<Vector2d>& p, std::vector<std::array<int, 3>>& tris) {
  const int n = int(p.size());
  HashMap<uint64_t, int> owner;  // directed edge -> triangle on its left
  auto enter = [&](int t) {
    const std::array<int, 3>& c = tris[size_t(t)];
    for (int k = 0; k < 3; ++k) owner[key(c[size_t(k)], c[size_t((k + 1) % 3)])] = t;
  };
  for (int t = 0; t < int(tris.size()); ++t) enter(t);
  auto rimEdge = [n](int a, int b) { return (a + 1) % n == b || (b + 1) % n == a; };
  std::vector<std::pair<int, int>> stack;
  for (const std::array<int, 3>& c : tris)
    for (int k = 0; k < 3; ++k) {
      const int a = c[size_t(k)], b = c[size_t((k + 1) % 3)];
      if (a < b && !rimEdge(a, b)) stack.emplace_back(a, b);
    }
  auto third = [&](int t, int a, int b) {
    for (int x : tris[size_t(t)])
      if (x != a && x != b) return x;
    return -1;
  };
  auto incircle = [&](int a, int b, int c, int d) {
    const Real adx = Real(p[size_t(a)].x) - p[size_t(d)].x, ady = Real(p[size_t(a)].y) - p[size_t(d)].y;
    const Real bdx = Real(p[size_t(b)].x) - p[size_t(d)].x, bdy = Real(p[size_t(b)].y) - p[size_t(d)].y;
    const Real cdx = Real(p[size_t(c)].x) - p[size_t(d)].x, cdy = Real(p[size_t(c)].y) - p[size_t(d)].y;
    const Real det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) - (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
                     (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
    const Real scale = (adx * adx + ady * ady) + (bdx * bdx + bdy * bdy) + (cdx * cdx + cdy * cdy);
    return det > 1e-12L * scale * scale;
  };
  size_t budget = 64 * size_t(n) + 1024;
  while (!stack.empty() && budget > 0) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    const auto i1 = owner.find(key(a, b)), i2 = owner.find(key(b, a));
    if (i1 == owner.end() || i2 == owner.end()) continue;
    const int t1 = i1->second, t2 = i2->second;
    const int c = third(t1, a, b), d = third(t2, b, a);
    if (c < 0 || d < 0 || !incircle(a, b, c, d)) continue;
    if (!(orient(p[size_t(c)], p[size_t(a)], p[size_t(d)]) > 0) || !(orient(p[size_t(d)], p[size_t(b)], p[size_t(c)]) > 0))
      continue;
    --budget;
    owner.erase(key(a, b));
    owner.erase(key(b, a));
    tris[size_t(t1)] = {c, a, d};
    tris[size_t(t2)] = {d, b, c};
    enter(t1);
    enter(t2);
    for (const auto& [u, w] : {std::pair{a, c}, std::pair{c, b}, std::pair{b, d}, std::pair{d, a}})
      if (!rimEdge(u, w)) stack.emplace_back(std::min(u, w), std::max(u, w));
  }
}

// Area vector of the rim in walking order and the rim's mean point.
std::pair<Vector3d, Vector3d> rimFrame(const Tessel& mesh, const std::vector<HEdgeId>& rim) {
  Vector3d mean(0, 0, 0), area(0, 0, 0);
  for (HEdgeId h : rim) mean += mesh.HEOrgPos(h);
  mean /= double(rim.size());
  for (HEdgeId h : rim) area += cross(mesh.HEOrgPos(h) - mean, mesh.HEDestPos(h) - mean);
  return {area, mean};
}

}  // namespace

bool isSimplePolygon(const std::vector<Vector2d>& polygon) {
  if (polygon.size() < 3) return false;
  for (const Vector2d& q : polygon)
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
  return isSimple(polygon);
}

std::vector<std::array<int, 3>> triangulateSimplePolygon(const std::vector<Vector2d>& polygon) {
  const int n = int(polygon.size());
  if (n < 3) return {};
  for (const Vector2d& q : polygon)
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return {};
  Real twiceArea = 0;
  for (int i = 0; i < n; ++i) twiceArea += orient(polygon[0], polygon[size_t(i)], polygon[size_t((i + 1) % n)]);
  if (twiceArea == 0 || !isSimple(polygon)) return {};
  // Clockwise: triangulate the reversed polygon and map back.
  std::vector<Vector2d> ccw = polygon;
  if (twiceArea < 0) std::reverse(ccw.begin(), ccw.end());
  std::vector<std::array<int, 3>> tris = clipEars(ccw);
  if (tris.empty()) return {};
  flipToDelaunay(ccw, tris);
  if (twiceArea < 0)
    for (std::array<int, 3>& t : tris) {
      for (int& x : t) x = n - 1 - x;
      std::swap(t[1], t[2]);
    }
  return tris;
}

bool isPlanarRim(const Tessel& mesh, const std::vector<HEdgeId>& rim, double relTolerance) {
  if (rim.size() < 3) return true;
  const auto [area, mean] = rimFrame(mesh, rim);
  const double length = area.length();
  if (!(length > 0) || !std::isfinite(length)) return false;
  const Vector3d normal = area / length;
  double size = 0, off = 0;
  for (HEdgeId h : rim) {
    const Vector3d d = mesh.HEOrgPos(h) - mean;
    size = std::max(size, d.length());
    off = std::max(off, std::abs(dot(d, normal)));
  }
  return off <= relTolerance * size;
}

namespace {

std::vector<Vector2d> projectRim(const Tessel& mesh, const std::vector<HEdgeId>& rim) {
  const auto [area, mean] = rimFrame(mesh, rim);
  const double length = area.length();
  if (!(length > 0) || !std::isfinite(length)) return {};
  // u, v, w right-handed with w along the area vector: the rim runs
  // counter-clockwise in (u, v), as the triangles must for the fill's winding.
  const Vector3d w = area / length;
  const Vector3d seed = std::abs(w.x) < 0.6 ? Vector3d(1, 0, 0) : Vector3d(0, 1, 0);
  const Vector3d u = cross(seed, w).normalized(), v = cross(w, u);
  std::vector<Vector2d> flat;
  flat.reserve(rim.size());
  for (HEdgeId h : rim) {
    const Vector3d d = mesh.HEOrgPos(h) - mean;
    flat.emplace_back(dot(d, u), dot(d, v));
  }
  return flat;
}

}  // namespace

bool isConvexRim(const Tessel& mesh, const std::vector<HEdgeId>& rim) {
  const std::vector<Vector2d> p = projectRim(mesh, rim);
  const size_t n = p.size();
  if (n < 3) return n == rim.size();
  for (size_t i = 0; i < n; ++i)
    if (orient(p[(i + n - 1) % n], p[i], p[(i + 1) % n]) < 0) return false;
  return true;
}

bool planFoldsInProjection(const Tessel& mesh, const std::vector<HEdgeId>& rim, const HoleFillPlan& plan) {
  const int n = int(rim.size());
  if (n < 4 || plan.numTriangles != n - 2 || int(plan.items.size()) != n - 3) return true;
  const std::vector<Vector2d> p = projectRim(mesh, rim);
  if (p.empty()) return true;
  HashMap<int, int> position;  // rim half-edge -> its rim position
  for (int i = 0; i < n; ++i) position[rim[size_t(i)].id] = i;
  // A created half-edge starts where its item's first reference starts.
  std::vector<int> origin(plan.items.size(), -1);
  auto start = [&](int ref) {
    if (ref >= 0) {
      const auto it = position.find(ref);
      return it == position.end() ? -1 : it->second;
    }
    const size_t k = size_t(-(ref + 1));
    return k < origin.size() ? origin[k] : -1;
  };
  std::vector<std::vector<int>> ring(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    ring[size_t(i)].push_back((i + 1) % n);
    ring[size_t((i + 1) % n)].push_back(i);
  }
  for (size_t k = 0; k < plan.items.size(); ++k) {
    const int a = start(plan.items[k].first), b = start(plan.items[k].second);
    if (a < 0 || b < 0 || a == b) return true;
    origin[k] = a;
    ring[size_t(a)].push_back(b);
    ring[size_t(b)].push_back(a);
  }
  // Around each corner its neighbours in rim order bound its triangles; all
  // must turn counter-clockwise, as the rim does.
  for (int i = 0; i < n; ++i) {
    std::vector<int>& r = ring[size_t(i)];
    std::sort(r.begin(), r.end(), [&](int x, int y) { return (x - i + n) % n < (y - i + n) % n; });
    for (size_t k = 0; k + 1 < r.size(); ++k)
      if (!(orient(p[size_t(i)], p[size_t(r[k])], p[size_t(r[k + 1])]) > 0)) return true;
  }
  return false;
}

bool getProjectedHoleFillPlan(const Tessel& mesh, const std::vector<HEdgeId>& rim, HoleFillPlan& plan) {
  const int n = int(rim.size());
  if (n < 4) return false;
  const std::vector<Vector2d> flat = projectRim(mesh, rim);
  if (flat.empty()) return false;
  const std::vector<std::array<int, 3>> tris = triangulateSimplePolygon(flat);
  if (int(tris.size()) != n - 2) return false;

  // split(x, y): the corner between rim positions x .. y of the triangle on
  // the diagonal y -> x, as the planner's table holds it.
  HashMap<uint64_t, int> third;
  third.reserve(3 * tris.size());
  auto dist = [n](int i, int j) { return ((j - i) % n + n) % n; };
  for (const std::array<int, 3>& t : tris)
    for (int k = 0; k < 3; ++k) {
      const int a = t[size_t(k)], b = t[size_t((k + 1) % 3)];
      third[key(a, b)] = t[size_t((k + 2) % 3)];
      const int d = dist(a, b);
      if (d != 1 && d != n - 1 && mesh.FindEdgeUnsafe(mesh.HEOrg(rim[size_t(a)]), mesh.HEOrg(rim[size_t(b)])).isValid())
        return false;
    }
  auto split = [&](int x, int y) {
    const auto it = third.find(key(y, x));
    return it == third.end() ? -1 : it->second;
  };
  int c = -1;
  for (int i = 0; i < n && c < 0; ++i)
    if (split((i + 2) % n, (i + 1) % n) == i) c = i;
  if (c < 0) return false;

  std::vector<VertId> verts;
  verts.reserve(rim.size());
  for (HEdgeId h : rim) verts.push_back(mesh.HEOrg(h));
  HoleFillPlan out;
  if (!detail::writePlanItems(rim, verts, c, split, out, nullptr)) return false;
  if (out.numTriangles != n - 2) return false;
  plan = std::move(out);
  return true;
}

}  // namespace wold::alg
