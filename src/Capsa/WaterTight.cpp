#include "Capsa/WaterTight.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>

#include "Capsa/CapsaAllocate.h"
#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaText.h"
#include "Capsa/WaxUp.h"
#include "Tessel/boolean/Boolean.h"
#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/TesselWriter.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/math/RaycastHitInfo3.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/remesh/TesselRemesher.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/MeshExtraction.h"
#include "Tessel/repair/MeshFillHole.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/smooth/MeshSmoother.h"

namespace wold::capsa {

namespace {

constexpr int kLabelBuckets = 100;
constexpr int kPassLimit = 10;
constexpr double kCapStep = 0.5;
constexpr double kHitMargin = 1.1920928955078125e-07;
// A label patch of fewer faces is no crown: it gets no skirt.
constexpr size_t kFewestToothFaces = 300;
// How far the floor of a skirt lies beyond the deepest rim corner.
constexpr double kSkirtDepth = 0.5;
// Rounds of trimming the crown where its skirt runs into it.
constexpr int kTrimRounds = 6;
// Rounds of cutting out and refilling where the model crosses itself.
constexpr int kRepairRounds = 3;
// Rims longer than this (in corners) get no skirt: the floor's ear clipping
// grows with the square of the corners, and crown rims have a few hundred.
constexpr size_t kLongestSkirtRim = 4000;
// How far a tooth is moved when its union is tried again.
constexpr double kNudge = 1e-3;
// Margin about a tooth within which its union is searched for crossings:
// several face sizes, so that a cut face reaching out of the tooth's box
// meets its crossing partner in the search.
constexpr double kChangedMargin = 2.0;

std::mutex dumpMutex;
std::filesystem::path dumpFolder;

void dumpTooth(const Tessel& tooth, const char* prefix, int label) {
  const std::filesystem::path folder = waterTightDumpFolder();
  if (folder.empty()) return;
  std::string ignored;
  TesselWriter::WriteMesh(&tooth, folder / fmt::format("{}{}.stl", prefix, label), ignored, true);
}

// The cap of one tooth with what the repair passes need.
struct Cap {
  std::shared_ptr<Tessel> mesh;
  ExtractedVertMap toTooth;  // cap vertex -> tooth vertex
  VertBitSet rim;
  Vector3d direction;
};

Cap extractCap(const Tessel& tooth, const FaceBitSet& capFaces) {
  Cap cap;
  cap.mesh = ExtractMesh(tooth, capFaces, &cap.toTooth);
  if (!cap.mesh) return cap;
  cap.rim = VertBitSet(cap.mesh->RawVertexCount());
  for (const BoundaryLoop& loop : findBounaryLoops(*cap.mesh, false))
    for (const HEdgeId h : loop) cap.rim.set(cap.mesh->HEOrg(h));
  for (const FaceId f : capFaces) cap.direction += tooth.GetFaceNormal(f, true);
  if (cap.direction.length() > 0) cap.direction = cap.direction.normalized();
  return cap;
}

// Counts the inner cap edges that run into the tooth surface; each ray is
// cast from the edge's inner end (its middle when both ends lie on the rim).
// Blind to a surface edge that pierces a cap triangle and to the first half
// of a rim-to-rim edge: on scans those crossings survive a clean count, so
// the closed tooth is searched for crossings as a whole afterwards.
int countCrossings(const Cap& cap, const WoldAABBTree& surface, Ray3d& lastRay) {
  const Tessel& c = *cap.mesh;
  int crossings = 0;
  for (const EdgeId e : c.EdgeIndicesIter()) {
    if (c.IsBoundary(e)) continue;
    const HEdgeId h(2 * e.id);
    VertId a = c.HEOrg(h), b = c.HEDest(h);
    if (cap.rim.test(a)) std::swap(a, b);
    const Vector3d pa = c.GetVertex(a), pb = c.GetVertex(b);
    Vector3d d = pb - pa;
    if (d.length() > 0) d = d.normalized();
    const Vector3d o = cap.rim.test(a) && cap.rim.test(b) ? (pa + pb) * 0.5 : pa;
    lastRay = Ray3d(o, d);
    RaycastHitInfo3d hit;
    if (surface.RaycastHit(o, d, hit, DBL_MAX) && hit.distance <= (pb - o).length() - kHitMargin) ++crossings;
  }
  return crossings;
}

void pushCap(const Cap& cap) {
  Tessel& c = *cap.mesh;
  for (const VertId v : c.VertexIndicesIter())
    if (!cap.rim.test(v)) c.SetVertex(v, c.GetVertex(v) + kCapStep * cap.direction);
  MeshSmoother smoother(cap.mesh);
  smoother.SetSmoothIteration(4);
  smoother.SetSmoothFactor(0.3);
  smoother.SetFixedVertex(cap.rim);
  smoother.Update({});
}

bool crossesItself(const Tessel& mesh) {
  const auto found = alg::findSelfCollidingTriangles(RegionMesh<FaceTag>(mesh), nullptr);
  return !found || *found;
}

// Whether faces within the box cross each other: where a union or a remesh
// changed the model, its crossings lie there, and the rest of the model is
// as it was.
bool crossesItselfWithin(const Tessel& mesh, const Box3d& box) {
  FaceBitSet near(mesh.RawFaceCount());
  for (const FaceId f : mesh.FaceIndexIter())
    if (mesh.Valid(f) && mesh.GetFaceBoundsUnsafe(f).intersects(box)) near.set(f);
  const auto found = alg::findSelfCollidingTriangles(RegionMesh<FaceTag>(mesh, &near), nullptr);
  return !found || *found;
}

using Point2 = std::pair<double, double>;

double cross2(const Point2& o, const Point2& a, const Point2& b) {
  return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

// Whether the closed polygon touches or crosses itself anywhere other than
// where neighbouring sides meet; the sides are swept in order of their
// lowest x, so only sides whose x ranges overlap are compared.
bool polygonCrossesItself(const std::vector<Point2>& p) {
  const size_t n = p.size();
  auto sign = [](double v) { return (v > 0) - (v < 0); };
  auto within = [](const Point2& a, const Point2& b, const Point2& c) {
    return std::min(a.first, b.first) <= c.first && c.first <= std::max(a.first, b.first) &&
           std::min(a.second, b.second) <= c.second && c.second <= std::max(a.second, b.second);
  };
  auto lowX = [&](size_t i) { return std::min(p[i].first, p[(i + 1) % n].first); };
  auto highX = [&](size_t i) { return std::max(p[i].first, p[(i + 1) % n].first); };
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return lowX(x) < lowX(y); });
  for (size_t oi = 0; oi < n; ++oi) {
    const size_t i = order[oi];
    const Point2 &a = p[i], &b = p[(i + 1) % n];
    for (size_t oj = oi + 1; oj < n && lowX(order[oj]) <= highX(i); ++oj) {
      const size_t j = order[oj];
      if ((i + 1) % n == j || (j + 1) % n == i) continue;
      const Point2 &c = p[j], &d = p[(j + 1) % n];
      if (std::max(a.second, b.second) < std::min(c.second, d.second) ||
          std::max(c.second, d.second) < std::min(a.second, b.second))
        continue;
      const int s1 = sign(cross2(a, b, c)), s2 = sign(cross2(a, b, d));
      const int s3 = sign(cross2(c, d, a)), s4 = sign(cross2(c, d, b));
      if (s1 * s2 < 0 && s3 * s4 < 0) return true;
      if ((s1 == 0 && within(a, b, c)) || (s2 == 0 && within(a, b, d)) || (s3 == 0 && within(c, d, a)) ||
          (s4 == 0 && within(c, d, b)))
        return true;
    }
  }
  return false;
}

// Whether x lies inside the polygon or within `tolerance` of its sides.
bool insideOrOn(const std::vector<Point2>& p, const Point2& x, double tolerance) {
  bool inside = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const Point2 &a = p[i], &b = p[j];
    if ((a.second > x.second) != (b.second > x.second) &&
        x.first < (b.first - a.first) * (x.second - a.second) / (b.second - a.second) + a.first)
      inside = !inside;
    const double dx = b.first - a.first, dy = b.second - a.second, length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((x.first - a.first) * dx + (x.second - a.second) * dy) / length2, 0.0, 1.0) : 0.0;
    if (std::hypot(a.first + t * dx - x.first, a.second + t * dy - x.second) <= tolerance) return true;
  }
  return inside;
}

