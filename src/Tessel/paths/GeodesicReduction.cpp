/*
 * Shortens a surface path by alternating two steps until nothing changes or the iterations run
 * out. A sequential pass rebuilds the path as a stack, dropping crossings that a straight step
 * makes needless and leading the path around vertices where that is shorter. A parallel step then
 * unfolds each run of crossings between two vertices into the plane and moves them onto straight
 * lines. The steps feed each other: a crossing that the unfolding pushes onto an edge end becomes
 * a vertex for the next pass to go around.
 */
#include "Tessel/paths/GeodesicReduction.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <utility>

#include <tbb/enumerable_thread_specific.h>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/TriangleStripUnfolder.h"
#include "Tessel/paths/VertexWalk.h"

namespace wold::alg {

namespace {

constexpr double kEps = kSurfacePointEps;

MeshFacePoint faceOf(const MeshEdgePoint& x) { return MeshFacePoint(x); }

bool sharesTriangle(const Tessel& mesh, MeshFacePoint p, MeshFacePoint q) { return fromSameTriangle(mesh, p, q); }

// Missing faces must not match, or two unrelated boundary edges would seem to share a triangle
// through their invalid ids.
bool edgesShareFace(const Tessel& mesh, const MeshEdgePoint& x, const MeshEdgePoint& c) {
  const FaceId xl = mesh.HELeft(x.hedge), xr = mesh.HERight(x.hedge);
  const FaceId cl = mesh.HELeft(c.hedge), cr = mesh.HERight(c.hedge);
  auto match = [](FaceId a, FaceId b) { return a.isValid() && a == b; };
  return match(xl, cl) || match(xr, cl) || match(xl, cr) || match(xr, cr);
}

HEdgeId fanEdgeRotated(const Tessel& mesh, VertId v, const MeshFacePoint& p, bool nextRing) {
  HEdgeId h = findFanEdge(mesh, v, p);
  if (!h.isValid()) return h;
  // Two steps are enough: a point on an edge leaving v touches two triangles at v and so three fan
  // edges, and a point inside a triangle touches two.
  for (int step = 0; step < 2; ++step) {
    const HEdgeId g = nextRing ? mesh.HENextOneRing(h) : mesh.HEPrevOneRing(h);
    if (!g.isValid() || !sharesTriangle(mesh, MeshFacePoint(g, {0.5, 0}), p)) break;
    h = g;
  }
  return h;
}

// Rotates image `img` of vector a by the angle between a and b: counter-
// clockwise for side 1, clockwise for side 2.
Vector2d rotateImage(const Vector2d& img, const Vector3d& a, const Vector3d& b, bool clockwise) {
  // Here c and s carry the factor |a||b|, and q is |a| squared, so the result has the length of b.
  // For img (0, 2), |a| = 2, |b| = 3 and a right angle, c = 0, s = 6 and q = 4, which gives (-3,
  // 0) counter-clockwise.
  const double c = dot(a, b), s = cross(a, b).length();
  const double q = img.lengthSq();
  if (q <= 0) return {0, 0};
  return clockwise ? Vector2d(img.x * c + img.y * s, img.y * c - img.x * s) / q
                   : Vector2d(img.x * c - img.y * s, img.y * c + img.x * s) / q;
}

// One side of a vertex bypass: unfolds the fan from hA to hB about v and
// collects where the straight line from next to prev crosses the fan edges,
// appended to `out` in order from next's side. DBL_MAX on failure; -1 when
// the last fan edge unfolds to (0, 0), so the side cannot decide.
double bypassSide(const Tessel& mesh, const Vector3d& pv, const Vector3d& dn, const Vector3d& dp, HEdgeId hA,
                  HEdgeId hB, bool secondSide, std::vector<Vector2d>& unfold, std::vector<MeshEdgePoint>& out) {
  unfold.clear();
  std::vector<HEdgeId> fan{hA};
  // Bounds the rotation in case hB is never met.
  const int limit = mesh.GetVertexEdgesCount(mesh.HEOrg(hA)) + 1;
  for (HEdgeId h = hA; h != hB;) {
    h = secondSide ? mesh.HEPrevOneRing(h) : mesh.HENextOneRing(h);
    if (!h.isValid() || int(fan.size()) > limit) return DBL_MAX;
    fan.push_back(h);
  }
  Vector3d e = mesh.GetVertex(mesh.HEDest(hA)) - pv;
  const double e0 = e.length();
  if (!(e0 > 0)) return -1;
  // The first fan edge is laid on the y axis and next at x >= 0, so the fan turns away from next
  // toward negative x. The second side is the mirror image of the first.
  unfold.push_back(secondSide ? Vector2d(0, -e0) : Vector2d(0, e0));
  const Vector2d nextImg = secondSide ? Vector2d(cross(dn, e).length(), -dot(dn, e)) / e0
                                      : Vector2d(cross(dn, e).length(), dot(dn, e)) / e0;
  for (size_t k = 1; k < fan.size(); ++k) {
    const Vector3d ek = mesh.GetVertex(mesh.HEDest(fan[k])) - pv;
    unfold.push_back(rotateImage(unfold.back(), e, ek, secondSide));
    e = ek;
  }
  if (unfold.back().x == 0 && unfold.back().y == 0) return -1;
  const Vector2d prevImg = rotateImage(unfold.back(), e, dp, secondSide);

  double len = 0;
  Vector2d last = nextImg;
  // Solves t * u = a point on the line from next to prev. With next (1, 1), prev (-1, 1) and u (0,
  // 2), num is -2 and den is -4, so t = 0.5 and the crossing is at (0, 1).
  const double num = cross(prevImg, nextImg);
  for (size_t k = 0; k < fan.size(); ++k) {
    if (!mesh.HELeft(fan[k]).isValid()) return DBL_MAX;
    const Vector2d& u = unfold[k];
    const double den = cross(u, nextImg - prevImg);
    double t = den == 0 ? 0 : num / den;
    // A negative t means the line passes v on the other side. Beyond the far end of the edge, t is
    // clamped to 1 and the path bends at that vertex.
    if (t < 0) return DBL_MAX;
    t = std::min(t, 1.0);
    if (t <= kEps) return DBL_MAX;
    const Vector2d x = t * u;
    out.push_back({fan[k], t});
    len += (x - last).length();
    last = x;
  }
  return len + (prevImg - last).length();
}

}  // namespace

HEdgeId findFanEdge(const Tessel& mesh, VertId v, const MeshFacePoint& p) {
  const EdgeRecordVector& edges = mesh.EdgeRecords();
  for (int e : mesh.VertexEdgeLists().values(v.id)) {
    const EdgeRecord& r = edges[EdgeId(e)];
    // Half-edge 2e leaves e1.v and 2e + 1 leaves e2.v, so edge 5 yields 10 or 11. Its midpoint is
    // tested because v itself touches every triangle of the fan.
    const HEdgeId h = r.e1.v == v ? HEdgeId(2 * e) : r.e2.v == v ? HEdgeId(2 * e + 1) : HEdgeId();
    if (h.isValid() && sharesTriangle(mesh, MeshFacePoint(h, {0.5, 0}), p)) return h;
  }
  return HEdgeId();
}

HEdgeId findFanEdgeNext(const Tessel& mesh, VertId v, const MeshFacePoint& p) { return fanEdgeRotated(mesh, v, p, true); }
HEdgeId findFanEdgePrev(const Tessel& mesh, VertId v, const MeshFacePoint& p) {
  return fanEdgeRotated(mesh, v, p, false);
}

bool bypassVertex(const Tessel& mesh, const MeshFacePoint& next, VertId v, const MeshFacePoint& prev,
                  std::vector<MeshEdgePoint>& pending, std::vector<Vector2d>& unfold,
                  std::vector<MeshEdgePoint>& alt) {
  if (sharesTriangle(mesh, next, prev)) return true;
  const Vector3d pv = mesh.GetVertex(v);
  const Vector3d dn = facePoint(mesh, next) - pv, dp = facePoint(mesh, prev) - pv;
  const double direct = dn.length() + dp.length();

  double len1 = DBL_MAX;
  alt.clear();
  const HEdgeId hA = findFanEdgeNext(mesh, v, next), hB = findFanEdgePrev(mesh, v, prev);
  if (hA.isValid() && hB.isValid()) {
    len1 = bypassSide(mesh, pv, dn, dp, hA, hB, false, unfold, alt);
    if (len1 < 0) len1 = DBL_MAX;
  }
  auto sideOneAlone = [&]() {
    if (!(direct > len1)) return false;
    pending.insert(pending.end(), alt.begin(), alt.end());
    return true;
  };

  const HEdgeId hA2 = findFanEdgePrev(mesh, v, next), hB2 = findFanEdgeNext(mesh, v, prev);
  if (!hA2.isValid() || !hB2.isValid()) return sideOneAlone();
  // The second side writes straight into pending, even when it fails halfway; cutting back to this
  // mark removes its entries.
  const size_t mark = pending.size();
  double len2 = bypassSide(mesh, pv, dn, dp, hA2, hB2, true, unfold, pending);
  if (len2 < 0) {
    pending.resize(mark);
    return sideOneAlone();
  }
  // A bypass must be strictly shorter than the way through v. With direct 2, len1 1.9 and len2 1.8
  // the second side stays in pending; with len1 1.7 it is replaced by the first.
  if (direct <= len2 && direct <= len1) {
    pending.resize(mark);
    return false;
  }
  if (len2 <= len1) return true;
  pending.resize(mark);
  pending.insert(pending.end(), alt.begin(), alt.end());
  return true;
}

namespace {

// The sequential pass of one iteration; whether it changed the path.
bool sequentialPass(const Tessel& mesh, const MeshFacePoint& start, std::vector<MeshEdgePoint>& path,
                    const MeshFacePoint& end) {
  bool changed = false;
  // The stack cur holds the path accepted so far; pending holds replacement crossings, which are
  // read before the rest of path.
  std::vector<MeshEdgePoint> cur, pending, alt;
  std::vector<Vector2d> unfold;
  cur.reserve(path.size());
  size_t idx = 0;
  auto peek = [&]() -> const MeshEdgePoint* {
    if (!pending.empty()) return &pending.back();
    return idx < path.size() ? &path[idx] : nullptr;
  };
  auto consume = [&]() {
    if (!pending.empty())
      pending.pop_back();
    else
      ++idx;
  };
  for (const MeshEdgePoint* p = peek(); p; p = peek()) {
    // Copied because consume may pop the element that p points to.
    const MeshEdgePoint x = *p;
    consume();
    if (!x.inVertex()) {
      while (cur.size() >= 2 && !cur[cur.size() - 2].inVertex() && edgesShareFace(mesh, x, cur[cur.size() - 2])) {
        cur.pop_back();
        changed = true;
      }
      if (cur.size() == 1 && sharesTriangle(mesh, start, faceOf(x))) {
        cur.pop_back();
        changed = true;
      }
      cur.push_back(x);
      continue;
    }
    const VertId v = x.inVertex(mesh);
    const MeshFacePoint prev = cur.empty() ? start : faceOf(cur.back());
    while (const MeshEdgePoint* q = peek()) {
      if (!q->inVertex() || q->inVertex(mesh) != v) break;
      consume();
    }
    const MeshEdgePoint* following = peek();
    const MeshFacePoint next = following ? faceOf(*following) : end;
    cur.push_back(x);
    // The replacements are read next by this same loop, so they can be pruned in turn, and one
    // clamped to an edge end is tested as a vertex itself.
    if (bypassVertex(mesh, next, v, prev, pending, unfold, alt)) {
      cur.pop_back();
      changed = true;
    }
  }
  while (cur.size() >= 2 && sharesTriangle(mesh, faceOf(cur[cur.size() - 2]), end)) {
    cur.pop_back();
    changed = true;
  }
  if (cur.size() == 1 && sharesTriangle(mesh, start, end)) {
    cur.pop_back();
    changed = true;
  }
  path = std::move(cur);
  return changed;
}

// Straightens one run of inside crossings strictly between path[from] and
// path[to] (-1 and path.size() stand for the start and end points).
void straightenRun(TriangleStripUnfolder& unfolder, const MeshFacePoint& start, std::vector<MeshEdgePoint>& path,
                   const MeshFacePoint& end, int from, int to, std::atomic<bool>& changed) {
  const int n = int(path.size());
  int j = from;
  do {
    unfolder.reset();
    MeshFacePoint stripStart = j < 0 ? start : faceOf(path[size_t(j)]);
    unfolder.start(stripStart, path[size_t(j + 1)]);
    // When the unfolder refuses an edge, the strip ends at that crossing, which stays fixed and
    // starts the next strip.
    int k = j + 2;
    while (k < to && unfolder.nextEdge(path[size_t(k)])) ++k;
    const MeshFacePoint stripEnd = k < n ? faceOf(path[size_t(k)]) : end;
    int at = k - 1;
    unfolder.find(stripEnd, [&](double value) {
      // Single precision on purpose: crossings within float rounding of an
      // edge end snap onto the vertex for the next bypass.
      const double t = double(1.0f - float(value));
      path[size_t(at--)].t = t;
      // Only a crossing that lands on a vertex counts as a change; one that merely slides along
      // its edge gives no reason for another iteration.
      if (t <= kEps || 1 - t <= kEps) changed.store(true, std::memory_order_relaxed);
    });
    j = k;
  } while (j + 1 < to);
}

}  // namespace

int reducePath(const Tessel& mesh, const MeshFacePoint& start, std::vector<MeshEdgePoint>& path,
               const MeshFacePoint& end, int maxIter) {
  if (maxIter < 1) return 0;
  // Every step navigates from these half-edges, so a path that names one not
  // in use is left alone.
  if (!mesh.Valid(start.hedge) || !mesh.Valid(end.hedge) ||
      std::any_of(path.begin(), path.end(), [&](const MeshEdgePoint& x) { return !mesh.Valid(x.hedge); }))
    return 0;
  // On an edge without length every t is the same point, so it is treated as a vertex.
  for (MeshEdgePoint& x : path)
    if (!x.inVertex() && mesh.GetEdgeLengthSq(x.hedge) <= 0) x.t = 0;

  tbb::enumerable_thread_specific<TriangleStripUnfolder> unfolders([&mesh] { return TriangleStripUnfolder(mesh); });
  std::vector<std::pair<int, int>> runs;
  for (int i = 0;; ++i) {
    std::atomic<bool> changed = sequentialPass(mesh, start, path, end);
    // The first iteration goes on regardless, because its runs have not been unfolded yet.
    if (i > 0 && !changed.load()) return i + 1;

    runs.clear();
    int last = -1;
    const int n = int(path.size());
    for (int j = 0; j < n; ++j) {
      if (!path[size_t(j)].inVertex()) continue;
      path[size_t(j)].moveToClosestVertex();
      // Neighboring vertices leave no run between them: six entries with vertices at 2 and 3 give
      // the runs (-1, 2) and (3, 6).
      if (last + 1 < j) runs.emplace_back(last, j);
      last = j;
    }
    if (last + 1 < n) runs.emplace_back(last, n);

    // Runs can go in parallel because each writes only the crossings strictly between its ends,
    // and the vertices they share are only read.
    Parallel::For(0, int(runs.size()), Parallel::CallSimplyMaker{}, [&](int r) {
      straightenRun(unfolders.local(), start, path, end, runs[size_t(r)].first, runs[size_t(r)].second, changed);
    });
    if (!changed.load()) return i + 1;
    if (i + 1 >= maxIter) return maxIter;
  }
}

}  // namespace wold::alg
