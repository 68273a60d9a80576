#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/math/Segment.h"
#include "Tessel/math/Triangle3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// Squared distance from p to the triangle (a, b, c), never below 0, with the
// nearest point a + s (b - a) + t (c - a) and its weights (1 - s - t, s, t).
// A triangle whose corners are collinear is measured over its three edges
// (first of a-b, b-c, c-a on ties), so the result stays a number.
TESSEL_API double trianglePointSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c,
                                               const Vector3d& p, Vector3d& closest, Vector3d& weights);

// Distances between linear components. Each object keeps copies of its
// inputs; the first GetSquared computes the outputs and caches the squared
// distance (-1 until then), later calls return it without work. Directions
// must be unit; weights are those of the triangle corners V0, V1, V2.

// Line O + s0 D against a segment.
class TESSEL_API LineSegment3Distance {
 public:
  LineSegment3Distance(const Vector3d& lineOrigin, const Vector3d& lineDirection, const Segment3d& segment);

  double GetSquared();

  Vector3d ClosestPointOnLine{};
  Vector3d ClosestPointOnSegment{};
  double LineParameter = 0;
  double SegmentParameter = 0;

 private:
  Vector3d origin_, direction_;
  Segment3d segment_;
  double squared_ = -1;
};

// Line against a solid triangle.
class TESSEL_API LineTriangle3Distance {
 public:
  LineTriangle3Distance(const Vector3d& lineOrigin, const Vector3d& lineDirection, const Triangle3d& triangle);

  double GetSquared();

  Vector3d ClosestPointOnLine{};
  Vector3d ClosestPointOnTriangle{};
  Vector3d TriangleBaryCoords{};
  double LineParameter = 0;

 private:
  Vector3d origin_, direction_;
  Triangle3d triangle_;
  double squared_ = -1;
};

// Segment against a solid triangle.
class TESSEL_API SegmentTriangle3Distance {
 public:
  SegmentTriangle3Distance(const Segment3d& segment, const Triangle3d& triangle);

  double GetSquared();

  Vector3d ClosestPointOnSegment{};
  Vector3d ClosestPointOnTriangle{};
  Vector3d TriangleBaryCoords{};
  double SegmentParameter = 0;

 private:
  Segment3d segment_;
  Triangle3d triangle_;
  double squared_ = -1;
};

// Two solid triangles, measured edge against face both ways. A pair within
// 1e-8 (squared) counts as touching: exactly 0, and the search stops there.
class TESSEL_API TriangleTriangle3Distance {
 public:
  TriangleTriangle3Distance(const Triangle3d& triangle0, const Triangle3d& triangle1);

  double GetSquared();

  Vector3d ClosestPoint0{};
  Vector3d BaryCoords0{};
  Vector3d ClosestPoint1{};
  Vector3d BaryCoords1{};

 private:
  Triangle3d triangle0_, triangle1_;
  double squared_ = -1;
};

}  // namespace wold