// Ear clipping of a simple polygon; the triangles keep the polygon's turn.
// Empty when no ear is left to cut (a polygon that is not simple).
std::vector<std::array<int, 3>> clipEars(const std::vector<Point2>& p) {
  std::vector<int> ring(p.size());
  for (size_t i = 0; i < p.size(); ++i) ring[i] = int(i);
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) area += cross2({0, 0}, p[i], p[(i + 1) % p.size()]);
  const double turn = area > 0 ? 1 : -1;
  std::vector<std::array<int, 3>> triangles;
  size_t misses = 0;
  for (size_t i = 0; ring.size() > 3;) {
    if (misses > ring.size()) return {};
    const size_t m = ring.size();
    const int a = ring[(i + m - 1) % m], b = ring[i % m], c = ring[(i + 1) % m];
    bool ear = turn * cross2(p[size_t(a)], p[size_t(b)], p[size_t(c)]) > 0;
    for (size_t k = 0; ear && k < m; ++k) {
      const int q = ring[k];
      if (q == a || q == b || q == c) continue;
      const Point2& x = p[size_t(q)];
      ear = !(turn * cross2(p[size_t(a)], p[size_t(b)], x) >= 0 && turn * cross2(p[size_t(b)], p[size_t(c)], x) >= 0 &&
              turn * cross2(p[size_t(c)], p[size_t(a)], x) >= 0);
    }
    if (!ear) {
      ++misses;
      i = (i + 1) % m;
      continue;
    }
    triangles.push_back({a, b, c});
    ring.erase(ring.begin() + std::ptrdiff_t(i % m));
    misses = 0;
    i = i % ring.size();
  }
  triangles.push_back({ring[0], ring[1], ring[2]});
  return triangles;
}

