/*
 * Turns points picked on a mesh surface into one contour of face, edge and vertex records for
 * cutting. Neighbouring picks on one edge or vertex are thinned out, then each consecutive pair is
 * joined by a path that becomes a segment of crossings. A second pass classifies each pick against
 * the records before and after it, which decides whether it gets a record and on which side, and
 * appends the segments in between. All segments must exist before that pass, since a closed
 * contour's first pick looks back at the last one. Points in space are projected first and then
 * take the same route.
 */
#include "Tessel/boolean/SurfacePointContours.h"

#include <cfloat>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "Tessel/boolean/MeshContours.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/math/Box3.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold::alg {

namespace {

using Point = OneMeshContourPoint;

// Navigation that answers -1 instead of reading through an invalid id: the
// one-ring steps give -1 at vertices they cannot walk.
struct Nav {
  const Tessel& mesh;

  bool ok(HEdgeId h) const { return mesh.Valid(h); }
  VertId org(HEdgeId h) const { return ok(h) ? mesh.HEOrg(h) : VertId(); }
  VertId dest(HEdgeId h) const { return ok(h) ? mesh.HEDest(h) : VertId(); }
  FaceId left(HEdgeId h) const { return ok(h) ? mesh.HELeft(h) : FaceId(); }
  FaceId right(HEdgeId h) const { return ok(h) ? mesh.HERight(h) : FaceId(); }
  HEdgeId nextRing(HEdgeId h) const { return ok(h) ? mesh.HENextOneRing(h) : HEdgeId(); }
  HEdgeId prevRing(HEdgeId h) const { return ok(h) ? mesh.HEPrevOneRing(h) : HEdgeId(); }
  // Two invalid ids never count as the same edge, so a ring step that failed cannot match another
  // failed one.
  static bool sameEdge(HEdgeId a, HEdgeId b) { return a.id >= 0 && b.id >= 0 && edgeOf(a) == edgeOf(b); }
};

// A picked point with what the rules ask of it.
struct Picked {
  MeshFacePoint q;
  MeshEdgePoint edge;  // invalid when q is inside its face
  VertId vertex;       // -1 unless q is at a corner
  FaceId face;

  bool hasEdge() const { return edge.valid(); }
  bool atVertex() const { return vertex.id >= 0; }
  bool insideEdge() const { return hasEdge() && !atVertex(); }
};

Picked pick(const Tessel& mesh, const MeshFacePoint& q) {
  return {q, q.onEdge(mesh), q.inVertex(mesh), mesh.HELeft(q.hedge)};
}

// Exactly one of these three returns non-null for a point, which is why classify may dereference
// the remaining one after testing the others.
const FaceId* asFace(const Point& p) { return std::get_if<FaceId>(&p.element); }
const HEdgeId* asEdge(const Point& p) { return std::get_if<HEdgeId>(&p.element); }
const VertId* asVertex(const Point& p) { return std::get_if<VertId>(&p.element); }

Point contextFree(const Tessel& mesh, const Picked& p) {
  const Vector3d pos = facePoint(mesh, p.q);
  if (!p.hasEdge()) return {p.face, pos};
  if (p.atVertex()) return {p.vertex, pos};
  return {p.edge.hedge, pos};
}

struct Classified {
  std::optional<Point> point;
  int status = 0;  // 1: neighbours at one vertex; 2: neighbours on one edge closer than tau
};

class Classifier {
 public:
  Classifier(const Tessel& mesh, const Picked& q) : mesh_(mesh), nav_{mesh}, q_(q) {}

  Point vertex(VertId v) const { return {v, mesh_.GetVertex(v)}; }
  // The position is measured along the pick's own half-edge even when m is its twin: with t = 0.25
  // the point stays a quarter of the way from that half-edge's origin, whichever direction the
  // record takes.
  Point edge(HEdgeId m) const {
    return {m, lerp(mesh_.GetVertex(nav_.org(q_.edge.hedge)), mesh_.GetVertex(nav_.dest(q_.edge.hedge)), q_.edge.t)};
  }
  Point face(FaceId f) const { return {f, facePoint(mesh_, q_.q)}; }

