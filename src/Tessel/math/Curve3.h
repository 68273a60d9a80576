#pragma once

#include <cstddef>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Iterator.h"
#include "Tessel/math/Segment.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// An open or closed 3-D polyline. A closed curve of n points has n segments,
// segment i from point i to point (i + 1) mod n; an open one has n - 1.
// Indices are not checked: they must name existing points (or segments), and
// Start, End and the neighbour queries need a non-empty curve.
class TESSEL_API Curve3 {
 public:
  Curve3();
  Curve3(const std::vector<Vector3d>& vertices, bool closed);
  Curve3(const Curve3&) = default;
  Curve3(Curve3&&) noexcept = default;
  Curve3& operator=(const Curve3&) = default;
  Curve3& operator=(Curve3&&) noexcept = default;

  bool Closed() const { return closed_; }
  int VertexCount() const { return int(vertices_.size()); }
  // -1 for an empty open curve.
  int SegmentCount() const { return closed_ ? VertexCount() : VertexCount() - 1; }

  void AppendVertex(const Vector3d& v) { vertices_.push_back(v); }
  Vector3d GetVertex(int i) const { return vertices_[size_t(i)]; }
  void SetVertex(int i, const Vector3d& v) { vertices_[size_t(i)] = v; }
  // The closed flag stays.
  void SetVertices(const std::vector<Vector3d>& vertices);
  // Runs the sequence to its end. The points are emptied first, so a sequence
  // over this curve's own points yields nothing.
  void SetVertices(Iterator<Vector3d> vertices);
  // Also makes the curve open.
  void ClearVertices();
  void RemoveVertex(int i);
  void Reverse();

  Vector3d operator[](size_t i) const { return vertices_[i]; }
  Vector3d& operator[](size_t i) { return vertices_[i]; }
  Vector3d Start() const { return vertices_.front(); }
  Vector3d End() const { return vertices_.back(); }

  // Both sequences read the curve while they run: it must outlive them and
  // stay unedited until they finish.
  Iterator<Vector3d> Vertices() const;
  Iterator<Segment3d> SegmentItr() const;
  // On an open curve i must be below n - 1.
  Segment3d GetSegment(int i) const;

  // Point at t on the segment from point i to point (i + 1) mod n (wrapped on
  // an open curve too); t = 0 gives point i, t = 1 the next one, t is not
  // clamped, and a zero-length segment gives its centre.
  Vector3d PointAt(int i, double t) const;
  // The empty box for no points.
  Box3d GetBoundingBox() const;
  double ArcLength() const;
  Vector3d Tangent(int i) const;
  // Mean of the two neighbours; an open curve's end points give themselves.
  Vector3d Centroid(int i) const;
  // (predecessor, successor), -1 where an open curve has none. The first
  // point is tested first, so a one-point open curve gives (-1, 1).
  Vector2i Neighbours(int i) const;
  // Angle at point i between the directions to its neighbours: 180 straight
  // on (and at the ends of an open curve), 0 a full reversal.
  double OpeningAngleDeg(int i) const;
  // First of equally near points; -1 for an empty curve.
  int NearestVertex(const Vector3d& p) const;
  // Smallest squared distance to a segment (the first of equal ones). segment
  // receives its index and t the unclamped signed offset of the foot of the
  // perpendicular from the segment's centre along its direction. Without
  // segments: DBL_MAX, with -1 and DBL_MAX in the outputs.
  double DistanceSquared(const Vector3d& p, int& segment, double& t) const;
  double DistanceSquared(const Vector3d& p) const;

  // An open copy in which points whose opening angle exceeds straightDeg are
  // dropped (point 0 never is) and every point at or below sharpDeg gets a
  // companion on each adjacent segment, at the given fraction of that segment
  // from the sharp point. Neighbours wrap around even on an open curve.
  Curve3 ResampleSharpTurns(double sharpDeg, double straightDeg, double fraction) const;

 private:
  int successor(int i) const { return i + 1 == VertexCount() ? 0 : i + 1; }
  int predecessor(int i) const { return i == 0 ? VertexCount() - 1 : i - 1; }

  std::vector<Vector3d> vertices_;
  bool closed_ = false;
};

}  // namespace wold