// Closes an open crown whose only rim is `rim` by a skirt: straight walls from
// the rim along `down` to a plane beyond its deepest point, and a flat floor
// in that plane. Walls and floor sit below the rim, where the gum of the
// model will hide them, and meet the crown only at the rim. Null when the
// rim, seen along `down`, is not a simple polygon.
std::shared_ptr<Tessel> skirtTooth(const Tessel& crown, const BoundaryLoop& rim, const Vector3d& down, double margin) {
  std::vector<Vector3d> points;
  std::vector<int> index(crown.RawVertexCount(), -1);
  std::vector<Vector3i> faces;
  for (const FaceId f : crown.FaceIndexIter()) {
    if (!crown.Valid(f)) continue;
    Vector3i face;
    const auto corners = crown.GetFaceVerts(f);
    for (int k = 0; k < 3; ++k) {
      int& i = index[size_t(corners[k].id)];
      if (i < 0) i = int(points.size()), points.push_back(crown.GetVertex(corners[k]));
      face[k] = i;
    }
    faces.push_back(face);
  }
  const size_t n = rim.size();
  if (n < 3 || n > kLongestSkirtRim) return nullptr;
  std::vector<int> top(n);
  double meanEdge = 0;
  for (size_t i = 0; i < n; ++i) {
    top[i] = index[size_t(crown.HEOrg(rim[i]).id)];
    if (top[i] < 0) return nullptr;
    meanEdge += crown.GetEdgeLength(EdgeId(rim[i].id >> 1)) / double(n);
  }

  // The floor lies in a plane of constant coordinate k, the axis nearest
  // `down`: its corners then share that coordinate exactly, so its faces are
  // exactly coplanar and no rounding makes two of them cross.
  const int k = std::abs(down.x) >= std::abs(down.y) && std::abs(down.x) >= std::abs(down.z) ? 0
                : std::abs(down.y) >= std::abs(down.z)                                       ? 1
                                                                                             : 2;
  const int i1 = (k + 1) % 3, i2 = (k + 2) % 3;
  double level = down[k] > 0 ? -DBL_MAX : DBL_MAX;
  for (size_t i = 0; i < n; ++i)
    level = down[k] > 0 ? std::max(level, points[size_t(top[i])][k]) : std::min(level, points[size_t(top[i])][k]);
  level += margin * down[k];
  std::vector<double> reach(n);  // from each rim corner along `down` to the floor
  std::vector<Point2> outline(n);
  double tallest = 0;
  for (size_t i = 0; i < n; ++i) {
    const Vector3d& p = points[size_t(top[i])];
    reach[i] = (level - p[k]) / down[k];
    Vector3d q = p + reach[i] * down;
    outline[i] = {q[i1], q[i2]};
    tallest = std::max(tallest, reach[i]);
  }
  if (polygonCrossesItself(outline)) return nullptr;
  const std::vector<std::array<int, 3>> floor = clipEars(outline);
  if (floor.empty()) return nullptr;

  // The self-crossing search counts no touching, so a crown that meets the
  // floor exactly in a corner or an edge would pass it: test those here.
  auto floorPoint = [&](const Vector3d& p, double t) {
    const Vector3d q = p + t * down;
    return Point2{q[i1], q[i2]};
  };
  for (const Vector3i& face : faces)
    for (int e = 0; e < 3; ++e) {
      const Vector3d &a = points[size_t(face[e])], &b = points[size_t(face[(e + 1) % 3])];
      const double ta = (level - a[k]) / down[k], tb = (level - b[k]) / down[k];
      if (ta > 0 && tb > 0) continue;
      if (ta <= 0 && insideOrOn(outline, floorPoint(a, ta), 1e-9)) return nullptr;
      if (ta > 0 && tb <= 0) {
        const Vector3d x = a + (ta / (ta - tb)) * (b - a);
        if (insideOrOn(outline, floorPoint(x, (level - x[k]) / down[k]), 1e-9)) return nullptr;
      }
    }

  // Rows about as high as the rim edges are long keep the wall faces sound.
  if (!std::isfinite(tallest) || !std::isfinite(meanEdge)) return nullptr;
  const int rows = int(std::clamp(std::ceil(tallest / std::max(2 * meanEdge, 1e-6)), 1.0, 32.0));
  std::vector<int> upper = top;
  for (int r = 1; r <= rows; ++r) {
    std::vector<int> lower(n);
    const double t = double(r) / rows;
    for (size_t i = 0; i < n; ++i) {
      Vector3d q = points[size_t(top[i])] + t * reach[i] * down;
      if (r == rows) q[k] = level;
      lower[i] = int(points.size());
      points.push_back(q);
    }
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      faces.push_back({upper[i], upper[j], lower[j]});
      faces.push_back({upper[i], lower[j], lower[i]});
    }
    upper = std::move(lower);
  }
  for (const auto& t : floor) faces.push_back({upper[size_t(t[0])], upper[size_t(t[1])], upper[size_t(t[2])]});
  auto closed = std::make_shared<Tessel>(points, faces);
  if (!closed->IsClosed() || closed->ValidFaceCount() != faces.size()) return nullptr;
  return closed;
}

