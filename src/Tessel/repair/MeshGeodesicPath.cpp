/*
 * Traces a path over the mesh surface through a list of control points. Each point is projected
 * onto its nearest triangle, the projected polyline is optionally untangled, and a geodesic span
 * is computed between each pair of neighbours. The spans feed two outputs in step: plain positions
 * in pathPoints_, and a contour whose records also name the vertex, edge or face they lie on.
 * Later clean-up touches the contour alone, so the two can differ in length. Control points must
 * be set before the run, and the status tells which stage failed.
 */
#include "Tessel/repair/MeshGeodesicPath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/geometry/MeshAABBTree.h"
#include "Tessel/paths/SurfacePaths.h"
#include "Tessel/repair/MeshUtils.h"

namespace wold {

namespace {

constexpr double kEps = alg::kSurfacePointEps;

// Exact comparison without tolerance: 0.0 equals -0.0, and a NaN coordinate equals nothing.
bool sameBits(const Vector3d& a, const Vector3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The element at index size/2 of the sorted segment lengths.
template <class P>
double spacingOf(const std::vector<P>& pts, bool closed) {
  // A spacing of 0 makes the thresholds derived from it 0, so nothing counts as too close or as a
  // spike.
  if (pts.size() < 2) return 0;
  std::vector<double> lengths;
  for (size_t i = 0; i + 1 < pts.size(); ++i) lengths.push_back(distance(pts[i].position, pts[i + 1].position));
  if (closed) lengths.push_back(distance(pts.back().position, pts.front().position));
  std::sort(lengths.begin(), lengths.end());
  // For lengths 1, 2, 3, 10 this is index 2, so 3; one very long segment hardly shifts it, as it
  // would a mean.
  return lengths[lengths.size() / 2];
}

// Measures each point against the last one kept, not its neighbour in the input. With minGap 0.25,
// points at 0, 0.1, 0.2 and 0.3 leave 0 and 0.3, although each step is only 0.1.
template <class P>
void dropClosePoints(std::vector<P>& pts, bool closed, double minGap) {
  std::vector<P> kept;
  for (const P& p : pts)
    if (kept.empty() || !(distance(p.position, kept.back().position) < minGap)) kept.push_back(p);
  // The first point stays and the tail gives way, since on a loop the last point is also a
  // neighbour of the first.
  if (closed)
    while (kept.size() > 1 && distance(kept.back().position, kept.front().position) < minGap) kept.pop_back();
  pts = std::move(kept);
}

// Points that double back over a short distance, judged on the list as it
// was at the start of each pass.
template <class P>
void dropSpikes(std::vector<P>& pts, bool closed, double maxLeg) {
  bool dropped = true;
  for (int pass = 0; pass < 10 && pts.size() > 2 && dropped; ++pass) {
    dropped = false;
    const size_t n = pts.size();
    std::vector<char> drop(n, 0);
    for (size_t k = 0; k < n; ++k) {
      // The ends of an open path have one neighbour only, so they have no turn to judge and stay.
      if (!closed && (k == 0 || k + 1 == n)) continue;
      const Vector3d& p = pts[(k + n - 1) % n].position;
      const Vector3d& q = pts[k].position;
      const Vector3d& r = pts[(k + 1) % n].position;
      // A negative dot product means a turn of more than 90 degrees. Both legs must be short, so a
      // sharp corner between distant points survives. For 0, 1, 0.5 on a line the product is -0.5,
      // and the middle point goes if maxLeg exceeds 1.
      if (dot(q - p, r - q) < 0 && distance(q, p) < maxLeg && distance(r, q) < maxLeg) drop[k] = dropped = true;
    }
    std::vector<P> kept;
    for (size_t k = 0; k < n; ++k)
      if (!drop[k]) kept.push_back(pts[k]);
    pts = std::move(kept);
  }
}

// 1 when c lies left of the line from a to b, -1 when right, 0 when on it. A 0 makes the caller's
// product 0, so segments that merely touch do not count as crossing.
int orientSign(const Vector2d& a, const Vector2d& b, const Vector2d& c) {
  const double o = cross(b - a, c - a);
  return (o > 0) - (o < 0);
}

// Removes the points between the first pair of crossing segments found, until
// none crosses; false on the 32nd removal.
template <class P, class NormalOf>
bool removeCrossings(std::vector<P>& pts, bool closed, const NormalOf& normalOf) {
  int removals = 0;
  while (pts.size() > 3) {
    const size_t n = pts.size();
    const size_t segments = closed ? n : n - 1;
    bool found = false;
    for (size_t s = 0; s < segments && !found; ++s) {
      // Segments one apart share a point, so the search starts at 2; the limit of 8 bounds the
      // work and leaves crossings between segments further apart undetected.
      for (size_t d = 2; d <= 8 && !found; ++d) {
        // On a loop, d = n - 1 is the segment just before s, which shares its start. On an open
        // path of 6 points the last segment starts at index 4, so s = 3 has no partner.
        if (closed ? d >= n - 1 : s + d >= n - 1) break;
        const size_t j = (s + d) % n;
        Vector3d nrm = normalOf(pts[s]) + normalOf(pts[j]);
        // Nearly opposite normals cancel out and give no common plane to test in.
        if (nrm.length() < 1e-9) continue;
        nrm.normalize();
        Vector3d e1 = cross(nrm, Vector3d(0, 0, 1));
        // A normal along z has no cross product with the z axis, so y takes over; otherwise e1
        // could not be normalized.
        if (e1.length() < 1e-6) e1 = cross(nrm, Vector3d(0, 1, 0));
        e1.normalize();
        const Vector3d e2 = cross(nrm, e1);
        auto flat = [&](size_t k) {
          const Vector3d& q = pts[k % n].position;
          return Vector2d(dot(q, e1), dot(q, e2));
        };
        const Vector2d a0 = flat(s), a1 = flat(s + 1), b0 = flat(j), b1 = flat(j + 1);
        // Each segment must have the other's ends strictly on opposite sides; one test alone would
        // also accept segments that only cross when extended.
        if (orientSign(a0, a1, b0) * orientSign(a0, a1, b1) < 0 && orientSign(b0, b1, a0) * orientSign(b0, b1, a1) < 0) {
          std::vector<char> drop(n, 0);
          // Removes s + 1 up to and including s + d. With s = 2 and d = 3, points 3, 4 and 5 go
          // and 2 connects straight to 6.
          for (size_t k = 1; k <= d; ++k) drop[(s + k) % n] = 1;
          std::vector<P> kept;
          for (size_t k = 0; k < n; ++k)
            if (!drop[k]) kept.push_back(pts[k]);
          pts = std::move(kept);
          found = true;
        }
      }
    }
    if (!found) return true;
    // Bounds the loop, which starts over from the first segment after each removal.
    if (++removals >= 32) return false;
  }
  return true;
}

const char* kindName(const alg::OneMeshContourPoint& p) {
  switch (p.element.index()) {
    case 0: return "FaceId";
    case 1: return "EdgeId";
    default: return "VertId";
  }
}

int elementId(const alg::OneMeshContourPoint& p) {
  return std::visit([](auto id) { return id.id; }, p.element);
}

}  // namespace

MeshGeodesicOperatorStatus::~MeshGeodesicOperatorStatus() = default;

std::string MeshGeodesicOperatorStatus::ToString() const {
  switch (code) {
    case SmallControlPoints: return "SmallControlPoints";
    case DulpicateControlPoints: return "DulpicateControlPoints";
    case FindGeodesicFailed: return "FindGeodesicFailed";
    case ProjectionCollapsed: return "ProjectionCollapsed";
    case Fail5: return "Fail5";
    case Fail6: return "Fail6";
    default: return MeshOperatorStatus::ToString();
  }
}

MeshGeodesicPath::MeshGeodesicPath(const Tessel& mesh) : MeshConstOperator(mesh) {}
MeshGeodesicPath::MeshGeodesicPath(std::shared_ptr<Tessel> mesh) : MeshConstOperator(std::move(mesh)) {}
MeshGeodesicPath::~MeshGeodesicPath() = default;

void MeshGeodesicPath::SetReduceIter(int n) { reduceIter_ = std::clamp(n, 0, 100); }
// The clamp matters because UpdateMesh casts this number straight to the enum of path methods.
void MeshGeodesicPath::SetPathFindMethod(int m) { pathFindMethod_ = std::clamp(m, 0, 2); }

// Accepts equal points too; the run then ends with DulpicateControlPoints.
bool MeshGeodesicPath::SetPoints(const Vector3d& start, const Vector3d& end) {
  controlPoints_ = {start, end};
  return true;
}

bool MeshGeodesicPath::SetPoints(const std::vector<Vector3d>& points) {
  return SetPoints(points.data(), int(points.size()));
}

bool MeshGeodesicPath::SetPoints(const Vector3d* points, int count) {
  // Clearing first means a refused call leaves no points behind, and a run after it answers
  // SmallControlPoints.
  controlPoints_.clear();
  if (!points || count < 2) {
    logError("MeshGeodesicPath::SetPoints: Not enough control points (need at least 2).");
    return false;
  }
  controlPoints_.assign(points, points + count);
  return true;
}

// Needs a mesh with at least one face, which both callers check first. The search tree is built
// anew on each call. On false, `out` holds just the points before the duplicate.
bool MeshGeodesicPath::project(std::vector<Projected>& out) const {
  out.clear();
  const Tessel& mesh = *mesh_;
  const MeshAABBTree tree(mesh, false);
  for (size_t i = 0; i < controlPoints_.size(); ++i) {
    const Vector3d& p = controlPoints_[i];
    // Compares direct neighbours only: A, A, B is refused, while A, B, A passes.
    if (i > 0 && sameBits(p, controlPoints_[i - 1])) {
      logDebug("CapsaGeodesicPath::ComputePath: Duplicate control points found, invalid path.");
      return false;
    }
    const FaceId f = tree.FindNearestTriangle(p, DBL_MAX);
    Vector3d a, b, c, closest, weights;
    mesh.GetFaceVerts(f, a, b, c);
    MeshUtils::TrianglePointSquaredDistance(a, b, c, p, closest, weights);
    // Three forms are kept: the mesh point for the path search, the face for normals and face
    // records, and the position for output and exact comparisons.
    out.push_back({alg::getMeshFacePoint(mesh, f, closest), f, closest});
  }
  return true;
}

std::vector<Vector3d> MeshGeodesicPath::GetProjectedControlPoints() const {
  std::vector<Vector3d> out;
  std::vector<Projected> projected;
  // The order of the tests matters, as project dereferences mesh_ and needs a face to find. The
  // result shows the points before any untangling.
  if (!mesh_ || mesh_->ValidFaceCount() == 0 || !project(projected)) return out;
  for (const Projected& p : projected) out.push_back(p.position);
  return out;
}

// Cleans the projected points in three steps, with limits scaled to their own spacing. For a
// spacing of 10, points closer than 2 are merged and spikes with both legs under 6 are cut, then
// crossings are removed. The spacing is taken once, before anything is dropped.
bool MeshGeodesicPath::untangle(std::vector<Projected>& pts) const {
  const Tessel& mesh = *mesh_;
  const size_t n = pts.size();
  const double m = spacingOf(pts, loop);
  dropClosePoints(pts, loop, 0.2 * m);
  dropSpikes(pts, loop, 0.6 * m);
  const bool ok = removeCrossings(pts, loop, [&](const Projected& p) { return mesh.GetFaceNormal(p.face, true); });
  const size_t k = pts.size();
  // A loop needs 3 points and a path 2, and at least n / 2 must remain, rounded down: of 9 points,
  // 4 are enough and 3 fail.
  if (!ok || k < (loop ? 3u : 2u) || k < n / 2) {
    logError("MeshGeodesicPath: projected path collapsed, untangle failed ({} -> {} points)", n, k);
    return false;
  }
  if (k != n) logInfo("MeshGeodesicPath: untangled projected path ({} -> {} points)", n, k);
  return true;
}

alg::OneMeshContourPoint MeshGeodesicPath::recordOf(const Projected& p) const {
  const Tessel& mesh = *mesh_;
  // Goes from the most specific element to the least: a point at a corner also lies on edges and
  // in a face, so testing the face first would hide the corner.
  if (p.point.inVertex()) return {p.point.inVertex(mesh), p.position};
  if (const alg::MeshEdgePoint e = p.point.onEdge(mesh); e.valid()) return {e.hedge, p.position};
  return {p.face, p.position};
}

std::unique_ptr<MeshOperatorStatus> MeshGeodesicPath::UpdateMesh(ProgressFn) {
  using Status = MeshGeodesicOperatorStatus;
  if (controlPoints_.size() < 2) {
    logDebug("CapsaGeodesicPath::ComputePath: Not enough control points to compute path.");
    return std::make_unique<Status>(Status::SmallControlPoints);
  }
  const Tessel& mesh = *mesh_;
  // Without faces there is nothing to project onto.
  if (mesh.ValidFaceCount() == 0) return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::InvalidMesh);

