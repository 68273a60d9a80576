#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Circumcircle.h"
#include "Tessel/math/MathFunctions.h"
#include "Tessel/math/Vector3.h"

// The named fill metrics' terms on positions, and the callables the metric
// factories store. The planner recognises those callables (made for its own
// mesh) and evaluates the same terms on a copy of the rim's positions, which
// gives the same numbers without a call through the member or a checked
// vertex lookup per corner.
namespace wold::alg::detail {

inline double circumscribedTerm(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  return std::sqrt(circumcircleDiameterSq(a, b, c));
}

inline double minAreaTerm(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  return cross(b - a, c - a).length();
}

inline double minTriAngleTerm(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  const double l1 = distance(a, b), l2 = distance(b, c), l3 = distance(c, a);
  double sinMin = 0;
  if (l1 > 0 && l2 > 0 && l3 > 0) sinMin = cross(b - a, c - a).length() * std::min({l1, l2, l3}) / (l1 * l2 * l3);
  return std::exp(25 * (0.8660254037844386 - sinMin));
}

// A value never above minTriAngleTerm(a, b, c), without its roots and exp:
// the least angle's sine is sqrt(x / (the two longest sides squared)), for x
// the squared length of the cross product; exp(y) >= 2^m (1 + f ln 2) with
// y log2(e) = m + f. The factors cover the rounding of both sides many
// times over; 0 (no bound) for sides whose products do not fit.
inline double minTriAngleTermFloor(const Vector3d& a, const Vector3d& b, const Vector3d& c) {
  const double s1 = distanceSq(a, b), s2 = distanceSq(b, c), s3 = distanceSq(c, a);
  const double x = cross(b - a, c - a).lengthSq();
  const double product = (s1 * s2) * s3;
  if (!(product > 1e-290 && product < 1e290 && x < 1e290)) return 0;
  const double sinMin = std::sqrt(x * std::min({s1, s2, s3}) / product) * (1 + 1e-12);
  const double power = 25 * (0.8660254037844386 - sinMin) * 1.4426950408889634;
  if (!(power > -8 && power < 40)) return 0;
  const int whole = int(power + 8) - 8;
  const double twoToWhole = std::bit_cast<double>(uint64_t(whole + 1023) << 52);
  return twoToWhole * (1 + (power - whole) * 0.6931471805599453) * (1 - 1e-12);
}

// The sine and cosine (both scaled alike) of the angle between the normals
// of a-b-c and b-a-d.
struct DihedralParts {
  double sine, cosine;
};
// dihedralSinFromNormals(w1, w2, b - a) written out here, so that it
// inlines.
inline DihedralParts dihedralParts(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  const Vector3d w1 = cross(c - a, b - a), w2 = cross(b - a, d - a);
  return {dot(cross(w1, w2), (b - a).normalized()), dot(w1, w2)};
}

// dihedralParts(a, b, c, d) given w2 = cross(b - a, d - a) and
// length = distance(a, b), in two steps: the floor needs no unit axis, the
// term's sine then takes the same numbers as dihedralParts (normalized()
// scales by 1 / length when it is above 0 and leaves the vector otherwise).
struct DihedralPending {
  Vector3d axis, normalsCross;
  double cosine, length;
  DihedralParts parts() const {
    return {dot(normalsCross, length > 0 ? axis * (1 / length) : axis), cosine};
  }
};
[[gnu::always_inline]] inline DihedralPending dihedralPending(const Vector3d& a, const Vector3d& b, const Vector3d& c,
                                                              const Vector3d& w2, double length) {
  const Vector3d ab = b - a, w1 = cross(c - a, ab);
  return {ab, cross(w1, w2), dot(w1, w2), length};
}

// circumscribedTerm(p, q, r) from the squared distances pq, pr, qr and the
// squared length of cross(r - p, q - p), as circumcircleDiameterSq takes
// them.
inline double circumscribedTerm(double pq, double pr, double qr, double crossSq) {
  double sq;
  if (pq == 0) sq = pr;
  else if (pr == 0) sq = qr;
  else if (qr == 0) sq = pq;
  else if (crossSq == 0) sq = HUGE_VAL;
  else sq = pq * pr * qr / crossSq;
  return std::sqrt(sq);
}

// The angle between the normals of a-b-c and b-a-d, in [0, pi].
inline double fillDihedralAngle(const DihedralParts& p) { return std::fabs(std::atan2(p.sine, p.cosine)); }
inline double fillDihedralAngle(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  return fillDihedralAngle(dihedralParts(a, b, c, d));
}

inline double universalEdgeTerm(double length, const DihedralParts& p) {
  return length * std::exp(5 * fillDihedralAngle(p));
}
inline double universalEdgeTerm(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  return universalEdgeTerm(distance(a, b), dihedralParts(a, b, c, d));
}

// A value never above universalEdgeTerm(length, p), without its atan2 and
// exp, from a lower bound of the angle. With y log2(e) = m + f,
// exp(y) = 2^m 2^f >= 2^m (1 + f ln 2). The last factor covers the rounding
// of both sides many times over.
[[gnu::always_inline]] inline double universalEdgeTermFloorOfAngle(double length, double angle) {
  constexpr double kPi = 3.141592653589793;
  if (!(angle >= 0 && angle <= kPi)) return 0;
  // At most 5 pi log2(e) < 23: 2^m is exact as an integer.
  const double power = 5 * angle * 1.4426950408889634;
  const int whole = int(power);
  const double twoToWhole = double(1u << whole);
  const double floor = length * (twoToWhole * (1 + (power - whole) * 0.6931471805599453)) * (1 - 1e-12);
  return floor >= 0 ? floor : 0;
}

// The angle is at least 3x / (1 + 2 sqrt(1 + x^2)) for x = |tan| when the
// cosine is positive, at least pi - |tan| and pi / 2 when it is negative,
// pi / 2 when it is 0 (0 when both parts are, as atan2 answers). `scale`
// is the factor the sine carries beyond the cosine's (1 for exact parts):
// x is worked out as |sine| / (cosine scale), whose rounding the floor's
// margin covers.
[[gnu::always_inline]] inline double fillDihedralAngleFloor(double sine, double cosine, double scale) {
  constexpr double kPi = 3.141592653589793, kHalfPi = 1.5707963267948966;
  if (cosine > 0) {
    // 3x / (1 + 2 sqrt(1 + x^2)) with x = s / t is 3s / (t + 2 sqrt(t^2 + s^2)):
    // one division, where the squares neither overflow nor lose digits.
    const double s = std::fabs(sine), t = cosine * scale;
    if (t > 1e-140 && t < 1e140 && s < 1e140) return 3 * s / (t + 2 * std::sqrt(t * t + s * s));
    const double x = s / t;
    return 3 * x / (1 + 2 * std::sqrt(1 + x * x));
  }
  if (cosine < 0) return std::max(kHalfPi, kPi - std::fabs(sine) / (-cosine * scale));
  return sine != 0 ? kHalfPi : 0;
}

[[gnu::always_inline]] inline double universalEdgeTermFloor(double length, const DihedralParts& p) {
  return universalEdgeTermFloorOfAngle(length, fillDihedralAngleFloor(p.sine, p.cosine, 1));
}

// The same floor before the unit axis: the sine along the axis itself is
// length times the term's. At a zero cosine whether the sine is 0 decides,
// so the exact parts do.
[[gnu::always_inline]] inline double universalEdgeTermFloor(const DihedralPending& p) {
  if (p.cosine == 0) return universalEdgeTermFloor(p.length, p.parts());
  return universalEdgeTermFloorOfAngle(
      p.length, fillDihedralAngleFloor(dot(p.normalsCross, p.axis), p.cosine, p.length));
}

// dihedralPending for two edges at once, one a lane, in the same operations
// in the same order (the same numbers at about the cost of one), and a floor
// of each edge's term. A lane off the floor's common path (a cosine not above
// 0, parts too large or too small to square) takes universalEdgeTermFloor.
[[gnu::always_inline]] inline void universalEdgeTermFloors(const Vector3d& a0, const Vector3d& b0, const Vector3d& c0,
                                                          const Vector3d& w0, double length0, const Vector3d& a1,
                                                          const Vector3d& b1, const Vector3d& c1, const Vector3d& w1,
                                                          double length1, DihedralPending& p0, DihedralPending& p1,
                                                          double& floor0, double& floor1) {
#if defined(__SSE2__)
  auto pair = [](double lo, double hi) { return _mm_set_pd(hi, lo); };
  const __m128d ax = pair(a0.x, a1.x), ay = pair(a0.y, a1.y), az = pair(a0.z, a1.z);
  const __m128d abx = _mm_sub_pd(pair(b0.x, b1.x), ax), aby = _mm_sub_pd(pair(b0.y, b1.y), ay),
                abz = _mm_sub_pd(pair(b0.z, b1.z), az);
  const __m128d cax = _mm_sub_pd(pair(c0.x, c1.x), ax), cay = _mm_sub_pd(pair(c0.y, c1.y), ay),
                caz = _mm_sub_pd(pair(c0.z, c1.z), az);
  // cross(c - a, ab), then cross(that, w) and dot(that, w).
  const __m128d nx = _mm_sub_pd(_mm_mul_pd(cay, abz), _mm_mul_pd(caz, aby));
  const __m128d ny = _mm_sub_pd(_mm_mul_pd(caz, abx), _mm_mul_pd(cax, abz));
  const __m128d nz = _mm_sub_pd(_mm_mul_pd(cax, aby), _mm_mul_pd(cay, abx));
  const __m128d wx = pair(w0.x, w1.x), wy = pair(w0.y, w1.y), wz = pair(w0.z, w1.z);
  const __m128d qx = _mm_sub_pd(_mm_mul_pd(ny, wz), _mm_mul_pd(nz, wy));
  const __m128d qy = _mm_sub_pd(_mm_mul_pd(nz, wx), _mm_mul_pd(nx, wz));
  const __m128d qz = _mm_sub_pd(_mm_mul_pd(nx, wy), _mm_mul_pd(ny, wx));
  const __m128d cosine =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, wx), _mm_mul_pd(ny, wy)), _mm_mul_pd(nz, wz));
  const __m128d sine =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(qx, abx), _mm_mul_pd(qy, aby)), _mm_mul_pd(qz, abz));
  const __m128d length = pair(length0, length1);
  double store[2];
  auto lanes = [&](__m128d v, double& lo, double& hi) {
    _mm_storeu_pd(store, v);
    lo = store[0];
    hi = store[1];
  };
  lanes(abx, p0.axis.x, p1.axis.x);
  lanes(aby, p0.axis.y, p1.axis.y);
  lanes(abz, p0.axis.z, p1.axis.z);
  lanes(qx, p0.normalsCross.x, p1.normalsCross.x);
  lanes(qy, p0.normalsCross.y, p1.normalsCross.y);
  lanes(qz, p0.normalsCross.z, p1.normalsCross.z);
  lanes(cosine, p0.cosine, p1.cosine);
  p0.length = length0;
  p1.length = length1;
  // fillDihedralAngleFloor's path for a positive cosine, then
  // universalEdgeTermFloorOfAngle.
  const __m128d s = _mm_andnot_pd(_mm_set1_pd(-0.0), sine), t = _mm_mul_pd(cosine, length);
  const __m128d big = _mm_set1_pd(1e140);
  const int common = _mm_movemask_pd(_mm_and_pd(
      _mm_and_pd(_mm_cmpgt_pd(cosine, _mm_setzero_pd()), _mm_cmpgt_pd(t, _mm_set1_pd(1e-140))),
      _mm_and_pd(_mm_cmplt_pd(t, big), _mm_cmplt_pd(s, big))));
  // atan(x) >= 3x / (3 + x^2) for x >= 0 (the difference grows from 0 with
  // derivative 4x^4 / ((1 + x^2)(3 + x^2)^2)); as 3st / (3t^2 + s^2) it needs
  // no root. Close to fillDihedralAngleFloor for the small angles that fill
  // candidates compete with, lower for the large ones, whose terms are far
  // above the best anyway.
  const __m128d angle = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(_mm_set1_pd(3), s), t),
                                   _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_set1_pd(3), t), t), _mm_mul_pd(s, s)));
  const __m128d power = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(5), angle), _mm_set1_pd(1.4426950408889634));
  // On the common path the angle is below 1.5 and power below 11; a lane off
  // it is worked out again below, whatever it held here.
  const __m128i whole = _mm_cvttpd_epi32(power);
  const __m128d twoToWhole = _mm_castsi128_pd(
      _mm_slli_epi64(_mm_add_epi64(_mm_unpacklo_epi32(whole, _mm_setzero_si128()), _mm_set1_epi64x(1023)), 52));
  // 2^f = exp(y) >= 1 + y + y^2 / 2 for y = f ln 2 >= 0.
  const __m128d y = _mm_mul_pd(_mm_sub_pd(power, _mm_cvtepi32_pd(whole)), _mm_set1_pd(0.6931471805599453));
  const __m128d twoToFraction = _mm_add_pd(_mm_add_pd(_mm_set1_pd(1), y), _mm_mul_pd(_mm_mul_pd(y, y), _mm_set1_pd(0.5)));
  const __m128d floor = _mm_mul_pd(_mm_mul_pd(length, _mm_mul_pd(twoToWhole, twoToFraction)), _mm_set1_pd(1 - 1e-12));
  lanes(_mm_max_pd(floor, _mm_setzero_pd()), floor0, floor1);
  if (!(common & 1)) floor0 = universalEdgeTermFloor(p0);
  if (!(common & 2)) floor1 = universalEdgeTermFloor(p1);
#else
  p0 = dihedralPending(a0, b0, c0, w0, length0);
  p1 = dihedralPending(a1, b1, c1, w1, length1);
  floor0 = universalEdgeTermFloor(p0);
  floor1 = universalEdgeTermFloor(p1);
#endif
}

template <double (*Term)(const Vector3d&, const Vector3d&, const Vector3d&)>
struct TriangleTermOf {
  const Tessel* mesh;
  double operator()(VertId a, VertId b, VertId c) const {
    return Term(mesh->GetVertex(a), mesh->GetVertex(b), mesh->GetVertex(c));
  }
};
using CircumscribedMember = TriangleTermOf<&circumscribedTerm>;
using MinAreaMember = TriangleTermOf<&minAreaTerm>;
using MinTriAngleMember = TriangleTermOf<&minTriAngleTerm>;

struct UniversalEdgeMember {
  const Tessel* mesh;
  double operator()(VertId a, VertId b, VertId c, VertId d) const {
    return universalEdgeTerm(mesh->GetVertex(a), mesh->GetVertex(b), mesh->GetVertex(c), mesh->GetVertex(d));
  }
};

}  // namespace wold::alg::detail