// The direction from the crown into the gum: across the rim's mean plane,
// on the side away from the crown's middle.
Vector3d rimDirection(const Tessel& crown, const BoundaryLoop& rim) {
  Vector3d area, rimMiddle, crownMiddle;
  for (size_t i = 0; i < rim.size(); ++i) {
    const Vector3d a = crown.GetVertex(crown.HEOrg(rim[i])), b = crown.GetVertex(crown.HEDest(rim[i]));
    area += cross(a, b);
    rimMiddle += a / double(rim.size());
  }
  double total = 0;
  for (const FaceId f : crown.FaceIndexIter()) {
    if (!crown.Valid(f)) continue;
    const double a = crown.GetTriangleArea(f);
    crownMiddle += a * crown.GetFaceCenter(f);
    total += a;
  }
  if (total > 0) crownMiddle = crownMiddle / total;
  if (area.length() == 0) return {};
  area = area.normalized();
  return dot(area, rimMiddle - crownMiddle) < 0 ? -area : area;
}

// The rim direction first, then ones tilted from it by growing angles: a
// crown that leans over its rim on one side casts a simple outline when seen
// a little from that side.
std::vector<Vector3d> skirtDirections(const Vector3d& axis) {
  if (axis.length() == 0) return {};
  Vector3d u = std::abs(axis.x) < 0.9 ? Vector3d(1, 0, 0) : Vector3d(0, 1, 0);
  u = (u - dot(u, axis) * axis).normalized();
  const Vector3d w = cross(axis, u);
  std::vector<Vector3d> directions{axis};
  for (const double degrees : {10.0, 20.0, 30.0})
    for (int s = 0; s < 8; ++s) {
      const double tilt = degrees * std::numbers::pi / 180, turn = s * std::numbers::pi / 4;
      directions.push_back(
          (std::cos(tilt) * axis + std::sin(tilt) * (std::cos(turn) * u + std::sin(turn) * w)).normalized());
    }
  return directions;
}

// A crown as corners and faces, which the trimming below edits freely.
struct Soup {
  std::vector<Vector3d> points;
  std::vector<Vector3i> faces;
};

Soup soupOf(const Tessel& mesh) {
  Soup soup;
  std::vector<int> index(mesh.RawVertexCount(), -1);
  for (const FaceId f : mesh.FaceIndexIter()) {
    if (!mesh.Valid(f)) continue;
    Vector3i face;
    const auto corners = mesh.GetFaceVerts(f);
    for (int k = 0; k < 3; ++k) {
      int& i = index[size_t(corners[k].id)];
      if (i < 0) i = int(soup.points.size()), soup.points.push_back(mesh.GetVertex(corners[k]));
      face[k] = i;
    }
    soup.faces.push_back(face);
  }
  return soup;
}

int findRoot(std::vector<int>& parent, int i) {
  while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
  return i;
}

// Leaves the faces flagged in `drop` out, then, until none is left, every
// fan but the largest at a corner where the crown touches itself (its rim
// would pass there twice), and keeps the largest edge-connected part.
// Corners nothing uses any more are dropped.
void tidyCrown(Soup& soup, std::vector<bool> drop) {
  for (int round = 0; round < 32; ++round) {
    std::vector<std::vector<int>> around(soup.points.size());
    for (size_t f = 0; f < soup.faces.size(); ++f)
      if (!drop[f])
        for (int k = 0; k < 3; ++k) around[size_t(soup.faces[f][k])].push_back(int(f));
    bool changed = false;
    for (size_t v = 0; v < around.size(); ++v) {
      const std::vector<int>& fan = around[v];
      if (fan.size() < 2) continue;
      // Faces about v are one fan when each pair that shares an edge from v
      // is joined.
      std::vector<int> parent(fan.size());
      for (size_t i = 0; i < fan.size(); ++i) parent[i] = int(i);
      std::map<int, int> byOther;
      for (size_t i = 0; i < fan.size(); ++i)
        for (int k = 0; k < 3; ++k) {
          const int o = soup.faces[size_t(fan[i])][k];
          if (o == int(v)) continue;
          const auto [it, fresh] = byOther.emplace(o, int(i));
          if (!fresh) parent[size_t(findRoot(parent, int(i)))] = findRoot(parent, it->second);
        }
      std::map<int, int> sizes;
      for (size_t i = 0; i < fan.size(); ++i) ++sizes[findRoot(parent, int(i))];
      if (sizes.size() < 2) continue;
      const int keep = std::max_element(sizes.begin(), sizes.end(), [](auto& x, auto& y) { return x.second < y.second; })->first;
      for (size_t i = 0; i < fan.size(); ++i)
        if (findRoot(parent, int(i)) != keep) drop[size_t(fan[i])] = true, changed = true;
    }
    if (!changed) break;
  }
  // The largest part across shared edges.
  std::vector<int> parent(soup.faces.size());
  for (size_t f = 0; f < parent.size(); ++f) parent[f] = int(f);
  std::map<std::pair<int, int>, int> edgeFace;
  for (size_t f = 0; f < soup.faces.size(); ++f) {
    if (drop[f]) continue;
    for (int k = 0; k < 3; ++k) {
      const int a = soup.faces[f][k], b = soup.faces[f][(k + 1) % 3];
      const auto [it, fresh] = edgeFace.emplace(std::minmax(a, b), int(f));
      if (!fresh) parent[size_t(findRoot(parent, int(f)))] = findRoot(parent, it->second);
    }
  }
  std::map<int, int> sizes;
  for (size_t f = 0; f < soup.faces.size(); ++f)
    if (!drop[f]) ++sizes[findRoot(parent, int(f))];
  if (sizes.empty()) {
    soup = {};
    return;
  }
  const int keep = std::max_element(sizes.begin(), sizes.end(), [](auto& x, auto& y) { return x.second < y.second; })->first;
  Soup kept;
  std::vector<int> index(soup.points.size(), -1);
  for (size_t f = 0; f < soup.faces.size(); ++f) {
    if (drop[f] || findRoot(parent, int(f)) != keep) continue;
    Vector3i face;
    for (int k = 0; k < 3; ++k) {
      int& i = index[size_t(soup.faces[f][k])];
      if (i < 0) i = int(kept.points.size()), kept.points.push_back(soup.points[size_t(soup.faces[f][k])]);
      face[k] = i;
    }
    kept.faces.push_back(face);
  }
  soup = std::move(kept);
}

