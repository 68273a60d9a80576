#pragma once

#include <cfloat>

#include "Tessel/TesselApi.h"
#include "Tessel/math/IntersectionType.h"
#include "Tessel/math/Ray3.h"
#include "Tessel/math/RaycastHitInfo3.h"
#include "Tessel/math/Triangle3.h"

namespace wold {

// A ray (direction not normalised) against a solid triangle. Edges and
// corners are hit; a ray within 1e-8 of parallel to the plane (by
// |direction . (e1 x e2)|, an absolute bound) misses, also when it lies in it.
class TESSEL_API IntrRay3Triangle3 {
 public:
  IntrRay3Triangle3(const Ray3d& ray, const Triangle3d& triangle);

  Ray3d GetRay() const { return ray_; }
  Triangle3d GetTriangle() const { return triangle_; }
  // Reset the cached answer; the result fields keep their values.
  void SetRay(const Ray3d& ray);
  void SetTriangle(const Triangle3d& triangle);

  bool Find();
  bool IsSimpleIntersection() const;
  // origin + t direction after a hit, else (0, 0, 0).
  Vector3d GetHitPoint() const;
  // The ray parameter of the last hit, whatever the status; DBL_MAX before
  // the first hit.
  double HitDistance() const { return RayParameter; }
  // direction . unit normal >= 0, from the stored inputs with or without a
  // hit; a degenerate triangle counts as a back face.
  bool HitBackFace() const;

  // The same test without state; t is DBL_MAX unless there is a hit.
  static bool Intersects(const Ray3d& ray, const Vector3d& v0, const Vector3d& v1, const Vector3d& v2, double& t);
  static bool Intersects(const Ray3d& ray, const Triangle3d& triangle, double& t);

 private:
  Ray3d ray_;
  Triangle3d triangle_;

 public:
  int Quantity = 0;
  IntersectionResult Status = IntersectionResult::NotComputed;
  IntersectionType Type = IntersectionType::Empty;
  double RayParameter = DBL_MAX;
  // Weights of V0, V1, V2 at the hit; they sum to 1.
  Vector3d TriangleBaryCoords{};
};

// The ray against one mesh triangle: on a hit fills every field of hit but
// the shared handle (hit point and distance from the barycentric weights,
// the back-face flag from unitNormal) and returns true; a miss returns false
// and leaves hit untouched.
TESSEL_API bool raycastTriangle(const Ray3d& ray, const Triangle3d& triangle, Id<FaceTag> face,
                                const Index<Id<VertTag>, 3>& verts, const Vector3d& unitNormal,
                                RaycastHitInfo3d& hit);

}  // namespace wold
