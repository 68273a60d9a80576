/*
 * Tests a ray against a solid triangle by comparing barycentric products, still scaled by
 * |direction . n|, with that scale, and divides only once a hit is certain. One kernel,
 * rayTriangle, serves the query object, the stateless Intersects overloads and, through a query
 * object, raycastTriangle, which turns a hit into mesh hit data. In the object, Find stores its
 * answer in Status and the setters reset it, so the result fields describe the current inputs only
 * after a Find that returned true.
 */
#include "Tessel/math/IntrRay3Triangle3.h"

#include <cfloat>

namespace wold {

namespace {

constexpr double kParallelTolerance = 1e-8;

// t and the barycentric weights of the hit.
bool rayTriangle(const Ray3d& ray, const Vector3d& v0, const Vector3d& v1, const Vector3d& v2, double& t,
                 Vector3d& weights) {
  const Vector3d diff = ray.origin - v0, e1 = v1 - v0, e2 = v2 - v0, n = cross(e1, e2);
  double dn = dot(ray.direction, n);
  double s;
  if (dn > kParallelTolerance) {
    s = 1;
  } else if (dn < -kParallelTolerance) {
    s = -1;
    dn = -dn;
  } else {
    return false;
  }
  // s makes dn positive for either facing, and b1, b2 and q are then two weights and t, each times
  // dn. Corners (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,0.25,1) along (0,0,-1) give s = -1,
  // dn = 1, b1 = b2 = 0.25 and q = 1, hence t = 1 and weights (0.5, 0.25, 0.25).
  const double b1 = s * dot(ray.direction, cross(diff, e2));
  if (b1 < 0) return false;
  const double b2 = s * dot(ray.direction, cross(e1, diff));
  if (b2 < 0) return false;
  if (b1 + b2 > dn) return false;
  const double q = -s * dot(diff, n);
  if (q < 0) return false;
  const double inv = 1 / dn;
  t = q * inv;
  weights = {1 - b1 * inv - b2 * inv, b1 * inv, b2 * inv};
  return true;
}

}  // namespace

IntrRay3Triangle3::IntrRay3Triangle3(const Ray3d& ray, const Triangle3d& triangle)
    : ray_(ray), triangle_(triangle) {}

void IntrRay3Triangle3::SetRay(const Ray3d& ray) {
  ray_ = ray;
  Status = IntersectionResult::NotComputed;
}

void IntrRay3Triangle3::SetTriangle(const Triangle3d& triangle) {
  triangle_ = triangle;
  Status = IntersectionResult::NotComputed;
}

bool IntrRay3Triangle3::Find() {
  if (Status != IntersectionResult::NotComputed) return Status != IntersectionResult::NoIntersection;
  double t;
  Vector3d weights;
  if (!rayTriangle(ray_, triangle_[0], triangle_[1], triangle_[2], t, weights)) {
    // A miss changes Status alone, so Type and Quantity may still describe an earlier hit;
    // IsSimpleIntersection therefore checks Status too.
    Status = IntersectionResult::NoIntersection;
    return false;
  }
  RayParameter = t;
  TriangleBaryCoords = weights;
  Type = IntersectionType::Point;
  Quantity = 1;
  Status = IntersectionResult::Intersects;
  return true;
}

bool IntrRay3Triangle3::IsSimpleIntersection() const {
  return Status == IntersectionResult::Intersects && Type == IntersectionType::Point;
}

Vector3d IntrRay3Triangle3::GetHitPoint() const {
  return Status == IntersectionResult::Intersects ? ray_.pointAt(RayParameter) : Vector3d();
}

bool IntrRay3Triangle3::HitBackFace() const { return dot(ray_.direction, triangle_.normal()) >= 0; }

bool IntrRay3Triangle3::Intersects(const Ray3d& ray, const Vector3d& v0, const Vector3d& v1, const Vector3d& v2,
                                   double& t) {
  // rayTriangle writes t only on a hit, so this value survives a miss.
  t = DBL_MAX;
  Vector3d weights;
  return rayTriangle(ray, v0, v1, v2, t, weights);
}

bool IntrRay3Triangle3::Intersects(const Ray3d& ray, const Triangle3d& triangle, double& t) {
  return Intersects(ray, triangle[0], triangle[1], triangle[2], t);
}

bool raycastTriangle(const Ray3d& ray, const Triangle3d& triangle, Id<FaceTag> face,
                     const Index<Id<VertTag>, 3>& verts, const Vector3d& unitNormal, RaycastHitInfo3d& hit) {
  IntrRay3Triangle3 query(ray, triangle);
  if (!query.Find()) return false;
  const Vector3d& w = query.TriangleBaryCoords;
  hit.face = face;
  hit.hitPoint = triangle.pointAt(w.x, w.y, w.z);
  hit.barycentric = w;
  hit.normal = unitNormal;
  hit.triangle = triangle;
  hit.verts = verts;
  // This equals the ray parameter only for a unit direction: with a direction of length 2, a point
  // 1 away has t = 0.5.
  hit.distance = distance(hit.hitPoint, ray.origin);
  // The negated comparison also counts a NaN product as a back face.
  hit.backFace = !(dot(ray.direction, unitNormal) < 0);
  return true;
}

}  // namespace wold
