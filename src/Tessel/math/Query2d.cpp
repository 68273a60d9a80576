/*
 * Answers side-of-line, triangle and circumcircle questions from the signs of determinants in
 * plain double arithmetic, with no tolerance. The index overloads look up the point and call the
 * virtual point overloads, so overriding those changes both forms. Indices are not range-checked.
 */
#include "Tessel/math/Query2d.h"

#include <utility>

namespace wold {

namespace {

int signOf(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

int Query2d::LineSide(const Vector2d& p, int a, int b) const {
  const Vector2d& lo = points_[a < b ? a : b];
  const Vector2d& hi = points_[a < b ? b : a];
  double det = (p.x - lo.x) * (hi.y - lo.y) - (hi.x - lo.x) * (p.y - lo.y);
  if (a > b) det = -det;
  return signOf(det);
}

int Query2d::LineSide(int p, int a, int b) const { return LineSide(points_[p], a, b); }

int Query2d::TriangleSide(const Vector2d& p, int a, int b, int c) const {
  const int s0 = LineSide(p, b, c);
  if (s0 > 0) return 1;
  // Taken as a to c, against the counter-clockwise border, so here outside is the negative side.
  const int s1 = LineSide(p, a, c);
  if (s1 < 0) return 1;
  const int s2 = LineSide(p, a, b);
  if (s2 > 0) return 1;
  return s0 != 0 && s1 != 0 && s2 != 0 ? -1 : 0;
}

int Query2d::TriangleSide(int p, int a, int b, int c) const { return TriangleSide(points_[p], a, b, c); }

int Query2d::CircumcircleSide(const Vector2d& p, int a, int b, int c) const {
  int idx[3] = {a, b, c};
  bool odd = false;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2 - i; ++j)
      if (idx[j] > idx[j + 1]) {
        // Each swap of two rows negates the determinant; odd records whether to undo that.
        std::swap(idx[j], idx[j + 1]);
        odd = !odd;
      }
  Vector2d d[3];
  double z[3];
  for (int i = 0; i < 3; ++i) {
    const Vector2d& q = points_[idx[i]];
    d[i] = q - p;
    // This is |q|^2 - |p|^2 in factored form. It differs from |q - p|^2 by a combination of the x
    // and y columns, which leaves the determinant unchanged.
    z[i] = (q.x + p.x) * (q.x - p.x) + (q.y + p.y) * (q.y - p.y);
  }
  double det = d[0].x * (d[1].y * z[2] - d[2].y * z[1]) + d[1].x * (d[2].y * z[0] - d[0].y * z[2]) +
               d[2].x * (d[0].y * z[1] - d[1].y * z[0]);
  if (odd) det = -det;
  return det < 0 ? 1 : (det > 0 ? -1 : 0);
}

int Query2d::CircumcircleSide(int p, int a, int b, int c) const { return CircumcircleSide(points_[p], a, b, c); }

}  // namespace wold
