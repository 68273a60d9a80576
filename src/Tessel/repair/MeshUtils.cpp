#include "Tessel/repair/MeshUtils.h"

#include <algorithm>

namespace wold {

namespace {

// Nearest point of the segment from p0 to p1 at parameter u in [0, 1].
double segmentPointSquaredDistance(const Vector3d& p0, const Vector3d& p1, const Vector3d& p, double& u) {
  const Vector3d e = p1 - p0;
  const double len = dot(e, e);
  u = len > 0 ? std::clamp(dot(p - p0, e) / len, 0.0, 1.0) : 0.0;
  return distanceSq(p0 + u * e, p);
}

// Collinear corners: the region method would divide by a zero determinant.
double degenerateTriangleSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& p,
                                         Vector3d& closest, Vector3d& weights) {
  double u;
  double best = segmentPointSquaredDistance(a, b, p, u);
  closest = lerp(a, b, u);
  weights = {1 - u, u, 0};
  if (const double d = segmentPointSquaredDistance(b, c, p, u); d < best) {
    best = d;
    closest = lerp(b, c, u);
    weights = {0, 1 - u, u};
  }
  if (const double d = segmentPointSquaredDistance(c, a, p, u); d < best) {
    best = d;
    closest = lerp(c, a, u);
    weights = {u, 0, 1 - u};
  }
  return best;
}

}  // namespace

// Minimises the squared distance over the triangle's parameters (s, t) region
// by region: the interior, the three edges and the three corners.
double MeshUtils::TrianglePointSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c,
                                               const Vector3d& p, Vector3d& closest, Vector3d& weights) {
  const Vector3d e0 = b - a, e1 = c - a, d = a - p;
  const double a00 = dot(e0, e0), a01 = dot(e0, e1), a11 = dot(e1, e1);
  const double b0 = dot(e0, d), b1 = dot(e1, d), c0 = dot(d, d);
  const double det = std::abs(a00 * a11 - a01 * a01);
  if (!(det > 0)) return degenerateTriangleSquaredDistance(a, b, c, p, closest, weights);

  double s = a01 * b1 - a11 * b0;
  double t = a01 * b0 - a00 * b1;
  const double denom = a00 - 2 * a01 + a11;
  auto q = [&] { return s * (a00 * s + a01 * t + 2 * b0) + t * (a01 * s + a11 * t + 2 * b1) + c0; };
  // Along the edge from a where `other` is 0: x in [0, 1] minimises
  // axx x^2 + 2 bx x + c0 (x = s, axx = a00, bx = b0 on the edge to b;
  // x = t, axx = a11, bx = b1 on the edge to c).
  auto alongEdge = [&](double& x, double& other, double axx, double bx) {
    other = 0;
    if (bx >= 0) {
      x = 0;
      return c0;
    }
    if (axx <= -bx) {
      x = 1;
      return axx + 2 * bx + c0;
    }
    x = -bx / axx;
    return bx * x + c0;
  };
  // Beyond the edge s + t = 1 with y < 0 (y = t when x = s and the other
  // way round): the edge x + y = 1 near corner x = 1, or the edge x = 0.
  auto beyondOppositeEdge = [&](double& x, double& y, double axx, double bx, double ayy, double by) {
    const double u0 = a01 + bx, u1 = ayy + by;
    if (u1 > u0) {
      const double n = u1 - u0;
      if (n >= denom) {
        x = 1;
        y = 0;
        return axx + 2 * bx + c0;
      }
      x = n / denom;
      y = 1 - x;
      return q();
    }
    x = 0;
    if (u1 <= 0) {
      y = 1;
      return ayy + 2 * by + c0;
    }
    return alongEdge(y, x, ayy, by);
  };

  double value;
  if (s + t <= det) {
    if (s < 0 && !(t < 0 && b0 < 0)) {
      value = alongEdge(t, s, a11, b1);
    } else if (s < 0 || t < 0) {
      value = alongEdge(s, t, a00, b0);
    } else {
      const double inv = 1 / det;
      s *= inv;
      t *= inv;
      value = q();
    }
  } else if (s < 0) {
    value = beyondOppositeEdge(s, t, a00, b0, a11, b1);
  } else if (t < 0) {
    value = beyondOppositeEdge(t, s, a11, b1, a00, b0);
  } else {
    const double n = a11 + b1 - a01 - b0;
    if (n <= 0) {
      s = 0;
      t = 1;
      value = a11 + 2 * b1 + c0;
    } else if (n >= denom) {
      s = 1;
      t = 0;
      value = a00 + 2 * b0 + c0;
    } else {
      s = n / denom;
      t = 1 - s;
      value = q();
    }
  }

  closest = a + s * e0 + t * e1;
  weights = {1 - s - t, s, t};
  return value < 0 ? 0 : value;
}

}  // namespace wold
