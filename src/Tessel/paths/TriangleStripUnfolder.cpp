/*
 * Unfolds a strip of triangles into the plane and keeps the shortest paths from the start to the
 * two ends of the current edge as a funnel. Calls go start, then nextEdge for the following
 * crossings in order, then find once. Corner images are stored by index in points_; prevLink_
 * leads from a corner back toward the start and nextLink_ away from it along a funnel side. The
 * two sides meet at apex_, and a new corner shortens its own side or, when it swings past the
 * other side, moves the apex forward.
 */
#include "Tessel/paths/TriangleStripUnfolder.h"

#include <algorithm>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/VectorMath.h"

namespace wold::alg {

void TriangleStripUnfolder::reset() {
  lastEdge_ = HEdgeId();
  points_.clear();
  prevLink_.clear();
  nextLink_.clear();
  portals_.clear();
  apex_ = 0;
  destHead_ = orgHead_ = -1;
}

void TriangleStripUnfolder::start(MeshFacePoint& startPoint, MeshEdgePoint& firstCrossing) {
  reset();
  if (!mesh_.Valid(firstCrossing.hedge)) return;
  // The crossing becomes a face point with its parameter as first coordinate, so that it can be
  // rewritten together with the start; the next assignment turns it back.
  MeshFacePoint crossing(firstCrossing.hedge, {firstCrossing.t, 0});
  fromSameTriangle(mesh_, startPoint, crossing);
  firstCrossing = {crossing.hedge, crossing.bary.a};

  lastEdge_ = firstCrossing.hedge;
  const Vector3d o = mesh_.GetVertex(mesh_.HEOrg(lastEdge_)), d = mesh_.GetVertex(mesh_.HEDest(lastEdge_));
  const double len = mesh_.GetEdgeLength(lastEdge_);
  const Vector3d s = facePoint(mesh_, startPoint) - o, e = d - o;
  const double cr = cross(s, e).length(), dp = dot(s, e);
  // cr / len is the distance of the start from the edge line and dp / len its place along it. For
  // an edge of length 2 and a start 3 away and 1 along, cr = 6 and dp = 2 give (-3, 1).
  const Vector2d startImage = len * len > 0 ? Vector2d(-cr / len, dp / len) : Vector2d(0, 0);

  // Index 0 is the start and first apex, 1 the destination corner and 2 the origin corner; both
  // funnel sides begin with one corner.
  points_.assign({startImage, Vector2d(0, len), Vector2d(0, 0)});
  prevLink_.assign({-1, 0, 0});
  nextLink_.assign({-1, -1, -1});
  portals_.assign({{1, 2}});
  apex_ = 0;
  destHead_ = 1;
  orgHead_ = 2;
}

// Image of corner x of the triangle beyond lastEdge_.
Vector2d TriangleStripUnfolder::unfoldThird(VertId x) const {
  const Vector2d a = points_[size_t(portals_.back().first)], b = points_[size_t(portals_.back().second)];
  const Vector3d o = mesh_.GetVertex(mesh_.HEOrg(lastEdge_)), d = mesh_.GetVertex(mesh_.HEDest(lastEdge_));
  return b + unfoldVector(d - o, mesh_.GetVertex(x) - o, a - b, false);
}

// The triangle beyond lastEdge_ is the left face of its twin; its two other
// half-edges are f (origin to x) and g (x to destination).
bool TriangleStripUnfolder::nextEdge(MeshEdgePoint& crossing) {
  if (!lastEdge_.isValid() || !mesh_.HELeft(twin(lastEdge_)).isValid()) return false;
  const HEdgeId f = mesh_.HENext(twin(lastEdge_));
  const HEdgeId g = mesh_.HEPrev(twin(lastEdge_));
  if (!f.isValid() || !g.isValid()) return false;
  const VertId x = mesh_.HEDest(f);
  MeshEdgePoint c = crossing;
  // Seen from the twin the parameter runs the other way: 0.25 becomes 0.75.
  if (c.hedge == twin(f)) c = {f, 1 - c.t};
  if (c.hedge == f) {
    // Must come before the push and the change of lastEdge_, since unfoldThird reads the current
    // edge and its portal. Crossing f keeps the origin corner and makes x the new destination;
    // crossing g does the reverse.
    const Vector2d img = unfoldThird(x);
    crossing = c;
    pushDestSide(img);
    lastEdge_ = f;
    return true;
  }
  if (c.hedge == twin(g)) c = {g, 1 - c.t};
  if (c.hedge != g) return false;
  const Vector2d img = unfoldThird(x);
  crossing = c;
  pushOrgSide(img);
  lastEdge_ = g;
  return true;
}

void TriangleStripUnfolder::pushDestSide(const Vector2d& p) {
  const int old = portals_.back().first;
  const int n = int(points_.size());
  points_.push_back(p);
  prevLink_.push_back(-1);
  nextLink_.push_back(-1);
  portals_.emplace_back(n, portals_.back().second);
  auto pt = [&](int i) { return points_[size_t(i)]; };
  if (old != apex_) {
    for (int u = old; u != apex_;) {
      const int w = prevLink_[size_t(u)];
      // Walks back from the old corner until the path bends around u on its way to p. With w =
      // (-1,0) and u = (0,1), p = (1,3) is linked to u, while p = (1,1) is seen past it and u is
      // dropped.
      if (cross(p - pt(u), pt(w) - pt(u)) > 0) {
        prevLink_[size_t(n)] = u;
        nextLink_[size_t(u)] = n;
        return;
      }
      u = w;
    }
  }
  int u = apex_;
  // No corner of this side is left in the way. While p lies beyond the first corner of the origin
  // side, that corner becomes the apex; its prevLink_ still leads back to the start.
  while (orgHead_ >= 0) {
    const int q = orgHead_;
    if (cross(pt(q) - pt(u), p - pt(u)) >= 0) break;
    apex_ = q;
    orgHead_ = nextLink_[size_t(q)];
    u = q;
  }
  destHead_ = n;
  prevLink_[size_t(n)] = apex_;
}

// Mirror image of pushDestSide: the sides swap roles and the signs of the cross products flip.
void TriangleStripUnfolder::pushOrgSide(const Vector2d& p) {
  const int old = portals_.back().second;
  const int n = int(points_.size());
  points_.push_back(p);
  prevLink_.push_back(-1);
  nextLink_.push_back(-1);
  portals_.emplace_back(portals_.back().first, n);
  auto pt = [&](int i) { return points_[size_t(i)]; };
  if (old != apex_) {
    for (int u = old; u != apex_;) {
      const int w = prevLink_[size_t(u)];
      if (cross(p - pt(u), pt(w) - pt(u)) < 0) {
        prevLink_[size_t(n)] = u;
        nextLink_[size_t(u)] = n;
        return;
      }
      u = w;
    }
  }
  int u = apex_;
  while (destHead_ >= 0) {
    const int q = destHead_;
    if (cross(pt(q) - pt(u), p - pt(u)) <= 0) break;
    apex_ = q;
    destHead_ = nextLink_[size_t(q)];
    u = q;
  }
  orgHead_ = n;
  prevLink_[size_t(n)] = apex_;
}

void TriangleStripUnfolder::find(const MeshFacePoint& endPoint, const std::function<void(double)>& report) {
  if (!lastEdge_.isValid()) return;
  const Vector3d o = mesh_.GetVertex(mesh_.HEOrg(lastEdge_)), d = mesh_.GetVertex(mesh_.HEDest(lastEdge_));
  const Vector3d e = d - o, q = facePoint(mesh_, endPoint) - o;
  const double cr = cross(q, e).length(), dp = dot(q, e);
  const Vector2d a = points_[size_t(portals_.back().first)], b = points_[size_t(portals_.back().second)];
  const Vector2d u = a - b;
  const double uu = u.lengthSq();
  // Places the end on the far side of the last edge, opposite the start: with u = (0,2), dp = 2
  // and cr = 6 it lands at b + (3, 1).
  const Vector2d endImage = uu > 0 ? b + (dp * u + cr * Vector2d(u.y, -u.x)) / uu : b;
  pushDestSide(endImage);
  const int en = int(points_.size()) - 1;

  auto pt = [&](int i) { return points_[size_t(i)]; };
  int cur = en, prev = prevLink_[size_t(en)];
  // The push above added a portal for the end itself, so the last real crossing is at size - 2.
  // The segment from cur to prev is followed backwards and replaced when a portal holds its corner
  // prev, where the path bends.
  for (int k = int(portals_.size()) - 2; k >= 0; --k) {
    const auto [pa, pb] = portals_[size_t(k)];
    if (pa == prev || pb == prev) {
      report(pa == prev ? 0.0 : 1.0);
      cur = prev;
      prev = prevLink_[size_t(prev)];
    } else if (pa == cur) {
      report(0.0);
    } else if (pb == cur) {
      report(1.0);
    } else {
      // Signed areas of the portal ends against the segment; fa = 3 and fb = -1 place the crossing
      // at 0.75 from the destination.
      const double fa = cross(pt(cur) - pt(pa), pt(prev) - pt(pa));
      const double fb = cross(pt(cur) - pt(pb), pt(prev) - pt(pb));
      const double den = fa - fb;
      report(den == 0 ? 0.5 : std::clamp(fa / den, 0.0, 1.0));
    }
  }
}

}  // namespace wold::alg
