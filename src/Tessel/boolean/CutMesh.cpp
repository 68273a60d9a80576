#include "Tessel/boolean/CutMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "Tessel/boolean/ConstrainedTriangulation.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/Vector2.h"

namespace wold::alg {

namespace {

struct RemovedFace {
  Index<VertId, 3> corners;
  Index<EdgeId, 3> edges;
  FaceId face;
};

// The vertices along an input edge that received cut points, end to end,
// and the input faces it had.
struct EdgeChain {
  std::vector<VertId> verts;
  // Per vertex, the angles at which its contour leaves into faces[0] (from
  // the chain's direction) and into faces[1] (from the opposite one); NaN
  // for the ends and where not known.
  std::vector<std::pair<double, double>> turns;
  FaceId faces[2];
};

// A contour point's neighbours on its contour, with the faces of the
// segments to them.
struct PointNeighbours {
  const Vector3d* prev = nullptr;
  FaceId prevFace;
  const Vector3d* next = nullptr;
  FaceId nextFace;
};

const FaceId* faceOf(const OneMeshContourPoint& p) { return std::get_if<FaceId>(&p.element); }
const HEdgeId* hedgeOf(const OneMeshContourPoint& p) { return std::get_if<HEdgeId>(&p.element); }
const VertId* vertexOf(const OneMeshContourPoint& p) { return std::get_if<VertId>(&p.element); }

// The face between a vertex point and an edge point: the left face of the
// outgoing half-edge whose next edge is the edge point's (last match wins).
FaceId vertexEdgeFace(const Tessel& mesh, VertId v, HEdgeId h) {
  FaceId face;
  if (!mesh.Valid(v)) return face;
  for (const HEdgeId o : mesh.HEOneRingIter(v)) {
    if ((o.id >> 1) == (h.id >> 1)) {
      face = FaceId();
      continue;
    }
    const HEdgeId n = mesh.HENext(o);
    if (n.id >= 0 && mesh.Valid(n) && (n.id >> 1) == (h.id >> 1)) face = mesh.HELeft(o);
  }
  return face;
}

FaceId segmentFace(const Tessel& mesh, const OneMeshContourPoint& P, const OneMeshContourPoint& N) {
  if (const FaceId* f = faceOf(P)) return *f;
  if (const FaceId* f = faceOf(N)) return *f;
  const VertId* pv = vertexOf(P);
  const VertId* nv = vertexOf(N);
  if (pv && nv) return FaceId();
  if (pv) return vertexEdgeFace(mesh, *pv, *hedgeOf(N));
  if (nv) return vertexEdgeFace(mesh, *nv, *hedgeOf(P));
  const HEdgeId p = *hedgeOf(P), n = *hedgeOf(N);
  const FaceId pl = mesh.HELeft(p), pr = mesh.HERight(p), nl = mesh.HELeft(n), nr = mesh.HERight(n);
  if (pl == nl || pl == nr) return pl;
  if (pr == nl || pr == nr) return pr;
  return FaceId();
}

// The same place of the mesh: one element (an edge either way) and one
// position.
bool samePoint(const OneMeshContourPoint& a, const OneMeshContourPoint& b) {
  if (a.position != b.position || a.element.index() != b.element.index()) return false;
  if (const HEdgeId* h = hedgeOf(a)) return (h->id >> 1) == (hedgeOf(b)->id >> 1);
  return a.element == b.element;
}

// A face seen along the axis nearest its normal, corners counter-clockwise.
struct FaceView {
  int ax = 0, ay = 1;
  Vector2d at(const Vector3d& p) const { return {p[ax], p[ay]}; }
};

FaceView viewOf(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  const Vector3d n = cross(b - a, c - a);
  const int drop = std::abs(n.x) >= std::abs(n.y) && std::abs(n.x) >= std::abs(n.z) ? 0
                   : std::abs(n.y) >= std::abs(n.z)                                 ? 1
                                                                                    : 2;
  const bool flip = n[drop] < 0;
  return {(drop + (flip ? 2 : 1)) % 3, (drop + (flip ? 1 : 2)) % 3};
}

// Where a point lies on the boundary of face f as a number along it (side k
// from corner k to corner k + 1 spans k..k + 1), or -1 when it is inside.
double boundaryPlace(const Tessel& mesh, FaceId f, const OneMeshContourPoint& p) {
  const Index<VertId, 3> corners = mesh.GetFaceVertsUnsafe(f);
  if (const VertId* v = vertexOf(p)) {
    for (int k = 0; k < 3; ++k)
      if (corners[k] == *v) return k;
    return -1;
  }
  const HEdgeId* h = hedgeOf(p);
  if (!h) return -1;
  const Index<EdgeId, 3> edges = mesh.GetFaceEdgesUnsafe(f);
  for (int k = 0; k < 3; ++k) {
    if (edges[k].id != (h->id >> 1)) continue;
    const Vector3d a = mesh.GetVertex(corners[k]), d = mesh.GetVertex(corners[(k + 1) % 3]) - a;
    const double len = d.lengthSq();
    return k + (len > 0 ? std::clamp(dot(p.position - a, d) / len, 0.0, 1.0) : 0.0);
  }
  return -1;
}

// Where segment ab crosses segment cd inside face f, as a parameter along
// ab, or nothing. Two chords between boundary points cross when their ends
// interleave along the boundary, as the cut orders them; otherwise the
// segments must cross properly in the face's view.
std::optional<double> segmentsCross(const Tessel& mesh, FaceId f, const OneMeshContourPoint& a,
                                    const OneMeshContourPoint& b, const OneMeshContourPoint& c,
                                    const OneMeshContourPoint& d) {
  const Index<VertId, 3> corners = mesh.GetFaceVertsUnsafe(f);
  const FaceView view = viewOf(mesh.GetVertex(corners[0]), mesh.GetVertex(corners[1]), mesh.GetVertex(corners[2]));
  const Vector2d pa = view.at(a.position), pb = view.at(b.position), pc = view.at(c.position), pd = view.at(d.position);
  const double ta = boundaryPlace(mesh, f, a), tb = boundaryPlace(mesh, f, b), tc = boundaryPlace(mesh, f, c),
               td = boundaryPlace(mesh, f, d);
  if (ta >= 0 && tb >= 0 && tc >= 0 && td >= 0) {
    const auto [lo, hi] = std::minmax(ta, tb);
    const bool cIn = lo < tc && tc < hi, dIn = lo < td && td < hi;
    const bool cOut = tc < lo || tc > hi, dOut = td < lo || td > hi;
    if (!((cIn && dOut) || (cOut && dIn))) return std::nullopt;
  } else {
    const double o1 = cross(pb - pa, pc - pa), o2 = cross(pb - pa, pd - pa);
    const double o3 = cross(pd - pc, pa - pc), o4 = cross(pd - pc, pb - pc);
    if (!((o1 < 0 && o2 > 0) || (o1 > 0 && o2 < 0)) || !((o3 < 0 && o4 > 0) || (o3 > 0 && o4 < 0)))
      return std::nullopt;
  }
  const double den = cross(pb - pa, pd - pc);
  const double t = den != 0 ? cross(pc - pa, pd - pc) / den : 0.5;
  return std::clamp(std::isfinite(t) ? t : 0.5, 0.0, 1.0);
}

class Cutter {
 public:
  Cutter(Tessel& mesh, const std::vector<OneMeshContour>& contours, const CutMeshParameters& params)
      : mesh_(mesh), contours_(contours), params_(params) {}