// The crown as a mesh whose face ids are the soup's face indices, its holes
// but the longest filled as the tooth's small holes are; null when a face is
// refused or a hole stays open.
// Fills every rim but the first, the tooth's own, as the cap of a tooth is
// prepared; the operator comes back set up that way for the cap itself.
MeshFillHole fillInnerHoles(const std::shared_ptr<Tessel>& mesh, const BoundaryLoops& loops) {
  MeshFillHole fill(mesh);
  fill.SetFillMode(MeshFillHole::PlannedRemesh);
  fill.SetMetric(MeshFillHole::UniversalMetric);
  fill.SetSmooth(true);
  fill.SetSmoothNearby(true);
  for (size_t i = 1; i < loops.size(); ++i) {
    fill.SetBoundaryEdge(loops[i].front());
    fill.Update({});
  }
  return fill;
}

std::shared_ptr<Tessel> crownMesh(const Soup& soup) {
  if (soup.faces.empty()) return nullptr;
  auto crown = std::make_shared<Tessel>(soup.points, soup.faces);
  if (crown->ValidFaceCount() != soup.faces.size()) return nullptr;
  const BoundaryLoops loops = findBounaryLoops(*crown, false);
  if (loops.empty()) return nullptr;
  if (loops.size() == 1) return crown;
  fillInnerHoles(crown, loops);
  return findBounaryLoops(*crown, false).size() == 1 ? crown : nullptr;
}