  // The face of h's two that q lies against, coming from v.
  FaceId beside(VertId v, HEdgeId h) const {
    if (!q_.hasEdge()) return q_.face;
    // When v ends h, h is turned to start there, so the ring steps below name fixed sides: the
    // next ring edge borders the left face and the previous one the right face.
    if (v == nav_.dest(h)) h = twin(h);
    if (q_.atVertex()) {
      if (q_.vertex == nav_.dest(nav_.nextRing(h))) return nav_.left(h);
      if (q_.vertex == nav_.dest(nav_.prevRing(h))) return nav_.right(h);
      return q_.face;
    }
    const HEdgeId c = q_.edge.hedge;
    if (Nav::sameEdge(c, nav_.nextRing(h))) return nav_.left(h);
    if (Nav::sameEdge(c, nav_.prevRing(h)) || Nav::sameEdge(c, nav_.nextRing(twin(h)))) return nav_.right(h);
    if (Nav::sameEdge(c, nav_.prevRing(twin(h)))) return nav_.left(h);
    return q_.face;
  }

  // Next to a face neighbour.
  Classified besideFace(const Point& P, const Point& N) const {
    if (!q_.hasEdge()) return {face(q_.face)};
    if (q_.atVertex()) {
      const VertId* pv = asVertex(P);
      const VertId* nv = asVertex(N);
      if ((pv && *pv == q_.vertex) || (nv && *nv == q_.vertex)) return {};
      return {vertex(q_.vertex)};
    }
    const HEdgeId e = q_.edge.hedge;
    if (const FaceId* f = asFace(P)) {
      // m is turned so that the face the contour comes from lies on its right. The record is kept
      // only if N lies across the edge: at the far corner, on a far side, or in a face other than
      // f.
      const HEdgeId m = nav_.right(e) == *f ? e : twin(e);
      bool keep = true;
      if (const VertId* w = asVertex(N)) keep = *w == nav_.dest(nav_.nextRing(m));
      else if (const HEdgeId* n = asEdge(N))
        keep = Nav::sameEdge(*n, nav_.nextRing(m)) || Nav::sameEdge(*n, nav_.prevRing(twin(m)));
      else keep = *asFace(N) != *f;
      return keep ? Classified{edge(m)} : Classified{};
    }
    // Mirror case: N's face goes on the left of m, and P must lie on the right, at the opposite
    // corner or on one of the other two sides.
    const HEdgeId m = nav_.left(e) == *asFace(N) ? e : twin(e);
    bool keep = false;
    if (const VertId* w = asVertex(P)) keep = *w == nav_.dest(nav_.prevRing(m));
    else if (const HEdgeId* p = asEdge(P))
      keep = Nav::sameEdge(*p, nav_.prevRing(m)) || Nav::sameEdge(*p, nav_.nextRing(twin(m)));
    return keep ? Classified{edge(m)} : Classified{};
  }

  // The general rules, after a vertex g or an edge b; nullopt for a point
  // inside a face, which has no edge to orient here.
  std::optional<Classified> afterVertex(VertId g) const {
    if (q_.atVertex()) return Classified{vertex(q_.vertex)};
    if (!q_.hasEdge()) return std::nullopt;
    const HEdgeId l = q_.edge.hedge;
    // When g is the corner opposite l in its right face, the contour already crosses l from right
    // to left; otherwise the twin is recorded.
    return Classified{edge(g == nav_.dest(nav_.prevRing(l)) ? l : twin(l))};
  }
  std::optional<Classified> afterEdge(HEdgeId b) const {
    if (q_.atVertex()) return Classified{vertex(q_.vertex)};
    if (!q_.hasEdge()) return std::nullopt;
    const HEdgeId l = q_.edge.hedge;
    // Half-edges are compared here, not edges, because direction matters: the contour has crossed
    // b into its left face, and l keeps its direction only when that same face is on the right of
    // l.
    const bool forward = (nav_.prevRing(l).id >= 0 && nav_.prevRing(l) == b) ||
                         (nav_.nextRing(twin(l)).id >= 0 && nav_.nextRing(twin(l)) == twin(b));
    return Classified{edge(forward ? l : twin(l))};
  }

