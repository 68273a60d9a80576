#include "Tessel/geometry/FoldGuard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/TriangleCollision.h"
#include "Tessel/math/Box3.h"

namespace wold {

namespace {

// Cross products below this share of the squared edge scale count as
// degenerate: their direction is rounding noise.
constexpr double kDegenerate = 1e-12;

bool degenerate(const Vector3d& n, double scaleSq) { return n.lengthSq() <= kDegenerate * kDegenerate * scaleSq * scaleSq; }

double scaleSqOf(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  return std::max({distanceSq(a, b), distanceSq(b, c), distanceSq(c, a)});
}

// The new normal may not be degenerate nor point 90 degrees or more away from
// a reference that is not degenerate.
bool turnedOver(const Vector3d& reference, const Vector3d& now, double scaleSq) {
  if (degenerate(reference, scaleSq)) return false;
  return dot(reference, now) <= 0 || degenerate(now, scaleSq);
}

Vector3d normalOf(const Vector3d& a, const Vector3d& b, const Vector3d& c) { return cross(b - a, c - a); }

struct Tri {
  FaceId face;  // invalid for a face the edit makes
  Index<VertId, 3> v;
  Vector3d p[3];
  Box3d box;
  // The plane's normal (from p[0]) and the size of its two edges' components.
  Vector3d normal;
  double scale = 0;
  void bound() {
    box = Box3d();
    for (const Vector3d& q : p) box.include(q);
    const Vector3d u = p[1] - p[0], w = p[2] - p[0];
    normal = cross(u, w);
    scale = (std::abs(u.x) + std::abs(u.y) + std::abs(u.z)) * (std::abs(w.x) + std::abs(w.y) + std::abs(w.z));
  }
};

// Whether s and t lie strictly on one side of the triangle's plane by a
// margin far above the rounding of the exact rule's orientations, which then
// have that same sign or are zero: its segment test answers false either way.
bool clearlyOneSide(const Vector3d& s, const Vector3d& t, const Tri& tri) {
  const Vector3d ds = s - tri.p[0], dt = t - tri.p[0];
  const double es = dot(tri.normal, ds), et = dot(tri.normal, dt);
  const double margin = 1e-13 * tri.scale;
  const double ms = margin * (std::abs(ds.x) + std::abs(ds.y) + std::abs(ds.z)),
               mt = margin * (std::abs(dt.x) + std::abs(dt.y) + std::abs(dt.z));
  return (es > ms && et > mt) || (es < -ms && et < -mt);
}

// Visit marks by element id, reset in O(1) by a new epoch.
struct Marks {
  std::vector<uint32_t> stamp;
  uint32_t epoch = 0;
  void begin(size_t n) {
    if (stamp.size() < n) stamp.resize(n, 0);
    if (++epoch == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      epoch = 1;
    }
  }
  // True the first time an id is met in this epoch.
  bool first(int id) {
    if (stamp[size_t(id)] == epoch) return false;
    stamp[size_t(id)] = epoch;
    return true;
  }
};

// The faces around v, each once, in the order of v's edge list (that of
// Tessel::VertexFaceIter) but without an iterator frame: these loops run for
// every edit the refiners try.
template <class Body>
void forFacesAt(const Tessel& mesh, VertId v, Body&& body) {
  const EdgeRecordVector& edges = mesh.EdgeRecords();
  for (const int e : mesh.VertexEdgeLists().values(v.id)) {
    const EdgeRecord& r = edges[EdgeId(e)];
    const FaceId f = r.e1.v == v ? r.e1.f : r.e2.v == v ? r.e2.f : FaceId();
    if (f.isValid()) body(f);
  }
}

template <class Body>
void forNeighboursOf(const Tessel& mesh, VertId v, Body&& body) {
  const EdgeRecordVector& edges = mesh.EdgeRecords();
  for (const int e : mesh.VertexEdgeLists().values(v.id)) {
    const EdgeRecord& r = edges[EdgeId(e)];
    body(r.e1.v == v ? r.e2.v : r.e1.v);
  }
}

// The faces touching any corner of `made`, and with `wide` those one edge
// further, except those in `skip` (faces the edit removes or remakes). Faces
// whose box misses the made faces' box cannot cross them and are left out.
void neighboursOf(const Tessel& mesh, const std::vector<Tri>& made, const std::vector<FaceId>& skip, bool wide,
                  std::vector<Tri>& out, std::vector<VertId>* walked) {
  out.clear();
  thread_local Marks faceMarks, vertMarks;
  thread_local std::vector<VertId> corners;
  faceMarks.begin(mesh.RawFaceCount());
  vertMarks.begin(mesh.RawVertexCount());
  corners.clear();
  Box3d reach;
  for (const Tri& t : made) reach.include(t.box);
  for (const FaceId f : skip)
    if (f.isValid()) faceMarks.first(f.id);
  for (const Tri& t : made)
    for (const VertId v : t.v)
      if (mesh.Valid(v) && vertMarks.first(v.id)) corners.push_back(v);
  if (wide) {
    const size_t direct = corners.size();
    for (size_t i = 0; i < direct; ++i)
      forNeighboursOf(mesh, corners[i], [&](VertId w) {
        if (mesh.Valid(w) && vertMarks.first(w.id)) corners.push_back(w);
      });
  }
  if (walked) walked->insert(walked->end(), corners.begin(), corners.end());
  for (const VertId v : corners)
    forFacesAt(mesh, v, [&](FaceId f) {
      if (!faceMarks.first(f.id)) return;
      Tri n{f, mesh.GetFaceVertsUnsafe(f), {}, {}};
      for (int i = 0; i < 3; ++i) n.p[i] = mesh.GetVertexUnsafe(n.v[i]);
      n.bound();
      if (n.box.intersects(reach)) out.push_back(n);
    });
}

// Whether a made face turned far enough from the one it comes from that a
// face one edge away could be reached: then the wider neighbourhood is searched.
bool swings(const Vector3d& before, const Vector3d& after) {
  // cos 45 degrees, squared, without the square roots.
  const double d = dot(before, after);
  return d <= 0 || d * d < 0.5 * before.lengthSq() * after.lengthSq();
}

// The corners after and before each corner, without the division of % 3.
constexpr int kNext[3] = {1, 2, 0}, kLast[3] = {2, 0, 1};

// Whether the box of s and t, as Box3d::include makes it, meets `box`:
// Box3d::intersects without branches, whose outcome cannot be foretold.
bool segmentMeets(const Vector3d& s, const Vector3d& t, const Box3d& box) {
  auto axis = [](double a, double b, double min, double max) {
    double lo = std::numeric_limits<double>::max(), hi = -lo;
    lo = a < lo ? a : lo;
    lo = b < lo ? b : lo;
    hi = a > hi ? a : hi;
    hi = b > hi ? b : hi;
    return (lo <= max) & (hi >= min);
  };
  return axis(s.x, t.x, box.min.x, box.max.x) & axis(s.y, t.y, box.min.y, box.max.y) &
         axis(s.z, t.z, box.min.z, box.max.z);
}

// Whether the segment s-t passes through the triangle by the exact rule, once
// its box is known to meet the triangle's.
bool crosses(const Vector3d& s, const Vector3d& t, const Tri& tri) {
  return !clearlyOneSide(s, t, tri) && alg::detail::segmentCrossesTriangle(s, t, tri.p[0], tri.p[1], tri.p[2]);
}

// The rule of trianglesCollide for two faces whose boxes meet, leaving out
// each segment test whose segment's box misses the triangle's: it cannot
// succeed. The shared corners are counted without branches.
bool collide(const Tri& a, const Tri& b) {
  const int a0 = a.v[0].id, a1 = a.v[1].id, a2 = a.v[2].id, b0 = b.v[0].id, b1 = b.v[1].id, b2 = b.v[2].id;
  const int in0 = int(a0 == b0) + int(a0 == b1) + int(a0 == b2), in1 = int(a1 == b0) + int(a1 == b1) + int(a1 == b2),
            in2 = int(a2 == b0) + int(a2 == b1) + int(a2 == b2);
  const int shared = in0 + in1 + in2;
  if (shared >= 2) return false;
  if (shared == 0) return alg::detail::trianglesIntersect(a.p, b.p);
  // The one shared corner, a.v[ja] = b.v[kb].
  const int ja = in1 + 2 * in2;
  const int x = a.v[ja].id;
  const int kb = int(b1 == x) + 2 * int(b2 == x);
  const Vector3d &s = b.p[kNext[kb]], &t = b.p[kLast[kb]];
  const Vector3d &u = a.p[kNext[ja]], &w = a.p[kLast[ja]];
  const bool first = segmentMeets(s, t, a.box), second = segmentMeets(u, w, b.box);
  if (!(first | second)) return false;
  return (first && crosses(s, t, a)) || (second && crosses(u, w, b));
}

// Whether a made face collides with another (with madePairs) or with
// around[from..]. The boxes are met first in a loop without branches that
// keeps the places of the faces whose box meets; the rule runs on those.
// Box coordinates are never NaN, so its comparisons are Box3d::intersects.
bool anyCrossing(const std::vector<Tri>& made, const std::vector<Tri>& around, size_t from, bool madePairs) {
  thread_local std::vector<uint32_t> hits;
  const size_t n = around.size();
  if (hits.size() < n) hits.resize(n);
  for (size_t i = 0; i < made.size(); ++i) {
    const Tri& a = made[i];
    if (madePairs)
      for (size_t j = i + 1; j < made.size(); ++j)
        if (a.box.intersects(made[j].box) && collide(a, made[j])) return true;
    const double lx = a.box.min.x, ly = a.box.min.y, lz = a.box.min.z;
    const double hx = a.box.max.x, hy = a.box.max.y, hz = a.box.max.z;
    const Tri* bt = around.data();
    uint32_t* hit = hits.data();
    size_t count = 0;
    for (size_t j = from; j < n; ++j) {
      hit[count] = uint32_t(j);
      const Box3d& bb = bt[j].box;
      count += (bb.min.x <= hx) & (bb.max.x >= lx) & (bb.min.y <= hy) & (bb.max.y >= ly) & (bb.min.z <= hz) &
               (bb.max.z >= lz);
    }
    for (size_t m = 0; m < count; ++m)
      if (collide(a, around[hit[m]])) return true;
  }
  return false;
}

}  // namespace

bool flipWouldCross(const Tessel& mesh, EdgeId e) {
  if (!mesh.Valid(e)) return true;
  const HEdgeId h = hedgeOf(e, 0);
  const FaceId left = mesh.HELeft(h), right = mesh.HERight(h);
  if (!left.isValid() || !right.isValid()) return true;
  const VertId a = mesh.HEOrg(h), b = mesh.HEDest(h);
  const VertId c = mesh.HEDest(mesh.HENext(h)), d = mesh.HEDest(mesh.HENext(twin(h)));
  thread_local std::vector<Tri> made, around;
  made.clear();
  for (const Index<VertId, 3>& k : {Index<VertId, 3>{c, d, b}, Index<VertId, 3>{d, c, a}}) {
    Tri t{FaceId(), k, {}, {}};
    for (int i = 0; i < 3; ++i) t.p[i] = mesh.GetVertexUnsafe(k[i]);
    t.bound();
    made.push_back(t);
  }
  thread_local std::vector<FaceId> skip;
  skip.assign({left, right});
  const Vector3d n0 = mesh.GetFaceNormalUnsafe(left, false), n1 = mesh.GetFaceNormalUnsafe(right, false);
  bool wide = false;
  for (const Tri& t : made) {
    const Vector3d n = normalOf(t.p[0], t.p[1], t.p[2]);
    wide = wide || swings(n0, n) || swings(n1, n);
  }
  neighboursOf(mesh, made, skip, false, around, nullptr);
  if (anyCrossing(made, around, 0, true)) return true;
  if (!wide) return false;
  // The wider pass gathers the nearer faces first, in the same order: those
  // pairs were all found apart.
  const size_t from = around.size();
  neighboursOf(mesh, made, skip, true, around, nullptr);
  return anyCrossing(made, around, from, false);
}

bool collapseWouldCross(const Tessel& mesh, VertId kept, VertId removed, const Vector3d& p,
                        std::vector<VertId>* walked) {
  thread_local std::vector<Tri> made, around;
  thread_local std::vector<FaceId> skip;
  made.clear();
  skip.clear();
  bool wide = false;
  for (const VertId v : {kept, removed}) {
    if (!mesh.Valid(v)) continue;
    forFacesAt(mesh, v, [&](FaceId f) {
      const Index<VertId, 3> k = mesh.GetFaceVertsUnsafe(f);
      // A face of both ends is met twice; the second time it is skipped.
      if (v == removed && (k[0] == kept || k[1] == kept || k[2] == kept)) return;
      skip.push_back(f);
      const bool hasKept = k[0] == kept || k[1] == kept || k[2] == kept;
      const bool hasRemoved = k[0] == removed || k[1] == removed || k[2] == removed;
      if (hasKept && hasRemoved) return;
      Tri t{FaceId(), k, {}, {}};
      Vector3d was[3];
      for (int i = 0; i < 3; ++i) {
        was[i] = mesh.GetVertexUnsafe(k[i]);
        if (t.v[i] == removed) t.v[i] = kept;
        t.p[i] = t.v[i] == kept ? p : was[i];
      }
      wide = wide || swings(normalOf(was[0], was[1], was[2]), normalOf(t.p[0], t.p[1], t.p[2]));
      t.bound();
      made.push_back(t);
    });
  }
  neighboursOf(mesh, made, skip, false, around, walked);
  if (anyCrossing(made, around, 0, true)) return true;
  if (!wide) return false;
  // The wider pass gathers the nearer faces first, in the same order: those
  // pairs were all found apart.
  const size_t from = around.size();
  neighboursOf(mesh, made, skip, true, around, walked);
  return anyCrossing(made, around, from, false);
}

bool moveWouldCross(const Tessel& mesh, VertId v, const Vector3d& p) {
  if (!mesh.Valid(v)) return false;
  thread_local std::vector<Tri> made, around;
  thread_local std::vector<FaceId> skip;
  made.clear();
  skip.clear();
  forFacesAt(mesh, v, [&](FaceId f) {
    skip.push_back(f);
    Tri t{FaceId(), mesh.GetFaceVertsUnsafe(f), {}, {}};
    for (int i = 0; i < 3; ++i) t.p[i] = t.v[i] == v ? p : mesh.GetVertexUnsafe(t.v[i]);
    t.bound();
    made.push_back(t);
  });
  neighboursOf(mesh, made, skip, false, around, nullptr);
  return anyCrossing(made, around, 0, true);
}

bool flipWouldFold(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  const double scaleSq =
      std::max({distanceSq(a, b), distanceSq(a, c), distanceSq(b, c), distanceSq(a, d), distanceSq(b, d), distanceSq(c, d)});
  if (!(scaleSq > 0) || !std::isfinite(scaleSq)) return true;
  const Vector3d n0 = normalOf(a, b, c), n1 = normalOf(b, a, d);
  const Vector3d f0 = normalOf(c, d, b), f1 = normalOf(d, c, a);
  const bool bad0 = degenerate(n0, scaleSq), bad1 = degenerate(n1, scaleSq);
  Vector3d plane;
  if (!bad0) plane += n0.normalized();
  if (!bad1) plane += n1.normalized();
  // Both faces degenerate, or folded onto each other: no plane to be convex in.
  if (plane.lengthSq() < 1e-12) return true;
  plane.normalize();
  // The old faces are positive against their mean normal; the new ones must be
  // too, so the four corners make a strictly convex quadrangle in that plane.
  const double eps = kDegenerate * scaleSq;
  if (dot(f0, plane) <= eps || dot(f1, plane) <= eps) return true;
  for (const Vector3d& f : {f0, f1}) {
    if (!bad0 && dot(f, n0) <= 0) return true;
    if (!bad1 && dot(f, n1) <= 0) return true;
  }
  return false;
}

bool flipWouldFold(const Tessel& mesh, EdgeId e) {
  if (!mesh.Valid(e)) return true;
  const HEdgeId h = hedgeOf(e, 0);
  if (!mesh.HELeft(h).isValid() || !mesh.HERight(h).isValid()) return true;
  const VertId a = mesh.HEOrg(h), b = mesh.HEDest(h);
  const VertId c = mesh.HEDest(mesh.HENext(h)), d = mesh.HEDest(mesh.HENext(twin(h)));
  return flipWouldFold(mesh.GetVertex(a), mesh.GetVertex(b), mesh.GetVertex(c), mesh.GetVertex(d));
}

bool collapseWouldFold(const Tessel& mesh, VertId kept, VertId removed, const Vector3d& p) {
  struct Face {
    Vector3d before, after;
    double scaleSq;
  };
  thread_local std::vector<Face> faces;
  faces.clear();
  Vector3d ring;
  for (const VertId v : {kept, removed}) {
    if (!mesh.Valid(v)) continue;
    forFacesAt(mesh, v, [&](FaceId f) {
      const Index<VertId, 3>& k = mesh.GetFaceVertsUnsafe(f);
      const bool hasKept = k[0] == kept || k[1] == kept || k[2] == kept;
      const bool hasRemoved = k[0] == removed || k[1] == removed || k[2] == removed;
      if (hasKept && hasRemoved) return;  // vanishes with the edge
      Vector3d q[3], moved[3];
      for (int i = 0; i < 3; ++i) {
        q[i] = mesh.GetVertexUnsafe(k[i]);
        moved[i] = k[i] == v ? p : q[i];
      }
      Face face{normalOf(q[0], q[1], q[2]), normalOf(moved[0], moved[1], moved[2]),
                std::max(scaleSqOf(q[0], q[1], q[2]), scaleSqOf(moved[0], moved[1], moved[2]))};
      ring += face.before;
      faces.push_back(face);
    });
  }
  for (const Face& f : faces) {
    const Vector3d& reference = degenerate(f.before, f.scaleSq) ? ring : f.before;
    if (degenerate(reference, f.scaleSq)) {
      if (degenerate(f.after, f.scaleSq)) return true;
      continue;
    }
    if (dot(reference, f.after) <= 0 || degenerate(f.after, f.scaleSq)) return true;
  }
  return false;
}

bool moveWouldFold(const Tessel& mesh, VertId v, const Vector3d& p) {
  if (!mesh.Valid(v)) return false;
  bool folds = false;
  forFacesAt(mesh, v, [&](FaceId f) {
    if (folds) return;
    const Index<VertId, 3>& k = mesh.GetFaceVertsUnsafe(f);
    Vector3d q[3], moved[3];
    for (int i = 0; i < 3; ++i) {
      q[i] = mesh.GetVertexUnsafe(k[i]);
      moved[i] = k[i] == v ? p : q[i];
    }
    const double scaleSq = std::max(scaleSqOf(q[0], q[1], q[2]), scaleSqOf(moved[0], moved[1], moved[2]));
    folds = turnedOver(normalOf(q[0], q[1], q[2]), normalOf(moved[0], moved[1], moved[2]), scaleSq);
  });
  return folds;
}

FoldGuard::FoldGuard(const Tessel& mesh) {
  verts_.reserve(mesh.ValidVertexCount());
  positions_.reserve(mesh.ValidVertexCount());
  index_.assign(mesh.RawVertexCount(), -1);
  for (const VertId v : mesh.GetValidVerts()) add(v, mesh.GetVertex(v));
}

FoldGuard::FoldGuard(const Tessel& mesh, const std::vector<VertId>& verts) {
  index_.assign(mesh.RawVertexCount(), -1);
  for (const VertId v : verts)
    if (mesh.Valid(v)) add(v, mesh.GetVertex(v));
}

void VertexSnapshot::add(VertId v, const Vector3d& before) {
  if (v.id < 0) return;
  if (size_t(v.id) >= index_.size()) index_.resize(size_t(v.id) + 1, -1);
  if (index_[size_t(v.id)] >= 0) return;
  index_[size_t(v.id)] = int(verts_.size());
  verts_.push_back(v);
  positions_.push_back(before);
}

Vector3d VertexSnapshot::before(const Tessel& mesh, VertId v) const {
  const int i = slotOf(v);
  return i >= 0 ? positions_[size_t(i)] : mesh.GetVertex(v);
}

int FoldGuard::undo(Tessel& mesh) const {
  // A few halvings keep most of a step that only went too far; after them the
  // vertex goes back, which ends the loop: a face of old corners is as before.
  constexpr int kHalvings = 4;
  std::vector<int> halved(verts_.size(), 0);
  std::vector<char> pulled(verts_.size(), 0);
  std::vector<VertId> active;
  for (size_t i = 0; i < verts_.size(); ++i)
    if (mesh.Valid(verts_[i]) && mesh.GetVertex(verts_[i]) != positions_[i]) active.push_back(verts_[i]);
  std::vector<char> marked(verts_.size(), 0);
  std::vector<VertId> bad;
  // A face's corners before the pass and now.
  auto cornersOf = [&](const Index<VertId, 3>& k, Vector3d (&was)[3], Vector3d (&now)[3]) {
    for (int j = 0; j < 3; ++j) {
      was[j] = before(mesh, k[j]);
      now[j] = mesh.GetVertex(k[j]);
    }
  };
  auto markMoved = [&](const Index<VertId, 3>& k, const Vector3d (&now)[3], const Vector3d (&was)[3]) {
    for (int j = 0; j < 3; ++j) {
      const int i = size_t(k[j].id) < index_.size() ? index_[size_t(k[j].id)] : -1;
      if (i < 0 || marked[size_t(i)] || now[j] == was[j]) continue;
      marked[size_t(i)] = 1;
      bad.push_back(k[j]);
    }
  };
  while (!active.empty()) {
    bad.clear();
    for (const VertId v : active) {
      if (!mesh.Valid(v)) continue;
      forFacesAt(mesh, v, [&](FaceId f) {
        const Index<VertId, 3> k = mesh.GetFaceVertsUnsafe(f);
        Vector3d was[3], now[3];
        cornersOf(k, was, now);
        const double scaleSq = std::max(scaleSqOf(was[0], was[1], was[2]), scaleSqOf(now[0], now[1], now[2]));
        if (turnedOver(normalOf(was[0], was[1], was[2]), normalOf(now[0], now[1], now[2]), scaleSq))
          markMoved(k, now, was);
      });
      if (const Vector3d moved = mesh.GetVertex(v); moved != before(mesh, v) && moveWouldCross(mesh, v, moved) &&
                                                    !moveWouldCross(mesh, v, before(mesh, v))) {
        forFacesAt(mesh, v, [&](FaceId f) {
          const Index<VertId, 3> k = mesh.GetFaceVertsUnsafe(f);
          Vector3d was[3], now[3];
          cornersOf(k, was, now);
          markMoved(k, now, was);
        });
      }
    }
    for (const VertId v : bad) {
      const size_t i = size_t(index_[size_t(v.id)]);
      marked[i] = 0;
      pulled[i] = 1;
      const Vector3d& was = positions_[i];
      mesh.SetVertex(v, halved[i] < kHalvings ? was + 0.5 * (mesh.GetVertex(v) - was) : was);
      ++halved[i];
    }
    active.swap(bad);
  }
  return int(std::count(pulled.begin(), pulled.end(), char(1)));
}

}  // namespace wold
