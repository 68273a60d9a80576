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
  auto q = [&](double ss, double tt) {
    return ss * (a00 * ss + a01 * tt + 2 * b0) + tt * (a01 * ss + a11 * tt + 2 * b1) + c0;
  };
  // Along the edge t = 0 (s in [0, 1]) and the edge s = 0 (t in [0, 1]).
  auto onEdgeT0 = [&](double& value) {
    t = 0;
    if (b0 >= 0) {
      s = 0;
      value = c0;
    } else if (a00 <= -b0) {
      s = 1;
      value = a00 + 2 * b0 + c0;
    } else {
      s = -b0 / a00;
      value = b0 * s + c0;
    }
  };
  auto onEdgeS0 = [&](double& value) {
    s = 0;
    if (b1 >= 0) {
      t = 0;
      value = c0;
    } else if (a11 <= -b1) {
      t = 1;
      value = a11 + 2 * b1 + c0;
    } else {
      t = -b1 / a11;
      value = b1 * t + c0;
    }
  };

  double value;
  if (s + t <= det) {
    if (s < 0 && t < 0 && b0 < 0) {
      t = 0;
      if (a00 <= -b0) {
        s = 1;
        value = a00 + 2 * b0 + c0;
      } else {
        s = -b0 / a00;
        value = b0 * s + c0;
      }
    } else if (s < 0) {
      onEdgeS0(value);
    } else if (t < 0) {
      onEdgeT0(value);
    } else {
      const double inv = 1 / det;
      s *= inv;
      t *= inv;
      value = q(s, t);
    }
  } else if (s < 0) {
    const double u0 = a01 + b0, u1 = a11 + b1;
    if (u1 > u0) {
      const double n = u1 - u0;
      if (n >= denom) {
        s = 1;
        t = 0;
        value = a00 + 2 * b0 + c0;
      } else {
        s = n / denom;
        t = 1 - s;
        value = q(s, t);
      }
    } else {
      s = 0;
      if (u1 <= 0) {
        t = 1;
        value = a11 + 2 * b1 + c0;
      } else {
        onEdgeS0(value);
      }
    }
  } else if (t < 0) {
    const double u0 = a01 + b1, u1 = a00 + b0;
    if (u1 > u0) {
      const double n = u1 - u0;
      if (n >= denom) {
        t = 1;
        s = 0;
        value = a11 + 2 * b1 + c0;
      } else {
        t = n / denom;
        s = 1 - t;
        value = q(s, t);
      }
    } else {
      t = 0;
      if (u1 <= 0) {
        s = 1;
        value = a00 + 2 * b0 + c0;
      } else {
        onEdgeT0(value);
      }
    }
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
      value = q(s, t);
    }
  }

  closest = a + s * e0 + t * e1;
  weights = {1 - s - t, s, t};
  return value < 0 ? 0 : value;
}

}  // namespace wold