  // There are two kinds of empty answer: an empty point drops the pick from the contour, while an
  // empty result makes the caller fail. Face neighbours are handled first, so below that P and N
  // are vertices or edges.
  std::optional<Classified> classify(const Point& P, const Point& N, double tau) const {
    if (asFace(P) || asFace(N)) return besideFace(P, N);
    if (const VertId* g = asVertex(P)) {
      if (const VertId* h = asVertex(N)) {
        if (*g == *h) return Classified{std::nullopt, 1};
        if (mesh_.Valid(*g) && mesh_.Valid(*h) && mesh_.Valid(mesh_.FindEdge(*g, *h))) return Classified{};
        return afterVertex(*g);
      }
      const HEdgeId h = *asEdge(N);
      // From the corner opposite h the contour reaches h straight through one triangle; from an
      // end of h it needs a face record to say which side it runs on.
      if (*g == nav_.dest(nav_.prevRing(h)) || *g == nav_.dest(nav_.nextRing(h))) return Classified{};
      if (*g == nav_.org(h) || *g == nav_.dest(h)) return Classified{face(beside(*g, h))};
      return afterVertex(*g);
    }
    const HEdgeId b = *asEdge(P);
    if (const VertId* h = asVertex(N)) {
      // Having crossed b into its left face, the contour reaches that face's far corner directly;
      // the ends of b and the corner behind it need a face record in between.
      if (*h == nav_.dest(nav_.nextRing(b))) return Classified{};
      if (*h == nav_.dest(b) || *h == nav_.org(b) || *h == nav_.dest(nav_.prevRing(b)))
        return Classified{face(beside(*h, b))};
      return afterEdge(b);
    }
    const HEdgeId h = *asEdge(N);
    if (Nav::sameEdge(h, b)) {
      FaceId f = beside(nav_.dest(h), h);
      int status = 0;
      // The contour leaves and returns through one edge, normally with the face of q recorded
      // between the crossings. When they are closer than tau, the caller overwrites the first and
      // skips the second, so the contour no longer crosses and the record moves to the face on the
      // other side.
      if (distance(P.position, N.position) < tau) {
        status = 2;
        if (f == nav_.left(h)) f = nav_.right(h);
        else if (f == nav_.right(h)) f = nav_.left(h);
      }
      return Classified{face(f), status};
    }
    // Two sides of one triangle connect without help, so only a pick inside a face adds a record.
    if (Nav::sameEdge(h, nav_.nextRing(b)) || Nav::sameEdge(h, nav_.prevRing(twin(b))) ||
        Nav::sameEdge(h, nav_.prevRing(b)) || Nav::sameEdge(h, nav_.nextRing(twin(b))))
      return q_.hasEdge() ? Classified{} : Classified{face(q_.face)};
    return afterEdge(b);
  }

 private:
  const Tessel& mesh_;
  Nav nav_;
  const Picked& q_;
};

// A lone crossing of a segment is turned so that the segment starts on its
// right face, as the cut expects of every edge record.
void orientLoneCrossing(const Tessel& mesh, OneMeshContour& segment, const Picked& start) {
  if (segment.points.size() != 1) return;
  HEdgeId* h = std::get_if<HEdgeId>(&segment.points.front().element);
  if (!h) return;
  const Nav nav{mesh};
  const bool onLeft = (!start.hasEdge() && start.face == nav.left(*h)) ||
                      (start.atVertex() && start.vertex == nav.dest(nav.nextRing(*h))) ||
                      (start.insideEdge() && (Nav::sameEdge(start.edge.hedge, nav.nextRing(*h)) ||
                                              Nav::sameEdge(start.edge.hedge, nav.prevRing(twin(*h)))));
  if (onLeft) *h = twin(*h);
}

bool sameEdgeOrVertex(const Picked& a, const Picked& b) {
  if (!a.hasEdge() || !b.hasEdge()) return false;
  if (!a.atVertex() || !b.atVertex()) return Nav::sameEdge(a.edge.hedge, b.edge.hedge);
  return a.vertex == b.vertex;
}

}  // namespace