  TimerStart("MeshGeodesicPath");
  contours_.clear();
  std::vector<Projected> pts;
  if (!project(pts)) return std::make_unique<Status>(Status::DulpicateControlPoints);
  TimerSnapShot("projection");
  if (untangleProjection_ && !untangle(pts)) return std::make_unique<Status>(Status::ProjectionCollapsed);

  const size_t n = pts.size();
  // A loop of two points is run as an open path, since closing it would only lead back. Five
  // points give 5 spans when closed and 4 when open.
  const bool closed = loop && n > 2;
  const size_t spans = closed ? n : n - 1;
  pathPoints_.clear();
  pathPoints_.reserve(500);
  contours_.assign(1, {});
  alg::OneMeshContour& contour = contours_.front();

  for (size_t i = 0; i < spans; ++i) {
    const Projected& a = pts[i];
    const Projected& b = pts[(i + 1) % n];
    // Each span writes its start, and its end is left to the next span as that one's start. Only
    // the last span of an open path writes its own end, so no joint appears twice.
    bool writeStart = closed || i > 0 || !excludeStart;
    bool writeEnd = !closed && i + 1 == spans && !excludeEnd;
    const auto span = alg::computeGeodesicPath(mesh, a.point, b.point, alg::GeodesicPathApprox(pathFindMethod_),
                                               reduceIter_);
    if (!span) {
      pathPoints_.clear();
      logError("Geodesic path computation failed: {}", alg::toString(span.error()));
      return std::make_unique<Status>(Status::FindGeodesicFailed);
    }
    if (!span->empty()) {
      // When the span already begins or ends exactly on the control point, its own edge point
      // stands for it.
      if (writeStart && sameBits(alg::edgePoint(mesh, span->front()), a.position)) writeStart = false;
      if (writeEnd && sameBits(alg::edgePoint(mesh, span->back()), b.position)) writeEnd = false;
    }
    if (writeStart) {
      pathPoints_.push_back(a.position);
      contour.points.push_back(recordOf(a));
    }
    Vector3d lastEdgePos;
    for (size_t k = 0; k < span->size(); ++k) {
      const alg::MeshEdgePoint& e = (*span)[k];
      const Vector3d pos = alg::edgePoint(mesh, e);
      pathPoints_.push_back(pos);
      // A path through a vertex can yield the same position on several edges in a row. The contour
      // takes the first of them, while pathPoints_ keeps them all.
      const bool repeated = k > 0 && sameBits(pos, lastEdgePos);
      lastEdgePos = pos;
      if (repeated) continue;
      VertId at;
      // t runs from the half-edge's origin at 0 to its destination at 1. A point within the
      // tolerance of either end is recorded as that vertex, so the contour does not name an
      // arbitrary edge around it.
      if (e.t <= kEps)
        at = mesh.HEOrg(e.hedge);
      else if (1 - e.t <= kEps)
        at = mesh.HEDest(e.hedge);
      if (at.isValid())
        contour.points.push_back({at, pos});
      else
        contour.points.push_back({e.hedge, pos});
    }
    if (writeEnd) {
      pathPoints_.push_back(b.position);
      contour.points.push_back(recordOf(b));
    }
  }
  TimerSnapShot("spans");