  CutMeshResult run() {
    result_.failedFaces.resize(mesh_.RawFaceCount());
    if (params_.faceMap) {
      std::vector<FaceId>& map = *params_.faceMap;
      map.assign(mesh_.RawFaceCount(), FaceId());
      for (size_t f = 0; f < map.size(); ++f)
        if (mesh_.Valid(FaceId(int(f)))) map[f] = FaceId(int(f));
    }
    if (!contoursFit()) {
      result_.failed = true;
      return std::move(result_);
    }
    findSegmentFaces();
    if (!prepare()) return std::move(result_);
    if (params_.edgeFaceMap)
      forEachSegment([&](HEdgeId h, FaceId f) {
        if (f.id >= 0 && h.id >= 0) params_.edgeFaceMap->map[h.id >> 1] = f.id;
      });
    markEdges();
    for (const RemovedFace& r : removed_)
      if (!retriangulate(r)) return std::move(result_);
    result_.cutPaths = std::move(paths_);
    return std::move(result_);
  }

 private:
  // Every element must name a live element of this mesh; anything else is
  // refused before the mesh is touched.
  bool contoursFit() const {
    for (const OneMeshContour& c : contours_)
      for (const OneMeshContourPoint& p : c.points) {
        if (const FaceId* f = faceOf(p); f && !mesh_.Valid(*f)) return false;
        if (const HEdgeId* h = hedgeOf(p); h && !mesh_.Valid(*h)) return false;
        if (const VertId* v = vertexOf(p); v && !mesh_.Valid(*v)) return false;
      }
    return true;
  }