// Closes the open crown by a skirt: its rim tidied so that it passes each
// corner once, then the skirt directions tried in turn; where every skirt
// still runs into the crown, the crown faces it runs into are trimmed off
// (they lie at the rim, where the crown folds over it) and the search runs
// again. Null when no skirt clears the crown.
std::shared_ptr<Tessel> skirtOpenCrown(const Tessel& uncapped, int label) {
  Soup soup = soupOf(uncapped);
  if (soup.faces.size() < kFewestToothFaces) return nullptr;
  // The outline's sweep sorts coordinates, which a NaN would leave unordered.
  for (const Vector3d& p : soup.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return nullptr;
  const size_t original = soup.faces.size();
  std::vector<bool> drop(soup.faces.size(), false);
  for (int round = 0; round < kTrimRounds; ++round) {
    tidyCrown(soup, std::move(drop));
    // Trimming may not eat the crown: a tenth of it is the most it may cost.
    if (soup.faces.size() < original - original / 10) return nullptr;
    std::shared_ptr<Tessel> crown;
    try {
      crown = crownMesh(soup);
    } catch (const std::exception& e) {
      logDebug("Tooth {}: a hole of the trimmed crown could not be filled: {}", label, e.what());
    }
    if (!crown) return nullptr;
    const BoundaryLoop rim = findBounaryLoops(*crown, false).front();
    const size_t crownFaces = crown->ValidFaceCount();
    std::vector<alg::FacePair> fewest;
    bool found = false;
    for (const Vector3d& down : skirtDirections(rimDirection(*crown, rim))) {
      std::shared_ptr<Tessel> skirted = skirtTooth(*crown, rim, down, kSkirtDepth);
      if (!skirted) continue;
      const auto pairs = alg::findSelfCollidingTrianglePairs(RegionMesh<FaceTag>(*skirted));
      if (!pairs) continue;
      if (pairs->empty()) {
        logDebug("Tooth {} closed by a skirt along {}", label, down);
        return skirted;
      }
      if (!found || pairs->size() < fewest.size()) fewest = *pairs, found = true;
    }
    if (!found) return nullptr;
    // Crown faces past the soup's (the fill of small holes) have no soup
    // index; a crossing there cannot be trimmed.
    drop.assign(soup.faces.size(), false);
    bool trimmed = false;
    for (const alg::FacePair& pair : fewest)
      for (const FaceId f : {pair[0], pair[1]})
        if (size_t(f.id) < std::min(crownFaces, soup.faces.size())) drop[size_t(f.id)] = true, trimmed = true;
    if (!trimmed) return nullptr;
  }
  return nullptr;
}

// Buckets the live faces by label; labels outside 1..99, and faces that the
// list does not reach, stay with the model.
std::vector<std::vector<FaceId>> bucketFaces(const Tessel& model, const std::vector<int>& labels) {
  std::vector<std::vector<FaceId>> buckets(kLabelBuckets);
  for (const FaceId f : model.FaceIndexIter()) {
    if (!model.Valid(f) || size_t(f.id) >= labels.size()) continue;
    const int label = labels[size_t(f.id)];
    if (label >= 0 && label < kLabelBuckets) buckets[size_t(label)].push_back(f);
  }
  return buckets;
}

void closeRest(const std::shared_ptr<Tessel>& model) {
  MeshFillHole fill(model);
  fill.SetFillMode(MeshFillHole::PlannedRemesh);
  fill.SetMetric(MeshFillHole::MinTriAngleMetric);
  fill.SetSmooth(true);
  fill.SetSmoothNearby(true);
  for (const BoundaryLoop& loop : findBounaryLoops(*model, false)) {
    fill.SetBoundaryEdge(loop.front());
    fill.Update({});
  }
}

// Remeshes the faces around the contours along which a union joined.
void remeshSeams(const std::shared_ptr<Tessel>& model, const std::vector<std::vector<HEdgeId>>& contours,
                 const Box3d& changed) {
  VertBitSet seam(model->RawVertexCount());
  for (const auto& contour : contours)
    for (const HEdgeId h : contour)
      if (model->Valid(h)) seam.set(model->HEOrg(h));
  FaceBitSet region = alg::getIncidentFaces(*model, seam);
  if (region.none()) return;
  double minLength = 0, maxLength = 0, meanLength = 0;
  MeshUtils::ComputeEdgeLength(*model, minLength, maxLength, meanLength);
  // The remesher can fold a face through a close neighbour where a seam runs
  // along a narrow gap; such a seam keeps the union's faces.
  const Tessel united = *model;
  try {
    TesselRemesher remesher(model);
    remesher.SetTargetEdgeLen(meanLength);
    remesher.SetRegion(&region);
    remesher.Update({});
  } catch (const std::exception& e) {
    logDebug("Watertight model: the seam remesh failed: {}", e.what());
    *model = united;
    return;
  }
  if (!model->IsClosed() || crossesItselfWithin(*model, changed)) *model = united;
}

// Cuts out the faces of crossing pairs with the faces about them and fills
// the holes, a few rounds at most; true when the mesh ends closed and
// crossing nowhere.
bool repairCrossings(const std::shared_ptr<Tessel>& mesh) {
  for (int round = 0; round < kRepairRounds; ++round) {
    const auto pairs = alg::findSelfCollidingTrianglePairs(RegionMesh<FaceTag>(*mesh));
    if (!pairs) return false;
    if (pairs->empty() && mesh->IsClosed()) return true;
    VertBitSet around(mesh->RawVertexCount());
    for (const alg::FacePair& pair : *pairs)
      for (const FaceId f : {pair[0], pair[1]})
        for (const VertId v : mesh->GetFaceVerts(f)) around.set(v);
    // Wider each round: a fill that crossed again gets more room.
    for (int ring = 0; ring <= round; ++ring) {
      const FaceBitSet faces = alg::getIncidentFaces(*mesh, around);
      for (const FaceId f : faces)
        for (const VertId v : mesh->GetFaceVerts(f)) around.set(v);
    }
    mesh->RemoveFaces(alg::getIncidentFaces(*mesh, around));
    MeshFillHole fill(mesh);
    fill.SetFillMode(MeshFillHole::PlannedRemesh);
    fill.SetMetric(MeshFillHole::UniversalMetric);
    fill.SetSmooth(true);
    fill.SetSmoothNearby(true);
    for (const BoundaryLoop& loop : findBounaryLoops(*mesh, false)) {
      fill.SetBoundaryEdge(loop.front());
      fill.Update({});
    }
  }
  return mesh->IsClosed() && !crossesItself(*mesh);
}

// As repairCrossings, on a copy that replaces the mesh only when it is sound;
// false when the mesh still crosses itself.
bool repairCrossingsOrKeep(std::shared_ptr<Tessel>& mesh) {
  if (mesh->IsClosed() && !crossesItself(*mesh)) return true;
  auto repaired = std::make_shared<Tessel>(*mesh);
  try {
    if (!repairCrossings(repaired)) return false;
  } catch (const std::exception& e) {
    logDebug("Watertight model: the crossing repair failed: {}", e.what());
    return false;
  }
  mesh = std::move(repaired);
  return true;
}

// Drops the specks the voxel wax-up can leave beside the model (parts of
// less than a twentieth of the largest part's area) and the pockets a union
// can enclose between a tooth and the gum (parts facing inward).
void dropSpecksAndPockets(std::shared_ptr<Tessel>& mesh) {
  const auto [component, count] = alg::MeshComponents::getFaceComponentMap(RegionMesh<FaceTag>(*mesh));
  if (count < 2) return;
  std::vector<double> area(size_t(count), 0), volume(size_t(count), 0);
  for (const FaceId f : mesh->FaceIndexIter()) {
    if (!mesh->Valid(f) || component[size_t(f.id)] < 0) continue;
    const auto c = mesh->GetFaceVerts(f);
    const size_t part = size_t(component[size_t(f.id)]);
    area[part] += mesh->GetTriangleArea(f);
    volume[part] += dot(mesh->GetVertex(c[0]), cross(mesh->GetVertex(c[1]), mesh->GetVertex(c[2]))) / 6;
  }
  const size_t largest = size_t(std::max_element(area.begin(), area.end()) - area.begin());
  FaceBitSet kept(mesh->RawFaceCount());
  bool dropped = false;
  for (const FaceId f : mesh->FaceIndexIter()) {
    if (!mesh->Valid(f) || component[size_t(f.id)] < 0) continue;
    const size_t part = size_t(component[size_t(f.id)]);
    if (part == largest || (area[part] >= area[largest] / 20 && volume[part] > 0))
      kept.set(f);
    else
      dropped = true;
  }
  if (!dropped) return;
  if (std::shared_ptr<Tessel> rest = ExtractMesh(*mesh, kept)) mesh = std::move(rest);
}

// A closed tooth, with its open crown while a skirt could still replace a
// cap the union refuses.
struct Tooth {
  int label;
  std::shared_ptr<Tessel> closed;
  std::shared_ptr<Tessel> crown;
};

// Unites the tooth into the model and remeshes the seam. A union that fails,
// or whose result is open or crosses itself, is tried again with the tooth
// moved by a micrometre (rounding and touching faces then fall otherwise),
// then the same two ways with the tooth closed by a skirt when it had the
// fill's cap. False when none unites.
bool uniteTooth(std::shared_ptr<Tessel>& model, Tooth& tooth) {
  const Vector3d nudge = kNudge * Vector3d(0.62, 0.51, 0.59);
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt == 2) {
      if (!tooth.crown) return false;
      std::shared_ptr<Tessel> skirted = skirtOpenCrown(*tooth.crown, tooth.label);
      tooth.crown.reset();
      if (!skirted) return false;
      tooth.closed = std::move(skirted);
    }
    Tessel moved;
    if (attempt % 2 == 1) {
      moved = *tooth.closed;
      for (const VertId v : moved.VertexIndicesIter()) moved.SetVertex(v, moved.GetVertex(v) + nudge);
    }
    std::vector<std::vector<HEdgeId>> contours;
    alg::BooleanParameters params;
    params.cutLoopsOutput = &contours;
    alg::BooleanResult united =
        alg::boolean(*model, attempt % 2 == 1 ? moved : *tooth.closed, alg::BooleanOperation::Union, params);
    if (!united.valid()) {
      logDebug("Tooth {} union: {}", tooth.label, united.error);
      continue;
    }
    const Box3d changed = tooth.closed->ComputeBoundBox().expanded(kChangedMargin);
    if (!united.mesh.IsClosed() || crossesItselfWithin(united.mesh, changed)) {
      logDebug("Tooth {} union is open or crosses itself", tooth.label);
      continue;
    }
    *model = std::move(united.mesh);
    remeshSeams(model, contours, changed);
    return true;
  }
  return false;
}

}  // namespace