  std::vector<alg::OneMeshContourPoint>& recs = contour.points;
  if (untangleProjection_) {
    int folds = 0;
    for (bool again = true; again && recs.size() >= 3;) {
      again = false;
      for (size_t k = 0; k + 2 < recs.size(); ++k)
        if (sameBits(recs[k].position, recs[k + 2].position)) {
          // Drops the first of the equal pair and the tip, keeping the second: P, A, B, A, Q
          // becomes P, A, Q. The scan restarts because a cut can expose another spur, as in A, B,
          // C, B, A.
          recs.erase(recs.begin() + std::ptrdiff_t(k), recs.begin() + std::ptrdiff_t(k + 2));
          ++folds;
          again = true;
          break;
        }
    }
    if (folds > 0) logInfo("MeshGeodesicPath: folded {} spur(s) in path after untangle", folds);
  }
  // The closing copy comes after the folding, which works on records without a repeated start.
  if (closed && !recs.empty()) recs.push_back(recs.front());
  contour.closed = !recs.empty() && recs.front().element == recs.back().element;

  if (untangleProjection_) {
    const size_t count = recs.size();
    for (size_t j = 0; j < count; ++j)
      for (size_t i = j + 2; i <= j + 16 && i < count; ++i) {
        // The closing copy equals the first record by design and must not count as a revisit.
        if (closed && j == 0 && i + 1 == count) continue;
        if (sameBits(recs[j].position, recs[i].position)) {
          logError("MeshGeodesicPath: path revisits the same point after untangle (index {} / {})", j, i);
          return std::make_unique<Status>(Status::ProjectionCollapsed);
        }
      }
  }
  TimerStop();
  return std::make_unique<MeshOperatorStatus>(MeshOperatorStatus::Success);
}

// A diagnostic that only logs neighbouring contour records with exactly equal positions; it
// changes nothing and returns no verdict.
void MeshGeodesicPath::CheckInvalidPathPoints() const {
  for (const alg::OneMeshContour& c : contours_)
    for (size_t k = 1; k < c.points.size(); ++k) {
      const alg::OneMeshContourPoint &prev = c.points[k - 1], &cur = c.points[k];
      if (!sameBits(prev.position, cur.position)) continue;
      // The format text is put together at run time, so fmt needs the runtime wrapper in place of
      // its compile-time check.
      logDebug(fmt::runtime(std::string("[prev]Duplicate path point found. ") + kindName(prev) + ": [{}]"),
               elementId(prev));
      logDebug(fmt::runtime(std::string("[curr]Duplicate path point found. ") + kindName(cur) + ": [{}]"),
               elementId(cur));
    }
}

}  // namespace wold