  template <class F>
  void forEachSegment(F&& f) const {
    for (size_t c = 0; c < paths_.size(); ++c)
      for (size_t k = 0; k < paths_[c].size(); ++k) f(paths_[c][k], segmentFaces_[c][k]);
  }

  void findSegmentFaces() {
    segmentFaces_.resize(contours_.size());
    for (size_t c = 0; c < contours_.size(); ++c) {
      const auto& pts = contours_[c].points;
      if (pts.size() < 2) continue;
      segmentFaces_[c].resize(pts.size() - 1);
      for (size_t k = 0; k + 1 < pts.size(); ++k) segmentFaces_[c][k] = segmentFace(mesh_, pts[k], pts[k + 1]);
    }
    // The faces of every cut edge before any of them is removed.
    for (const OneMeshContour& c : contours_)
      for (const OneMeshContourPoint& p : c.points)
        if (const HEdgeId* h = hedgeOf(p)) {
          const HEdgeId even(h->id & ~1);
          edgeFaces_.try_emplace(h->id >> 1, mesh_.HELeft(even), mesh_.HERight(even));
        }
  }

  void removeFace(FaceId f) {
    if (!mesh_.Valid(f)) return;
    const RemovedFace r{mesh_.GetFaceVertsUnsafe(f), mesh_.GetFaceEdgesUnsafe(f), f};
    removed_.push_back(r);
    mesh_.RemoveFace(f, false, true, true);
    // Kept edges count the faces they still have, so the new faces can join
    // them without leaving a count one too high.
    for (const EdgeId e : r.edges) mesh_.edgeRefs().DecreaseOrThrow(e.id, 1, false);
  }

  // Marks the input faces of a chain whose split failed.
  std::nullopt_t failSplit(const EdgeChain& chain) {
    for (const FaceId f : chain.faces)
      if (f.id >= 0 && size_t(f.id) < result_.failedFaces.size()) result_.failedFaces.set(f, true);
    result_.failed = true;
    return std::nullopt;
  }

  // The angles between the chain's direction and the way from p to its
  // neighbour in the chain's first face, and between the opposite direction
  // and the way to its neighbour in the second, each in [0, pi].
  std::pair<double, double> turnsOf(const EdgeChain& chain, const Vector3d& p, const PointNeighbours& n) const {
    const Vector3d d = mesh_.GetVertex(chain.verts.back()) - mesh_.GetVertex(chain.verts.front());
    auto angle = [&](FaceId face, const Vector3d& along) {
      const Vector3d* to = n.prevFace == face && n.prev ? n.prev : n.nextFace == face && n.next ? n.next : nullptr;
      if (!to || face.id < 0 || *to == p) return std::nan("");
      const Vector3d v = *to - p;
      return std::atan2(cross(along, v).length(), dot(along, v));
    };
    return {angle(chain.faces[0], d), angle(chain.faces[1], -d)};
  }

  // Whether a point with turns t goes before the chain vertex with turns w
  // at one place of the edge: further along, a contour leaves into the first
  // face at a smaller angle and into the second at a larger one.
  static bool goesBefore(const std::pair<double, double>& t, const std::pair<double, double>& w) {
    if (std::isfinite(t.first) && std::isfinite(w.first) && t.first != w.first) return t.first > w.first;
    if (std::isfinite(t.second) && std::isfinite(w.second) && t.second != w.second) return t.second < w.second;
    return false;
  }

