/*
 * Stores a polyline as a vertex vector and a closed flag, and answers questions about its vertices
 * and segments. The flag decides whether the ends are joined, so the neighbour-based methods treat
 * the first and last vertex of an open curve separately. Distance queries walk the segments from
 * GetSegment, and resampling is driven by OpeningAngleDeg. Vertex indices are not checked, so
 * callers must pass valid ones.
 */
#include "Tessel/math/Curve3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Tessel/math/CurveUtils.h"

namespace wold {

Curve3::Curve3() { vertices_.reserve(50); }

Curve3::Curve3(const std::vector<Vector3d>& vertices, bool closed) : vertices_(vertices), closed_(closed) {}

void Curve3::SetVertices(const std::vector<Vector3d>& vertices) {
  if (&vertices != &vertices_) vertices_ = vertices;
}

void Curve3::SetVertices(Iterator<Vector3d> vertices) {
  vertices_.clear();
  for (const Vector3d& v : vertices) vertices_.push_back(v);
}

void Curve3::ClearVertices() {
  vertices_.clear();
  // SetVertices leaves the flag alone, but clearing also makes the curve open.
  closed_ = false;
}

void Curve3::RemoveVertex(int i) { vertices_.erase(vertices_.begin() + i); }

void Curve3::Reverse() { std::reverse(vertices_.begin(), vertices_.end()); }

Iterator<Vector3d> Curve3::Vertices() const {
  // The vertices are read while the caller iterates, so the curve must outlive the loop and stay
  // unchanged during it.
  for (const Vector3d& v : vertices_) co_yield v;
}

Iterator<Segment3d> Curve3::SegmentItr() const {
  const int count = SegmentCount();
  for (int i = 0; i < count; ++i) co_yield GetSegment(i);
}

Segment3d Curve3::GetSegment(int i) const {
  const int next = closed_ ? successor(i) : i + 1;
  return Segment3d(vertices_[size_t(i)], vertices_[size_t(next)]);
}

Vector3d Curve3::PointAt(int i, double t) const {
  const Segment3d seg(vertices_[size_t(i)], vertices_[size_t(successor(i))]);
  // Maps t from [0, 1] to an offset about the centre: 0 gives -extent, 0.5 gives 0 and 1 gives
  // +extent.
  return seg.center + ((2 * t - 1) * seg.extent) * seg.direction;
}

Box3d Curve3::GetBoundingBox() const {
  Box3d box;
  for (const Vector3d& v : vertices_) box.include(v);
  return box;
}

double Curve3::ArcLength() const { return CurveUtils::ArcLength(vertices_, closed_); }

Vector3d Curve3::Tangent(int i) const { return CurveUtils::GetTangent(vertices_, i, closed_); }

Vector3d Curve3::Centroid(int i) const {
  if (!closed_ && (i == 0 || i == VertexCount() - 1)) return vertices_[size_t(i)];
  // The midpoint of the two neighbours; the vertex itself has no part in it.
  return (vertices_[size_t(predecessor(i))] + vertices_[size_t(successor(i))]) * 0.5;
}

Vector2i Curve3::Neighbours(int i) const {
  if (closed_) return {predecessor(i), successor(i)};
  if (i == 0) return {-1, 1};
  if (i == VertexCount() - 1) return {VertexCount() - 2, -1};
  return {i - 1, i + 1};
}

double Curve3::OpeningAngleDeg(int i) const {
  // 180 stands for a straight run, so open ends count as having no turn; a hairpin comes close to
  // 0.
  if (!closed_ && (i == 0 || i == VertexCount() - 1)) return 180.0;
  const Vector3d& p = vertices_[size_t(i)];
  const Vector3d toPrev = (vertices_[size_t(predecessor(i))] - p).normalized();
  const Vector3d toNext = (vertices_[size_t(successor(i))] - p).normalized();
  return angle(toPrev, toNext) * 180.0 / 3.141592653589793;
}

int Curve3::NearestVertex(const Vector3d& p) const {
  int best = -1;
  double bestDist = DBL_MAX;
  for (int i = 0; i < VertexCount(); ++i) {
    const double d = distance(vertices_[size_t(i)], p);
    // The first vertex is taken whatever its distance, so -1 is returned just for an empty curve.
    // Ties keep the lower index.
    if (best < 0 || d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}

double Curve3::DistanceSquared(const Vector3d& p, int& segment, double& t) const {
  double best = DBL_MAX;
  segment = -1;
  t = DBL_MAX;
  const int count = SegmentCount();
  for (int i = 0; i < count; ++i) {
    const Segment3d seg = GetSegment(i);
    // A signed length along the segment from its centre, not PointAt's 0 to 1 parameter, and not
    // clamped when p projects beyond an end.
    const double s = dot(seg.direction, p - seg.center);
    const double d = distanceSq(p, seg.NearestPoint(p));
    // The strict test keeps the earlier segment when p is equally near to two, as at a shared
    // vertex.
    if (d < best) {
      best = d;
      segment = i;
      t = s;
    }
  }
  return best;
}

double Curve3::DistanceSquared(const Vector3d& p) const {
  int segment;
  double t;
  return DistanceSquared(p, segment, t);
}

Curve3 Curve3::ResampleSharpTurns(double sharpDeg, double straightDeg, double fraction) const {
  Curve3 result;
  for (int i = 0; i < VertexCount(); ++i) {
    const double e = std::abs(OpeningAngleDeg(i));
    const Vector3d& p = vertices_[size_t(i)];
    // Larger angles are straighter. With sharpDeg 90 and straightDeg 170, an angle of 175 is
    // dropped unless it is vertex 0, 120 is kept alone, and 60 gets a point on either side.
    if (e > straightDeg && i != 0) continue;
    if (e > sharpDeg) {
      result.AppendVertex(p);
      continue;
    }
    // Both extra points lie the same share of the way from p to its neighbour: fraction 0.25 gives
    // weight 0.75 here and 0.25 below.
    result.AppendVertex(lerp(vertices_[size_t(predecessor(i))], p, 1.0 - fraction));
    result.AppendVertex(p);
    result.AppendVertex(lerp(p, vertices_[size_t(successor(i))], fraction));
  }
  return result;
}

}  // namespace wold
