/*
 * Measures and smooths polylines held as point lists, value sequences or Curve3 objects. The calls
 * are independent and keep no state between them. The list versions apply the closed flag by
 * choosing neighbours or adding a final step, while the curve versions leave that to Curve3
 * itself. Only the smoothing functions change their input.
 */
#include "Tessel/math/CurveUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Tessel/math/Curve3.h"
#include "Tessel/math/Segment.h"

namespace wold {

Vector3d CurveUtils::GetTangent(const std::vector<Vector3d>& points, int i, bool closed) {
  const int n = int(points.size());
  if (n < 2) return {};
  int prev, next;
  // In a closed list of two points both neighbours are the same point, so the difference is zero:
  // for n = 2 and i = 0, prev and next are both 1.
  if (closed) {
    prev = i == 0 ? n - 1 : i - 1;
    next = (i + 1) % n;
  } else {
    prev = i == 0 ? 0 : i - 1;
    next = i == n - 1 ? n - 1 : i + 1;
  }
  return (points[size_t(next)] - points[size_t(prev)]).normalized();
}

double CurveUtils::ArcLength(const std::vector<Vector3d>& points, bool closed) {
  if (points.size() < 2) return 0;
  double sum = 0;
  for (size_t i = 1; i < points.size(); ++i) sum += distance(points[i - 1], points[i]);
  if (closed) sum += distance(points.back(), points.front());
  return sum;
}

double CurveUtils::ArcLength(Iterator<Vector3d> points) {
  double sum = 0;
  bool first = true;
  Vector3d prev;
  for (const Vector3d& p : points) {
    if (!first) sum += distance(prev, p);
    prev = p;
    first = false;
  }
  return sum;
}

int CurveUtils::FindNearestIndex(const Curve3& curve, Vector3d point) {
  int best = -1;
  double bestDistSq = DBL_MAX;
  for (int i = 0; i < curve.VertexCount(); ++i) {
    const double d = distanceSq(curve[size_t(i)], point);
    // The test on best accepts the first point whatever its distance, so a non-empty curve gets an
    // index. The strict comparison then keeps the earliest of equal points.
    if (best < 0 || d < bestDistSq) {
      best = i;
      bestDistSq = d;
    }
  }
  return best;
}

bool CurveUtils::FindClosestRayIntersection(const Curve3& curve, double radius, const Ray3d& ray,
                                            double& distance) {
  distance = DBL_MAX;
  bool hit = false;
  const Vector3d unitDir = ray.direction.normalized();
  const int count = curve.SegmentCount();
  for (int i = 0; i < count; ++i) {
    const Segment3d seg = curve.GetSegment(i);
    const double r = seg.extent + radius;
    const Vector3d w = ray.origin - seg.center;
    const double c = w.lengthSq() - r * r;
    const double b = dot(w, ray.direction);
    if ((c > 0 && b > 0) || float(b * b - c) < 0 || !(radius * radius > 0)) continue;
    // The test above takes the direction as given; the distance is measured
    // along the unit direction so that it is a length.
    const double bu = dot(w, unitDir);
    // With the origin 5 before the centre and r = 2, bu = -5 and c = 21, so t = 5 - 2 = 3. From
    // inside the sphere c is negative, the root exceeds |bu| and the outer max gives 0.
    const double t = std::max(0.0, -bu - std::sqrt(std::max(0.0, bu * bu - c)));
    if (t < distance) {
      distance = t;
      hit = true;
    }
  }
  return hit;
}

void CurveUtils::InPlaceSmooth(std::vector<Vector3d>& points, int start, int end, double alpha, int iterations,
                               bool closed) {
  const int n = int(points.size());
  if (n == 0) return;
  const auto smoothAt = [&](int j, int prev, int next) {
    Vector3d& p = points[size_t(j)];
    // With alpha 0.5 the open values 0, 4, 0, 4 become 0, 2, 1.5, 4 in one pass: the third value
    // already uses the new 2.
    p = (points[size_t(prev)] + points[size_t(next)]) * 0.5 * alpha + (1 - alpha) * p;
  };
  // Only inner points of an open list move, so its range is cut to them.
  const long long first = closed ? start : std::max(start, 1);
  // The overload for the whole list passes end = n, which gives last = n - 1 when closed and n - 2
  // when open.
  const long long last = closed ? (long long)end - 1 : std::min(end, n - 2);
  for (int pass = 0; pass < iterations; ++pass) {
    for (long long j = first; j <= last; ++j) {
      // The second modulo brings negative indices into range, so a closed range may begin before
      // 0: for n = 5, j = -1 gives 4.
      const int k = closed ? int(((j % n) + n) % n) : int(j);
      smoothAt(k, k == 0 ? n - 1 : k - 1, (k + 1) % n);
    }
  }
}

void CurveUtils::InPlaceSmooth(std::vector<Vector3d>& points, double alpha, int iterations, bool closed) {
  InPlaceSmooth(points, 0, int(points.size()), alpha, iterations, closed);
}

}  // namespace wold