  // The cut vertex of an edge point, splitting the edge or the sub-edge of
  // its chain that holds it; nullopt when a split fails. Points at one place
  // of the edge (rounding put them there) are ordered by the ways their
  // contours leave into the edge's faces, so that contours that do not cross
  // keep apart on both sides of the edge.
  std::optional<VertId> splitAt(HEdgeId h, const Vector3d& p, const PointNeighbours& around) {
    EdgeChain& chain = chains_[h.id >> 1];
    SplitEdgeInfo info;
    if (chain.verts.empty()) {
      const VertId o = mesh_.HEOrg(h), d = mesh_.HEDest(h);
      chain.verts = {o, d};
      const auto [left, right] = edgeFaces_.at(h.id >> 1);
      chain.faces[0] = (h.id & 1) ? right : left;
      chain.faces[1] = (h.id & 1) ? left : right;
      removeFace(chain.faces[0]);
      removeFace(chain.faces[1]);
      if (mesh_.SplitEdge(o, d, info, 0.5) != MeshResult::Ok) return failSplit(chain);
      mesh_.SetVertexUnsafe(info.s, p);
      chain.verts.insert(chain.verts.begin() + 1, info.s);
      const std::pair<double, double> none{std::nan(""), std::nan("")};
      chain.turns = {none, turnsOf(chain, p, around), none};
      return info.s;
    }
    if (params_.mergeCoincidentPoints)
      for (const VertId v : chain.verts)
        if (mesh_.GetVertex(v) == p) return v;
    const Vector3d s = mesh_.GetVertex(chain.verts.front());
    const Vector3d dir = mesh_.GetVertex(chain.verts.back()) - s;
    const double u = dot(p - s, dir);
    const size_t n = chain.verts.size();
    std::vector<double> at(n);
    for (size_t i = 0; i < n; ++i) at[i] = dot(mesh_.GetVertex(chain.verts[i]) - s, dir);
    size_t i = 1;
    while (i < n && !(u < at[i])) ++i;
    if (i == n) return chain.verts.back();
    // The inner vertices at p's place along the edge. Only exact ties: where
    // the positions tell an order, it beats the angles.
    size_t lo = i;
    while (lo > 1 && at[lo - 1] == u) --lo;
    const size_t hi = i;
    const std::pair<double, double> turn = turnsOf(chain, p, around);
    if (lo < hi) {
      i = lo;
      while (i < hi && !goesBefore(turn, chain.turns[i])) ++i;
    }
    const VertId a = chain.verts[i - 1], b = chain.verts[i];
    const EdgeId e = mesh_.Valid(a) && mesh_.Valid(b) ? mesh_.FindEdgeUnsafe(a, b) : EdgeId();
    if (e.id < 0 || mesh_.SplitEdge(e, info, 0.5) != MeshResult::Ok) return failSplit(chain);
    mesh_.SetVertexUnsafe(info.s, p);
    chain.verts.insert(chain.verts.begin() + std::ptrdiff_t(i), info.s);
    chain.turns.insert(chain.turns.begin() + std::ptrdiff_t(i), turn);
    return info.s;
  }

  PointNeighbours neighbours(size_t c, size_t k) const {
    const OneMeshContour& contour = contours_[c];
    const auto& pts = contour.points;
    PointNeighbours n;
    if (k > 0) {
      n.prev = &pts[k - 1].position;
      n.prevFace = segmentFaces_[c][k - 1];
    } else if (contour.closed && pts.size() >= 3) {
      n.prev = &pts[pts.size() - 2].position;
      n.prevFace = segmentFaces_[c][pts.size() - 2];
    }
    if (k + 1 < pts.size()) {
      n.next = &pts[k + 1].position;
      n.nextFace = segmentFaces_[c][k];
    }
    return n;
  }