void setWaterTightDumpFolder(std::filesystem::path folder) {
  const std::lock_guard<std::mutex> lock(dumpMutex);
  dumpFolder = std::move(folder);
}

std::filesystem::path waterTightDumpFolder() {
  const std::lock_guard<std::mutex> lock(dumpMutex);
  return dumpFolder;
}

std::shared_ptr<Tessel> skirtCrown(const Tessel& crown, int label) { return skirtOpenCrown(crown, label); }

ToothClosing closeTooth(const std::shared_ptr<Tessel>& tooth, int label) {
  ToothClosing result;
  const BoundaryLoops loops = findBounaryLoops(*tooth, false);
  if (loops.empty()) {
    if (tooth->IsClosed()) return {0, true};
    logError("Tooth {} has no boundary to close", label);
    return {};
  }
  MeshFillHole fill = fillInnerHoles(tooth, loops);
  result.crown = std::make_shared<Tessel>(*tooth);
  fill.SetSmooth(false);
  fill.SetSmoothNearby(false);
  fill.SetBoundaryEdge(loops.front().front());
  fill.Update({});
  const FaceBitSet capFaces = fill.GetNewFaces();

  Ray3d lastRay{};
  Cap cap = extractCap(*tooth, capFaces);
  FaceBitSet surfaceFaces(tooth->RawFaceCount());
  for (const FaceId f : tooth->FaceIndexIter())
    if (tooth->Valid(f) && !capFaces.test(f)) surfaceFaces.set(f);
  const std::shared_ptr<Tessel> surface = ExtractMesh(*tooth, surfaceFaces);
  if (cap.mesh && surface) {
    const WoldAABBTree& tree = surface->GetAABBTree(true);
    for (;;) {
      const int crossings = countCrossings(cap, tree, lastRay);
      if (crossings > 0) pushCap(cap);
      if (++result.passes > kPassLimit || crossings == 0) break;
    }
    if (result.passes > 1)
      for (const VertId v : cap.mesh->VertexIndicesIter()) tooth->SetVertex(cap.toTooth[v], cap.mesh->GetVertex(v));
    result.closed = result.passes <= kPassLimit && tooth->IsClosed() && !crossesItself(*tooth);
  }
  if (result.closed) return result;

  // The pushed cap still cuts the crown (the ray test along the cap's edges
  // misses crown edges that pierce cap faces), or no cap was made: close the
  // crown by a skirt into the gum instead, which meets the crown only at the
  // rim, and keep it when it crosses nothing.
  if (std::shared_ptr<Tessel> skirted = skirtCrown(*result.crown, label)) {
    *tooth = std::move(*skirted);
    result.closed = true;
    result.skirted = true;
    return result;
  }

  if (result.crown->ValidFaceCount() < kFewestToothFaces)
    logError("Tooth {} has {} faces, too few for a crown", label, result.crown->ValidFaceCount());
  else
    logError("Tooth {} crosses itself whichever way it is closed", label);
  logError("Tooth {} intersection fix iteration failed", label);
  logError("Last ray origin: {}, dir: {}", lastRay.origin, lastRay.direction);
  dumpTooth(*tooth, "fix_failed_tooth_", label);
  return result;
}

