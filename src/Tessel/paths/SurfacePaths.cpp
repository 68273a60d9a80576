/*
 * Joins two surface points by a chain of edge crossings, or shoots a straight path from one point
 * in a given direction. The join functions first look for a rough path, either along mesh edges or
 * by descending a distance field, and computeGeodesicPath then hands it to reducePath for
 * straightening. Points that share a triangle give an empty path, which is a success; failures
 * travel as a PathError instead. Shooting is separate: it steps from face to face and carries
 * position, direction and remaining length along.
 */
#include "Tessel/paths/SurfacePaths.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/paths/GeodesicReduction.h"
#include "Tessel/paths/SteepestDescent.h"
#include "Tessel/paths/SurfaceDistances.h"
#include "Tessel/paths/VertexMetricFront.h"

namespace wold::alg {

namespace {

tl::unexpected<PathError> fail(PathError e) { return tl::unexpected<PathError>(e); }

// Takes the points by value because fromSameTriangle may rewrite its arguments onto the common
// triangle; the caller's points must stay as they are.
bool sameTriangle(const Tessel& mesh, MeshFacePoint p, MeshFacePoint q) { return fromSameTriangle(mesh, p, q); }

// Seeds carry the straight distance from the point to its support vertices, so the search weighs
// the first and last legs and not just the edges between.
std::vector<MetricSeed> supportSeeds(const Tessel& mesh, const MeshFacePoint& p) {
  std::vector<MetricSeed> seeds;
  const Vector3d pos = facePoint(mesh, p);
  forEachSupportVertex(mesh, p, [&](VertId v) { seeds.push_back({v, distance(mesh.GetVertex(v), pos)}); });
  return seeds;
}

}  // namespace

std::string toString(PathError error) {
  switch (error) {
    case PathError::NoPath:
      return "No path can be found from start to end, because they are not from the same connected component";
    case PathError::InvalidDirection: return "Given direction is invalid (zero-length)";
    case PathError::DegenerateFace: return "Path encounter degenerate faces";
    case PathError::DegenerateEdge: return "Path encounter degenerate edges";
    case PathError::NoExitIntersection: return "Path computation failed to find exit intersection in a triangle";
    case PathError::Internal: return "Report to developers for further investigations";
  }
  return "Unknown error. Please, report to developers for further investigations";
}

SurfacePathResult computeGeodesicPathApprox(const Tessel& mesh, const MeshFacePoint& start, const MeshFacePoint& end,
                                            GeodesicPathApprox approx) {
  if (approx == GeodesicPathApprox::FastMarching) return computeFastMarchingPath(mesh, start, end, nullptr);
  if (!mesh.Valid(start.hedge) || !mesh.Valid(end.hedge)) return fail(PathError::Internal);
  if (sameTriangle(mesh, start, end)) return std::vector<MeshEdgePoint>{};

  VertId startReached, endReached;
  std::vector<HEdgeId> chain;
  if (approx == GeodesicPathApprox::DijkstraBiDir) {
    const std::vector<MetricSeed> s = supportSeeds(mesh, start), e = supportSeeds(mesh, end);
    chain = findMetricPathBidirectional(mesh, edgeLengthMetric(mesh), s.data(), int(s.size()), e.data(),
                                        int(e.size()), &startReached, &endReached, DBL_MAX);
  } else {
    chain = findMetricPathTargeted(mesh, start, end, &startReached, &endReached, DBL_MAX);
  }
  // An empty chain is no sign of failure, since one vertex may support both points; the reached
  // vertices stay invalid only when the search found nothing.
  if (!startReached.isValid() || !endReached.isValid()) return fail(PathError::NoPath);

  // Drops half-edges from the tail while their origin ({0, 0}) shares a triangle with end, because
  // the path can go straight to end from there. The next loop does the same at the head with
  // destinations ({1, 0}), and v follows the vertex where the remaining chain begins.
  VertId v = startReached;
  while (!chain.empty() && sameTriangle(mesh, end, MeshFacePoint(chain.back(), {0, 0}))) chain.pop_back();
  size_t head = 0;
  while (head < chain.size() && sameTriangle(mesh, start, MeshFacePoint(chain[head], {1, 0}))) {
    v = mesh.HEDest(chain[head]);
    ++head;
  }
  std::vector<MeshEdgePoint> path;
  // Nothing but the vertex v is left between the two points. It is written as parameter 0 on a
  // half-edge leaving it, which needs at least one edge at v.
  if (head == chain.size()) {
    if (mesh.GetVertexEdgesCount(v) == 0) return fail(PathError::Internal);
    path.push_back({mesh.HalfEdge(v), 0});
    return path;
  }
  path.reserve(chain.size() - head + 1);
  // A half-edge contributes its origin, and the last one also its destination, so 3 half-edges
  // give 4 path points.
  for (size_t i = head; i < chain.size(); ++i) path.push_back({chain[i], 0});
  path.push_back({chain.back(), 1});
  return path;
}

SurfacePathResult computeGeodesicPath(const Tessel& mesh, const MeshFacePoint& start, const MeshFacePoint& end,
                                      GeodesicPathApprox approx, int maxGeodesicIters) {
  SurfacePathResult r = computeGeodesicPathApprox(mesh, start, end, approx);
  // An empty path means both points lie in one triangle, which leaves nothing to straighten.
  if (r && !r->empty()) reducePath(mesh, start, *r, end, maxGeodesicIters);
  return r;
}

SurfacePathResult computeSurfacePath(const Tessel& mesh, const MeshFacePoint& start, const MeshFacePoint& end,
                                     int maxGeodesicIters, std::vector<double>*) {
  return computeGeodesicPath(mesh, start, end, GeodesicPathApprox::FastMarching, maxGeodesicIters);
}

SurfacePathResult computeFastMarchingPath(const Tessel& mesh, const MeshFacePoint& start, const MeshFacePoint& end,
                                          std::vector<double>* outSurfaceDistances) {
  if (!mesh.Valid(start.hedge) || !mesh.Valid(end.hedge)) return fail(PathError::Internal);
  if (sameTriangle(mesh, start, end)) return std::vector<MeshEdgePoint>{};
  bool reached = false;
  // The field grows from end and is directed at start, so values fall along the way from start to
  // end and the descent yields crossings in path order.
  std::vector<double> d = computeSurfaceDistances(mesh, end, start, &reached, 3);
  if (!reached) return fail(PathError::NoPath);
  std::vector<MeshEdgePoint> path = traceDescentPath(mesh, d, start, end);
  // Points in a common triangle have returned above, so an empty trace here counts as a failed
  // descent.
  if (path.empty()) return fail(PathError::Internal);
  if (outSurfaceDistances) *outSurfaceDistances = std::move(d);
  return path;
}

SurfacePathResult computeGeodsicShootingPath(const Tessel& mesh, const MeshFacePoint& start, MeshFacePoint& end,
                                             Vector3d direction, double length) {
  // Compared with lengths directly, but also with squared lengths, where 1e-9 stands for a length
  // of about 3.2e-5.
  constexpr double tol = 1e-9;
  if (length <= tol) return std::vector<MeshEdgePoint>{};
  if (direction.lengthSq() < tol || !mesh.Valid(start.hedge) || !mesh.HELeft(start.hedge).isValid())
    return fail(PathError::Internal);
  direction.normalize();

  FaceId f = mesh.HELeft(start.hedge);
  Vector3d n = mesh.GetFaceNormal(f, true);
  if (!mesh.Valid(f) || n.lengthSq() < tol) return fail(PathError::DegenerateFace);
  n.normalize();
  // Leaves the part of the direction that lies in the start face; a direction along the normal
  // shrinks to nothing and is refused below.
  direction = direction - dot(direction, n) * n;
  if (direction.lengthSq() < tol) return fail(PathError::InvalidDirection);
  direction.normalize();

  Vector3d p = facePoint(mesh, start);
  std::vector<MeshEdgePoint> path;
  // A huge length would otherwise circle a closed surface without end: a
  // walk that has crossed every face many times over stops there.
  const size_t maxCrossings = 16 * mesh.ValidFaceCount() + 1024;
  while (length > tol) {
    if (path.size() >= maxCrossings) {
      logWarn("Geodesic shooting stopped after {} edge crossings with {:g} of its length left", path.size(),
              length);
      break;
    }
    HEdgeId hit;
    double hitT = 0, hitDist = DBL_MAX;
    Vector3d hitX;
    HEdgeId h = mesh.Valid(f) ? mesh.HalfEdge(f, 0) : HEdgeId();
    for (int k = 0; k < 3 && h.isValid(); ++k, h = mesh.HENext(h)) {
      const Vector3d o = mesh.HEOrgPos(h), d = mesh.HEDestPos(h);
      double t = 0;
      // The slack lets a ray through a corner hit an edge despite rounding; the parameter is
      // clamped to 0..1 when stored.
      if (!lineCrossingOnSegment(o - p, d - p, direction, t) || t < -tol || t > 1 + tol) continue;
      const Vector3d x = o + t * (d - o);
      const double dist = dot(x - p, direction);
      // Skips edges behind p, among them the one just crossed, and keeps the nearest of the
      // others.
      if (dist <= tol || !(dist < hitDist)) continue;
      hit = h;
      hitT = t;
      hitDist = dist;
      hitX = x;
    }
    if (!hit.isValid()) return fail(PathError::NoExitIntersection);
    // True when the remaining length ends before the edge: with length 2 and hitDist 5 it compares
    // 5 with 2, with length 7 it compares 5 with 5 and the walk crosses.
    if (hitDist > std::min(length, hitDist) + tol) {
      end = getMeshFacePoint(mesh, f, p + length * direction);
      break;
    }
    path.push_back({hit, std::clamp(hitT, 0.0, 1.0)});
    p = hitX;
    const FaceId g = mesh.HELeft(twin(hit));
    // A boundary edge has no face beyond it; its crossing is already stored, and end keeps the
    // caller's value.
    if (!g.isValid()) break;
    Vector3d u = mesh.HEDir(hit);
    if (u.lengthSq() < tol) return fail(PathError::DegenerateEdge);
    u.normalize();
    Vector3d nf = mesh.GetFaceNormal(f, true), ng = mesh.GetFaceNormal(g, true);
    if (nf.lengthSq() < tol || ng.lengthSq() < tol) return fail(PathError::DegenerateFace);
    nf.normalize();
    ng.normalize();
    // Signed angle about the edge that turns the normal of f onto that of g. For nf = (0,0,1), ng
    // = (1,0,0) and u = (0,1,0) it is 90 degrees, and the rotation below turns direction (1,0,0)
    // into (0,0,-1), which lies in g.
    const double angle = std::atan2(dot(cross(nf, ng), u), dot(nf, ng));
    const double c = std::cos(angle), s = std::sin(angle);
    direction = direction * c + cross(u, direction) * s + u * (dot(u, direction) * (1 - c));
    // Removes what rounding left along the new normal, so that the error does not build up over
    // many crossings.
    direction = direction - dot(direction, ng) * ng;
    if (direction.lengthSq() < tol) return fail(PathError::InvalidDirection);
    direction.normalize();
    // Moves p just past the crossed edge, so that in the next face this edge lies behind it and is
    // not hit again.
    p = p + 1e-6 * direction;
    f = g;
    length -= hitDist;
  }
  return path;
}

}  // namespace wold::alg