tl::expected<OneMeshContour, std::string> convertMeshTriPointsToMeshContour(const Tessel& mesh,
                                                                            const std::vector<MeshFacePoint>& points,
                                                                            MeshTriPointsPathFn pathFn,
                                                                            std::vector<int>* pivots) {
  if (points.size() < 2) return OneMeshContour{};
  const bool closed = points.front() == points.back();
  if (closed && points.size() < 4) return OneMeshContour{};
  for (size_t i = 0; i < points.size(); ++i)
    if (!mesh.Valid(points[i].hedge)) return tl::unexpected(fmt::format("Surface point {} is not on the mesh", i));
  if (pivots) pivots->resize(points.size(), -1);

  std::vector<Picked> pts;
  std::vector<int> inputIndex;
  for (size_t i = 0; i + (closed ? 1 : 0) < points.size(); ++i) {
    pts.push_back(pick(mesh, points[i]));
    inputIndex.push_back(int(i));
  }
  const size_t n = pts.size(), m = closed ? n : n - 1;
  Box3d box;
  std::vector<char> drop(n, 0);
  for (size_t i = 0; i < m; ++i) {
    box.include(facePoint(mesh, pts[i].q));
    // Of two neighbours on one edge or vertex the earlier goes: A and B on one edge followed by C
    // leave B and C. Marks are set before anything is erased, so each pick is judged against its
    // original successor.
    if (sameEdgeOrVertex(pts[i], pts[(i + 1) % n])) drop[i] = 1;
  }
  for (size_t i = n; i-- > 0;)
    if (drop[i]) {
      pts.erase(pts.begin() + std::ptrdiff_t(i));
      inputIndex.erase(inputIndex.begin() + std::ptrdiff_t(i));
    }
  if (pts.size() < 2) return OneMeshContour{};
  if (!pathFn)
    pathFn = [&mesh](const MeshFacePoint& s, const MeshFacePoint& e, int, int) {
      return computeGeodesicPath(mesh, s, e, GeodesicPathApprox::FastMarching, 100).map_error(
          [](PathError err) { return toString(err); });
    };
  const size_t count = pts.size(), segmentCount = closed ? count : count - 1;
  std::vector<OneMeshContour> segments(segmentCount);
  for (size_t v = 0; v < segmentCount; ++v) {
    const size_t w = (v + 1) % count;
    auto path = pathFn(pts[v].q, pts[w].q, inputIndex[v], inputIndex[w]);
    if (!path) return tl::unexpected(path.error());
    std::vector<OneMeshContour> converted = convertSurfacePathsToMeshContours(mesh, {*path});
    if (!converted.empty()) segments[v] = std::move(converted.front());
    orientLoneCrossing(mesh, segments[v], pts[v]);
  }
  const double tau = double(float(box.diagonal() * kSurfacePointEps));

  OneMeshContour result;
  std::vector<Point>& R = result.points;
  for (size_t v = 0; v < count; ++v) {
    // With three picks in a closed contour, pick 0 lies between segments 2 and 0, and pick 2
    // between segments 1 and 2. An open contour has no segment before its first pick or after its
    // last.
    OneMeshContour* E = closed || v > 0 ? &segments[(v + count - 1) % count] : nullptr;
    OneMeshContour* G = v < segmentCount ? &segments[v] : nullptr;
    // If the segment before has no crossing, the last record written takes its place, or the
    // previous pick when nothing is written yet; the first pick of an open contour is compared
    // with itself.
    Point P = E && !E->points.empty() ? E->points.back()
              : E && !R.empty()       ? R.back()
              : E                     ? contextFree(mesh, pts[(v + count - 1) % count])
                                      : contextFree(mesh, pts[v]);
    Point N = G && !G->points.empty() ? G->points.front()
              : G                     ? contextFree(mesh, pts[(v + 1) % count])
                                      : contextFree(mesh, pts[v]);
    const Classifier classifier(mesh, pts[v]);
    const std::optional<Classified> c = classifier.classify(P, N, tau);
    if (!c)
      return tl::unexpected(fmt::format("Surface point {} lies inside a face that its contour neighbours do not touch",
                                        inputIndex[v]));
    if (c->point) {
      bool inR = true;
      // Status 2 overwrites P. While R is still empty, P sits at the end of the closing segment,
      // so it is replaced there and joins R with that segment.
      if (c->status == 2 && !R.empty()) R.back() = *c->point;
      else if (c->status == 2 && E && !E->points.empty()) {
        E->points.back() = *c->point;
        inR = false;
      } else R.push_back(*c->point);
      if (inR && pivots) {
        const int r = int(R.size()) - 1;
        const int k = inputIndex[v];
        // Overwriting R.back() may take the record of the point before, whose index is then
        // withdrawn: if points 3 and 4 both claim record 8, point 3 gets -1.
        if (k > 0 && (*pivots)[size_t(k - 1)] == r) (*pivots)[size_t(k - 1)] = -1;
        (*pivots)[size_t(k)] = r;
      }
    }
    // With a nonzero status the segment's first record is skipped: after vertex 7, a segment of 7
    // and 12 adds only 12.
    if (G && !G->points.empty())
      R.insert(R.end(), G->points.begin() + (c->status != 0 ? 1 : 0), G->points.end());
  }
  if (closed && !R.empty()) {
    R.push_back(R.front());
    result.closed = true;
    if (pivots) pivots->back() = pivots->front();
  }
  return result;
}

