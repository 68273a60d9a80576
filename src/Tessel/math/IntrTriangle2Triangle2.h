#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/IntersectionType.h"
#include "Tessel/math/Triangle2.h"

namespace wold {

// Overlap of two solid triangles. Find clips triangle 1 by the edges of
// triangle 0, which must be counter-clockwise; points on a clipping line count
// as outside, so triangles that only share an edge or a corner give no
// overlap, while Test reports them as intersecting.
class TESSEL_API IntrTriangle2Triangle2 {
 public:
  IntrTriangle2Triangle2() = default;
  IntrTriangle2Triangle2(Triangle2d triangle0, Triangle2d triangle1);

  void setTriangle0(const Triangle2d& triangle);
  void setTriangle1(const Triangle2d& triangle);

  // Overlap as a convex polygon of up to six points (the first Quantity of
  // Points), a segment or a point.
  bool Find();
  // Separating-line test of counter-clockwise triangles; changes no state.
  bool Test() const;
  bool IsSimpleIntersection() const;

  // +1 when every corner lies on the positive side of the line through P
  // with normal D, -1 when all lie on the negative side, 0 otherwise
  // (straddling, touching, or NaN).
  static int WhichSide(const Triangle2d& triangle, const Vector2d& P, const Vector2d& D);
  // Keeps the part of the counter-clockwise convex polygon V[0..count) where
  // dot(N, x) - c > 0; the new points go to the front of V.
  static void ClipConvexPolygonAgainstLine(const Vector2d& N, double c, int& count, std::vector<Vector2d>& V);

 private:
  Triangle2d triangle0_;
  Triangle2d triangle1_;

 public:
  int Quantity = 0;
  IntersectionResult Status = IntersectionResult::NotComputed;
  IntersectionType Type = IntersectionType::Empty;
  std::vector<Vector2d> Points;
};

}  // namespace wold
