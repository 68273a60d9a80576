#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/IntersectionType.h"
#include "Tessel/math/Plane3.h"
#include "Tessel/math/Triangle3.h"

namespace wold {

// Two solid triangles in space. Test is the separating-axis test; Find
// computes the intersection set: a point or a segment (in Points) where the
// triangles cross or touch, a convex polygon (in Polygon) where they are
// coplanar and their interiors overlap. Signs against a plane use an absolute
// tolerance of 1e-8. A pair of degenerate (zero-area) triangles gives no
// intersection.
class TESSEL_API IntrTriangle3Triangle3 {
 public:
  IntrTriangle3Triangle3() = default;
  IntrTriangle3Triangle3(const Triangle3d& triangle0, const Triangle3d& triangle1);

  Triangle3d GetTriangle0() const { return triangle0_; }
  Triangle3d GetTriangle1() const { return triangle1_; }

  // Caches the answer in Status.
  bool Find();
  // Changes no state.
  bool Test() const;

  // True when no separating axis is found; touching triangles intersect.
  static bool Intersects(const Triangle3d& a, const Triangle3d& b);
  static void ProjectOntoAxis(const Triangle3d& triangle, const Vector3d& axis, double& min, double& max);
  // Signed distances of the corners from the plane, their signs with
  // tolerance 1e-8 (a distance within it is stored as 0) and the counts.
  static void TrianglePlaneRelations(const Triangle3d& triangle, const Plane3d& plane, Vector3d& distance,
                                     Vector3i& sign, int& positive, int& negative, int& zero);

 private:
  // The intersection of triangle q with triangle p, computed in p's plane.
  bool findInPlaneOf(const Triangle3d& p, const Triangle3d& q);
  bool containsPoint(const Triangle3d& triangle, const Plane3d& plane, const Vector3d& point);
  bool intersectsSegment(const Plane3d& plane, const Triangle3d& triangle, const Vector3d& end0,
                         const Vector3d& end1);
  bool getCoplanarIntersection(const Plane3d& plane, const Triangle3d& tri0, const Triangle3d& tri1);
  bool findCoplanarContact(const Plane3d& plane, const Triangle3d& p, const Triangle3d& q);

  Triangle3d triangle0_;
  Triangle3d triangle1_;

 public:
  int Quantity = 0;
  IntersectionResult Status = IntersectionResult::NotComputed;
  IntersectionType Type = IntersectionType::Empty;
  // The first Quantity entries after a point or segment result.
  std::vector<Vector3d> Points = std::vector<Vector3d>(3);
  // Exactly Quantity vertices after a polygon result.
  std::vector<Vector3d> Polygon;
};

}  // namespace wold