namespace {

std::shared_ptr<Tessel> buildWaterTightModel(const Tessel& model, const std::vector<int>& labels,
                                             std::vector<int>& outLabels) {
  const std::vector<std::vector<FaceId>> buckets = bucketFaces(model, labels);
  auto rest = std::make_shared<Tessel>(model);

  std::vector<Tooth> teeth;
  for (int label = 1; label < kLabelBuckets; ++label) {
    if (buckets[size_t(label)].empty()) continue;
    std::shared_ptr<Tessel> tooth = ExtractMeshWithRemove(*rest, buckets[size_t(label)]);
    if (!tooth) continue;
    ToothClosing closing;
    try {
      closing = closeTooth(tooth, label);
    } catch (const std::exception& e) {
      // An inner edit that throws leaves the tooth half done: it is left out.
      logError("Tooth {} could not be closed: {}", label, e.what());
      continue;
    }
    if (closing.closed) teeth.push_back({label, std::move(tooth), closing.skirted ? nullptr : std::move(closing.crown)});
  }

  closeRest(rest);
  rest = AutoWaxUpModel(*rest, 0.5, 0.2, {});
  if (!rest) {
    logError("Watertight model: the wax-up of the model gave no mesh");
    return nullptr;
  }
  dropSpecksAndPockets(rest);
  if (!repairCrossingsOrKeep(rest)) logError("Watertight model: the waxed-up model still crosses itself");

  int failedUnions = 0;
  for (Tooth& tooth : teeth) {
    if (!uniteTooth(rest, tooth)) {
      ++failedUnions;
      dumpTooth(*tooth.closed, "failed_tooth_", tooth.label);
    }
  }
  if (failedUnions) logError("Boolean union failed for {} teeth", failedUnions);
  dropSpecksAndPockets(rest);
  if (crossesItself(*rest) && !repairCrossingsOrKeep(rest))
    logError("Watertight model: the model still crosses itself");

  outLabels.assign(rest->RawFaceCount(), 0);
  return rest;
}

}  // namespace

std::shared_ptr<Tessel> CreateWaterTightDentalModel(const Tessel& model, const std::vector<int>& labels,
                                                    std::vector<int>& outLabels, ProgressFn) {
  try {
    return buildWaterTightModel(model, labels, outLabels);
  } catch (const std::exception& e) {
    logError("Watertight model failed: {}", e.what());
    outLabels.clear();
    return nullptr;
  }
}

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

CapsaWithLabels Wold_CreateWaterTightDentalModel(void* mesh, const NativeArray* faceLabels) {
  const CapsaWithLabels failed{nullptr, {nullptr, 0, 0}};
  return withMesh("Wold_CreateWaterTightDentalModel", mesh, failed, [&](Tessel& model) {
    if (!requirePointer(faceLabels, "label array")) return failed;
    const NativeArrayBridge<const int> view = toInputBridge<int>(*faceLabels);
    std::vector<int> outLabels;
    std::shared_ptr<Tessel> result =
        CreateWaterTightDentalModel(model, std::vector<int>(view.begin(), view.end()), outLabels, {});
    if (!result) return failed;
    NativeArray labels = toNativeArray(outLabels);
    if (!outLabels.empty() && !labels.data) return failed;
    return CapsaWithLabels{Capsa::Create(std::move(result), false), labels};
  });
}

void Wold_SetWaterTightDumpFolder(const char* folder) {
  guard("Wold_SetWaterTightDumpFolder", [&] {
    setWaterTightDumpFolder(folder ? std::filesystem::path(ConvertUTF8ToANSI(folder)) : std::filesystem::path());
  });
}