  std::optional<VertId> cutVertex(const OneMeshContourPoint& p, bool lastOfClosed, VertId first,
                                  const PointNeighbours& around) {
    if (const VertId* v = vertexOf(p)) return *v;
    if (lastOfClosed) return first;
    if (const FaceId* f = faceOf(p)) {
      removeFace(*f);
      if (!params_.mergeCoincidentPoints) return mesh_.AppendVertex(p.position);
      const auto key = std::make_tuple(f->id, p.position.x, p.position.y, p.position.z);
      const auto [it, added] = facePoints_.try_emplace(key, VertId());
      if (added) it->second = mesh_.AppendVertex(p.position);
      return it->second;
    }
    return splitAt(*hedgeOf(p), p.position, around);
  }

  HEdgeId existingHalfEdge(VertId a, VertId b) const {
    if (!mesh_.Valid(a) || !mesh_.Valid(b)) return HEdgeId();
    const EdgeId e = mesh_.FindEdgeUnsafe(a, b);
    return e.id >= 0 ? mesh_.HalfEdge(e, a) : HEdgeId();
  }

  // The half-edge a -> b, made as a lone edge when missing; -1 when the two
  // cannot be joined (the same vertex, or not both allocated).
  HEdgeId join(VertId a, VertId b) {
    if (a == b || !mesh_.IsNewOrValid(a) || !mesh_.IsNewOrValid(b)) return HEdgeId();
    if (const HEdgeId h = existingHalfEdge(a, b); h.id >= 0) return h;
    const EdgeId e = mesh_.addEdge(a, b, FaceId(), FaceId());
    return e.id >= 0 ? HEdgeId(2 * e.id) : existingHalfEdge(a, b);
  }

  // False when a split failed (the cut ends there); a pair that cannot be
  // joined ends the preparation but lets the faces be filled again.
  bool prepare() {
    paths_.resize(contours_.size());
    for (size_t c = 0; c < contours_.size(); ++c) {
      const OneMeshContour& contour = contours_[c];
      const auto& pts = contour.points;
      if (pts.size() < 2) continue;
      std::vector<VertId> cut(pts.size());
      paths_[c].assign(pts.size() - 1, HEdgeId());
      for (size_t k = 0; k + 1 < pts.size(); ++k) {
        if (k == 0) {
          const auto v = cutVertex(pts[0], false, VertId(), neighbours(c, 0));
          if (!v) return false;
          cut[0] = *v;
        }
        const auto v = cutVertex(pts[k + 1], contour.closed && k + 2 == pts.size(), cut[0], neighbours(c, k + 1));
        if (!v) return false;
        cut[k + 1] = *v;
        // Two points merged into one vertex leave no edge between them.
        if (params_.mergeCoincidentPoints && cut[k] == cut[k + 1]) continue;
        paths_[c][k] = join(cut[k], cut[k + 1]);
        if (paths_[c][k].id < 0) {
          result_.failed = true;
          return true;
        }
      }
    }
    return true;
  }

  void markEdges() {
    edgeFace_.assign(mesh_.RawEdgeCount(), FaceId());
    pending_.assign(mesh_.RawEdgeCount(), false);
    forEachSegment([&](HEdgeId h, FaceId f) {
      if (h.id < 0) return;
      edgeFace_[size_t(h.id >> 1)] = f;
      if (f.id >= 0) pending_[size_t(h.id >> 1)] = true;
    });
  }