tl::expected<OneMeshContour, std::string> convertMeshTriPointsToMeshContour(const Tessel& mesh,
                                                                            const std::vector<MeshFacePoint>& points,
                                                                            SearchPathSettings settings,
                                                                            std::vector<int>* pivots) {
  return convertMeshTriPointsToMeshContour(
      mesh, points,
      [&mesh, settings](const MeshFacePoint& s, const MeshFacePoint& e, int, int) {
        return computeGeodesicPath(mesh, s, e, settings.approx, settings.reduceIterations).map_error([](PathError err) {
          return toString(err);
        });
      },
      pivots);
}

tl::expected<OneMeshContour, std::string> convertSplinePointsToSurfaceSplitPoints(const Tessel& mesh,
                                                                                  const std::vector<Vector3d>& points,
                                                                                  std::vector<int>* pivots) {
  if (points.size() < 2) return OneMeshContour{};
  const bool closed = points.front() == points.back();
  if (closed && points.size() < 4) return OneMeshContour{};
  if (mesh.ValidFaceCount() == 0) return tl::unexpected(std::string("The mesh has no faces to project onto"));

  const size_t n = points.size() - (closed ? 1 : 0);
  const WoldAABBTree& tree = mesh.GetAABBTree(true);
  std::vector<MeshFacePoint> projected(n);
  // Each iteration writes only its own element. A failed projection leaves that element invalid
  // for the check after the loop to report, since the loop body cannot return an error.
  Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{}, [&](size_t i) {
    const FaceId f = tree.FindNearestTriangle(points[i], DBL_MAX);
    if (!mesh.Valid(f)) return;
    Vector3d a, b, c, closest, weights;
    mesh.GetFaceVerts(f, a, b, c);
    MeshUtils::TrianglePointSquaredDistance(a, b, c, points[i], closest, weights);
    projected[i] = getMeshFacePoint(mesh, f, closest);
  });
  for (size_t i = 0; i < n; ++i)
    if (!projected[i].valid()) return tl::unexpected(fmt::format("Point {} could not be projected onto the mesh", i));
  // The first projection is copied rather than computed again, so the ends compare equal and the
  // list is recognised as closed.
  if (closed) projected.push_back(projected.front());
  return convertMeshTriPointsToMeshContour(mesh, projected, MeshTriPointsPathFn{}, pivots);
}

}  // namespace wold::alg
