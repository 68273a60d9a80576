#pragma once

#include <cmath>
#include <utility>

#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

// The double-precision collision rule of the self-intersection search, for
// triangles given by corner ids and positions, so that triangles not yet in
// a mesh can be tested by the same rule.
namespace wold::alg::detail {

// (a - d) . ((b - d) x (c - d)) in plain doubles; 0 when it is within its
// rounding error, so coplanar faces (flat fills, walls) stay apart as the
// search promises instead of colliding by the sign of noise.
inline double orientD(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  const Vector3d u = a - d, v = b - d, w = c - d;
  const double det = dot(u, cross(v, w));
  const double permanent = std::abs(u.x) * (std::abs(v.y * w.z) + std::abs(v.z * w.y)) +
                           std::abs(u.y) * (std::abs(v.z * w.x) + std::abs(v.x * w.z)) +
                           std::abs(u.z) * (std::abs(v.x * w.y) + std::abs(v.y * w.x));
  return std::abs(det) <= 8e-16 * permanent ? 0.0 : det;
}

inline bool segmentCrossesTriangle(const Vector3d& s, const Vector3d& t, const Vector3d& p, const Vector3d& q,
                                   const Vector3d& r) {
  if (orientD(p, q, r, s) * orientD(p, q, r, t) >= 0) return false;
  const double B = orientD(s, q, r, t), A = orientD(s, p, q, t);
  if (B * A <= 0) return false;
  const double C = orientD(s, r, p, t);
  return C * B > 0 && C * A > 0;
}

inline bool oneSide(double dp, double dq, double dr) { return dq * dp >= 0 && dr * dp >= 0 && dr * dq >= 0; }

// The separating-plane check over the six edges of both triangles.
inline bool separatedByEdgePlane(const Vector3d (&a)[3], const Vector3d (&b)[3]) {
  const Vector3d dir = (a[0] + a[1] + a[2]) - (b[0] + b[1] + b[2]);
  auto separates = [&](const Vector3d (&s)[3], const Vector3d (&o)[3], int k) {
    const Vector3d& O = s[k];
    const Vector3d& P = s[(k + 1) % 3];
    const Vector3d& Q = s[(k + 2) % 3];
    const Vector3d e = (P - O).normalized();
    const Vector3d n = (dir - dot(dir, e) * e).normalized();
    const double v = dot(Q - O, n);
    return dot(o[0] - O, n) * v < 0 && dot(o[1] - O, n) * v < 0 && dot(o[2] - O, n) * v < 0;
  };
  for (int k = 0; k < 3; ++k)
    if (separates(a, b, k)) return true;
  for (int k = 0; k < 3; ++k)
    if (separates(b, a, k)) return true;
  return false;
}

inline bool trianglesIntersect(const Vector3d (&t1)[3], const Vector3d (&t2)[3]) {
  Vector3d p1 = t1[0], q1 = t1[1], r1 = t1[2], p2 = t2[0], q2 = t2[1], r2 = t2[2];
  const double dp2 = orientD(p1, q1, r1, p2), dq2 = orientD(p1, q1, r1, q2), dr2 = orientD(p1, q1, r1, r2);
  if (oneSide(dp2, dq2, dr2)) return false;
  const double dp1 = orientD(p2, q2, r2, p1), dq1 = orientD(p2, q2, r2, q1), dr1 = orientD(p2, q2, r2, r1);
  if (oneSide(dp1, dq1, dr1)) return false;
  if (dq2 * dp2 >= 0)
    std::swap(p2, r2);
  else if (dr2 * dp2 >= 0)
    std::swap(p2, q2);
  if (dq1 * dp1 >= 0)
    std::swap(p1, r1);
  else if (dr1 * dp1 >= 0)
    std::swap(p1, q1);
  const double Z = orientD(p1, q1, p2, r2), M = orientD(p1, q1, p2, q2), O = orientD(p1, r1, p2, q2),
               K = orientD(p1, r1, p2, r2);
  const bool meet = Z * M < 0 || O * M < 0 || (Z == 0 && O == 0) || K * O < 0 || K * Z < 0 || (M == 0 && K == 0);
  return meet && !separatedByEdgePlane(t1, t2);
}

// Triangles that share a corner collide only when an opposite edge passes
// through the other triangle; the caller rules out neighbours across an edge.
inline bool cornersCollide(const VertId (&c)[3], const Vector3d (&pc)[3], const VertId (&d)[3],
                           const Vector3d (&pd)[3]) {
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      if (c[j] == d[k])
        return segmentCrossesTriangle(pd[(k + 1) % 3], pd[(k + 2) % 3], pc[0], pc[1], pc[2]) ||
               segmentCrossesTriangle(pc[(j + 1) % 3], pc[(j + 2) % 3], pd[0], pd[1], pd[2]);
  return trianglesIntersect(pc, pd);
}

// The same for triangles that may share two corners, which never collide.
inline bool trianglesCollide(const Index<VertId, 3>& a, const Vector3d (&pa)[3], const Index<VertId, 3>& b,
                             const Vector3d (&pb)[3]) {
  int shared = 0;
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) shared += a[j] == b[k];
  if (shared >= 2) return false;
  return cornersCollide({a[0], a[1], a[2]}, pa, {b[0], b[1], b[2]}, pb);
}

}  // namespace wold::alg::detail