  bool retriangulate(const RemovedFace& r) {
    // The face's plane seen along the axis nearest its normal, with the
    // corners counter-clockwise: the 2D points are two of the coordinates as
    // they are, so no rounding of a projection can make segments cross.
    const Vector3d o = mesh_.GetVertex(r.corners[0]);
    const Vector3d n = cross(mesh_.GetVertex(r.corners[1]) - o, mesh_.GetVertex(r.corners[2]) - o);
    const int drop = std::abs(n.x) >= std::abs(n.y) && std::abs(n.x) >= std::abs(n.z) ? 0
                     : std::abs(n.y) >= std::abs(n.z)                                 ? 1
                                                                                      : 2;
    const bool flip = n[drop] < 0;
    const int ax = (drop + (flip ? 2 : 1)) % 3, ay = (drop + (flip ? 1 : 2)) % 3;
    std::map<VertId, int> local;
    std::vector<VertId> verts;
    std::vector<Vector2d> points;
    std::vector<std::pair<int, int>> constraints;
    auto position = [&](VertId v) { return mesh_.IsNewOrValid(v) ? mesh_.GetVertexUnsafe(v) : Vector3d(); };
    auto reg = [&](VertId v) {
      const auto [it, added] = local.try_emplace(v, int(verts.size()));
      if (added) {
        const Vector3d p = position(v);
        verts.push_back(v);
        points.push_back({p[ax], p[ay]});
      }
      return it->second;
    };
    auto constrain = [&](VertId a, VertId b) {
      const int i = reg(a);
      constraints.push_back({i, reg(b)});
    };
    std::array<std::vector<int>, 3> sides;
    for (int k = 0; k < 3; ++k) {
      const VertId ck = r.corners[k], cn = r.corners[(k + 1) % 3];
      std::vector<int>& side = sides[size_t(k)];
      const auto it = chains_.find(r.edges[k].id);
      if (it == chains_.end() || it->second.verts.empty()) {
        constrain(ck, cn);
        side = {reg(ck), reg(cn)};
        continue;
      }
      const std::vector<VertId>& chain = it->second.verts;
      if (chain.front() == ck)
        for (size_t i = 0; i + 1 < chain.size(); ++i) constrain(chain[i], chain[i + 1]);
      else
        for (size_t i = chain.size() - 1; i > 0; --i) constrain(chain[i], chain[i - 1]);
      for (size_t i = 0; i < chain.size(); ++i) side.push_back(reg(chain[chain.front() == ck ? i : chain.size() - 1 - i]));
    }
    std::vector<VertId> wave = verts, next;
    while (!wave.empty()) {
      for (const VertId v : wave)
        for (const EdgeId e : mesh_.VertexEdgesIter(v)) {
          if (size_t(e.id) >= pending_.size() || !pending_[size_t(e.id)] || edgeFace_[size_t(e.id)] != r.face) continue;
          pending_[size_t(e.id)] = false;
          const VertId w = mesh_.GetEdgeOtherVidUnsafe(e, v);
          constrain(v, w);
          next.push_back(w);
        }
      wave.swap(next);
      next.clear();
    }

    const auto triangles = triangulateFacePieces(points, constraints, sides);
    if (!triangles) {
      logError("CDT error: {}", triangles.error());
      logError("Face ID: {}", r.face);
      for (const VertId v : verts) {
        logError("vid: {}, pos: {}", v, position(v));
        result_.cdtVertices.push_back(v);
        result_.cdtPositions.push_back(position(v));
      }
      return failFace(r.face);
    }
    if (triangles->empty()) return failFace(r.face);
    for (const auto& t : *triangles) {
      const FaceId g = mesh_.AppendFace(verts[size_t(t[0])], verts[size_t(t[1])], verts[size_t(t[2])]);
      if (g.id < 0) return failFace(r.face);
      if (params_.faceMap) {
        std::vector<FaceId>& map = *params_.faceMap;
        if (size_t(g.id) >= map.size()) map.resize(size_t(g.id) + 1, FaceId());
        map[size_t(g.id)] = r.face;
      }
      if (params_.edgeFaceMap)
        for (const EdgeId e : mesh_.GetFaceEdgesUnsafe(g)) params_.edgeFaceMap->map[e.id] = r.face.id;
    }
    return true;
  }

  bool failFace(FaceId f) {
    result_.failedFaces.set(f, true);
    return false;
  }

