/*
 * Computes the squared diameter from squared lengths, so no square root is needed.
 */
#include "Tessel/math/Circumcircle.h"

#include <limits>

namespace wold::alg {

double circumcircleDiameterSq(const Vector3d& p, const Vector3d& q, const Vector3d& r) {
  const double pq = distanceSq(p, q), pr = distanceSq(p, r), qr = distanceSq(q, r);
  if (pq == 0) return pr;
  if (pr == 0) return qr;
  if (qr == 0) return pq;
  const double x = cross(r - p, q - p).lengthSq();
  if (x == 0) return std::numeric_limits<double>::infinity();
  // x is four times the squared area; sides 3, 4, 5 give 9 * 16 * 25 / 144 = 25.
  return pq * pr * qr / x;
}

}  // namespace wold::alg