  Tessel& mesh_;
  const std::vector<OneMeshContour>& contours_;
  const CutMeshParameters& params_;
  CutMeshResult result_;
  std::vector<RemovedFace> removed_;
  HashMap<int, EdgeChain> chains_;
  HashMap<int, std::pair<FaceId, FaceId>> edgeFaces_;
  std::map<std::tuple<int, double, double, double>, VertId> facePoints_;
  std::vector<std::vector<FaceId>> segmentFaces_;
  std::vector<std::vector<HEdgeId>> paths_;
  std::vector<FaceId> edgeFace_;
  std::vector<bool> pending_;
};

}  // namespace

void dropContourLoops(const Tessel& mesh, OneMeshContour& contour) {
  std::vector<OneMeshContourPoint>& pts = contour.points;
  if (contour.closed && !pts.empty()) pts.pop_back();
  // Steps out and straight back, and repeated points.
  std::vector<OneMeshContourPoint> kept;
  for (const OneMeshContourPoint& p : pts) {
    if (!kept.empty() && samePoint(kept.back(), p)) continue;
    if (kept.size() >= 2 && samePoint(kept[kept.size() - 2], p)) {
      kept.pop_back();
      continue;
    }
    kept.push_back(p);
  }
  pts = std::move(kept);
  // Cuts the loop between points i and j (or, for a closed contour, the
  // smaller of the two loops) off, leaving `meet` where they met.
  auto cutLoop = [&](size_t i, size_t j, const OneMeshContourPoint& meet, bool meetIsI) {
    const size_t n = pts.size();
    std::vector<OneMeshContourPoint> next;
    if (contour.closed && j - i > n - (j - i)) {
      next.push_back(meet);
      for (size_t k = i + 1; k < j + (meetIsI ? 0 : 1); ++k) next.push_back(pts[k]);
    } else {
      for (size_t k = 0; k < i + (meetIsI ? 0 : 1); ++k) next.push_back(pts[k]);
      next.push_back(meet);
      for (size_t k = j + 1; k < n; ++k) next.push_back(pts[k]);
    }
    pts = std::move(next);
  };
  for (size_t pass = 0; pass < 4 * pts.size() + 4; ++pass) {
    const size_t n = pts.size();
    if (n < 3) break;
    bool changed = false;
    // A place visited twice: the contour touches itself there.
    std::map<std::tuple<size_t, int, double, double, double>, size_t> places;
    for (size_t k = 0; k < n && !changed; ++k) {
      const OneMeshContourPoint& p = pts[k];
      const int id = hedgeOf(p) ? (hedgeOf(p)->id >> 1) : std::visit([](auto e) { return e.id; }, p.element);
      const auto [it, added] =
          places.try_emplace({p.element.index(), id, p.position.x, p.position.y, p.position.z}, k);
      if (added) continue;
      cutLoop(it->second, k, pts[it->second], true);
      changed = true;
    }
    if (changed) continue;

    const size_t segments = contour.closed ? n : n - 1;
    std::map<int, std::vector<size_t>> byFace;
    for (size_t k = 0; k < segments; ++k) {
      const FaceId f = segmentFace(mesh, pts[k], pts[(k + 1) % n]);
      if (f.id >= 0 && mesh.Valid(f)) byFace[f.id].push_back(k);
    }
    for (const auto& [face, list] : byFace) {
      for (size_t x = 0; x < list.size() && !changed; ++x)
        for (size_t y = x + 1; y < list.size() && !changed; ++y) {
          const size_t i = list[x], j = list[y];
          if (j == i + 1 || (contour.closed && i == 0 && j + 1 == n)) continue;
          const OneMeshContourPoint &a = pts[i], &b = pts[(i + 1) % n], &c = pts[j], &d = pts[(j + 1) % n];
          const auto t = segmentsCross(mesh, FaceId(face), a, b, c, d);
          if (!t) continue;
          cutLoop(i, j, {FaceId(face), a.position + (b.position - a.position) * *t}, false);
          changed = true;
        }
      if (changed) break;
    }
    if (!changed) break;
  }
  if (contour.closed && !pts.empty()) pts.push_back(pts.front());
}

CutMeshResult cutMesh(Tessel& mesh, const std::vector<OneMeshContour>& contours, const CutMeshParameters& params) {
  try {
    return Cutter(mesh, contours, params).run();
  } catch (const std::exception& e) {
    // An edit that found the mesh inconsistent; the mesh stays as far as it got.
    logError("cutMesh: {}", e.what());
    CutMeshResult failed;
    failed.failedFaces.resize(mesh.RawFaceCount());
    failed.failed = true;
    return failed;
  }
}

}  // namespace wold::alg
