/*
 * Decides orientations and crossings on integer grid coordinates and computes the crossing points
 * there. Converters built from one common box bring both meshes onto the grid and back. An
 * orientation sorts its points by id, tries a filtered double determinant, then a 128-bit one, and
 * at zero falls back to a symbolic perturbation; the segment and triangle test is built from such
 * orientations alone. Crossing points are weighted means formed in 256-bit integers and rounded to
 * the grid only at the end.
 */
#include "Tessel/boolean/PrecisePredicates.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include <boost/multiprecision/cpp_int.hpp>

#include "Tessel/core/VertBoundingBox.h"

namespace wold::alg {

namespace {

// 256 bits hold every product the crossing points form from grid values
// (squared lengths of cross products reach about 2^136), so the checks
// never fire for grid input.
using Wide = boost::multiprecision::checked_int256_t;
__extension__ typedef unsigned __int128 UInt128;

struct Wide3 {
  Wide x, y, z;
};

Wide3 wide(const Vector3i& v) { return {Wide(v.x), Wide(v.y), Wide(v.z)}; }
Wide3 sub(const Vector3i& a, const Vector3i& b) {
  // Widened before subtracting, since the difference of two ints can need 33 bits.
  return {Wide(int64_t(a.x) - b.x), Wide(int64_t(a.y) - b.y), Wide(int64_t(a.z) - b.z)};
}
Wide3 cross(const Wide3& a, const Wide3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Wide dot(const Wide3& a, const Wide3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Wide3 scaled(const Wide& s, const Wide3& v) { return {s * v.x, s * v.y, s * v.z}; }
Wide3 add(const Wide3& a, const Wide3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The 32-bit limbs of the magnitude summed from the lowest up, limb k scaled
// by 2^32k, negated for a negative value.
double toDouble(const Wide& v) {
  Wide mag = v < 0 ? Wide(-v) : v;
  double sum = 0, scale = 1;
  while (mag != 0) {
    sum += double(static_cast<uint32_t>(mag & Wide(0xffffffffu))) * scale;
    mag >>= 32;
    scale *= 4294967296.0;
  }
  return v < 0 ? -sum : sum;
}

int truncToInt(double v) {
  // Only NaN differs from itself. This test and the two clamps are needed because converting a
  // double outside the int range to int is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int(v);
}

// Each component of num times 1 / den, truncated toward zero.
Vector3i divided(const Wide3& num, const Wide& den) {
  // The denominator must not be zero; callers check their weights first. With denominator 2, a
  // component 7 gives 3 and -7 gives -3.
  const double inv = 1.0 / toDouble(den);
  return {truncToInt(toDouble(num.x) * inv), truncToInt(toDouble(num.y) * inv), truncToInt(toDouble(num.z) * inv)};
}

struct Diff {
  int64_t x, y, z;
};

Diff diff(const Vector3i& a, const Vector3i& b) {
  return {int64_t(a.x) - b.x, int64_t(a.y) - b.y, int64_t(a.z) - b.z};
}

// a . (b x c) exactly: differences of grid values stay below 2^33, so the
// cross products below 2^67 and the sum below 2^101.
Int128 det3(const Diff& a, const Diff& b, const Diff& c) {
  // The cast comes before the product: two factors just below 2^33 give nearly 2^66, too much for
  // 64 bits.
  const Int128 x = Int128(b.y) * c.z - Int128(b.z) * c.y;
  const Int128 y = Int128(b.z) * c.x - Int128(b.x) * c.z;
  const Int128 z = Int128(b.x) * c.y - Int128(b.y) * c.x;
  return a.x * x + a.y * y + a.z * z;
}

// The sign of the perturbed determinant when the exact one is zero.
bool perturbedSign(const Diff& A, const Diff& B, const Diff& C) {
  // The terms stand in a fixed order of falling weight, and the first one that is not zero
  // decides. Changing the order or a sign would make answers for neighbouring triangles contradict
  // each other. For A = (1, 0, 0), B = (0, 1, 0), C = (1, 1, 0) the first term is 0 * 1 - 1 * 1 =
  // -1, so the answer is false.
  auto m = [](int64_t p, int64_t q, int64_t r, int64_t s) { return Int128(p) * q - Int128(r) * s; };
  const Int128 terms[] = {m(B.x, C.y, B.y, C.x), m(C.x, B.z, B.x, C.z), m(B.y, C.z, C.y, B.z),
                          m(C.x, A.y, C.y, A.x)};
  for (const Int128 t : terms)
    if (t != 0) return t > 0;
  if (C.x != 0) return C.x > 0;
  if (C.y != 0) return C.y < 0;
  if (const Int128 t = m(C.z, A.x, C.x, A.z); t != 0) return t > 0;
  if (C.z != 0) return C.z > 0;
  if (const Int128 t = m(C.y, A.z, C.z, A.y); t != 0) return t > 0;
  if (const Int128 t = m(B.y, A.x, B.x, A.y); t != 0) return t > 0;
  if (B.x != 0) return B.x < 0;
  if (B.y != 0) return B.y > 0;
  if (A.x != 0) return A.x > 0;
  // Reached when no earlier term decides, for instance when all four points coincide; the constant
  // still gives a definite answer.
  return true;
}

// The sign of a . (b x c) when double arithmetic decides it for certain: 0
// when in doubt. The differences are exact in double (below 2^33), so only
// the products and sums round; 8 units of the last place over the permanent
// bound that error with room to spare.
int filteredSign(const Diff& a, const Diff& b, const Diff& c) {
  const double ax = double(a.x), ay = double(a.y), az = double(a.z);
  const double bx = double(b.x), by = double(b.y), bz = double(b.z);
  const double cx = double(c.x), cy = double(c.y), cz = double(c.z);
  const double p1 = by * cz, p2 = bz * cy, p3 = bz * cx, p4 = bx * cz, p5 = bx * cy, p6 = by * cx;
  const double det = ax * (p1 - p2) + ay * (p3 - p4) + az * (p5 - p6);
  const double permanent = std::abs(ax) * (std::abs(p1) + std::abs(p2)) + std::abs(ay) * (std::abs(p3) + std::abs(p4)) +
                           std::abs(az) * (std::abs(p5) + std::abs(p6));
  const double bound = 8.8817841970012523e-16 * permanent;  // 8 * 2^-53
  // Both comparisons are strict, so an exactly zero determinant ends in 0 and goes on to the
  // integer path, where the perturbation can take over.
  if (det > bound) return 1;
  if (det < -bound) return -1;
  return 0;
}

bool orient(const PreciseVertex& a, const PreciseVertex& b, const PreciseVertex& c, const PreciseVertex& d) {
  return preciseOrient({a, b, c, d});
}

struct GridFrame {
  double factor = 0;
  Vector3d centre;
};

// Factor 0 for a box without extent: every point maps to the grid origin.
GridFrame gridFrame(const Box3d& box, bool toGrid) {
  GridFrame f;
  if (!box.valid()) return f;
  f.centre = (box.min + box.max) * 0.5;
  if (!hasGridExtent(box)) return f;
  const Vector3d d = box.max - box.min;
  const double maxSide = std::max(std::max(d.x, d.y), d.z);
  // One factor serves all three axes, so shapes are scaled without distortion. For a largest side
  // of 2 it is 1063004405.265, which puts the box faces on that axis at about plus and minus
  // 1063004405. The way back uses the reciprocal factor.
  f.factor = toGrid ? kGridSpan / maxSide : maxSide / kGridSpan;
  return f;
}

}  // namespace

bool hasGridExtent(const Box3d& box) {
  if (!box.valid()) return false;
  const Vector3d d = box.max - box.min;
  const double maxSide = std::max(std::max(d.x, d.y), d.z);
  return maxSide > 0 && std::isfinite(maxSide);
}

std::function<Vector3i(const Vector3d&)> getToIntConverter(const Box3d& box) {
  const GridFrame f = gridFrame(box, true);
  // The frame is captured by value, so the converter does not depend on the lifetime of the box.
  return [factor = f.factor, cx = f.centre.x, cy = f.centre.y, cz = f.centre.z](const Vector3d& p) {
    return Vector3i(truncToInt((p.x - cx) * factor), truncToInt((p.y - cy) * factor),
                    truncToInt((p.z - cz) * factor));
  };
}

std::function<Vector3d(const Vector3i&)> getToFloatConverter(const Box3d& box) {
  const GridFrame f = gridFrame(box, false);
  return [factor = f.factor, cx = f.centre.x, cy = f.centre.y, cz = f.centre.z](const Vector3i& i) {
    return Vector3d(i.x * factor + cx, i.y * factor + cy, i.z * factor + cz);
  };
}

CoordinateConverters getCoordinateConverters(const RegionMesh<FaceTag>& a, const RegionMesh<FaceTag>& b,
                                             const Affine3d* rigidB2A) {
  const Tessel& ma = *a.mesh;
  const Tessel& mb = *b.mesh;
  // One box has to cover both meshes: grid coordinates from different boxes could not be compared.
  // b is measured after rigidB2A, in the space of a.
  Box3d box = computeVertBoundingBox(ma, VertId(0), VertId(int(ma.RawVertexCount())), &ma.GetValidVerts());
  box.include(computeVertBoundingBox(mb, VertId(0), VertId(int(mb.RawVertexCount())), &mb.GetValidVerts(), rigidB2A));
  return {getToIntConverter(box), getToFloatConverter(box)};
}

bool preciseOrient(const std::array<PreciseVertex, 4>& p) {
  // Sorting by id makes the same four points give the same determinant in whatever order they
  // arrive, and parity records whether the number of swaps was odd. Ids 5, 2, 9, 7 become 2, 5, 7,
  // 9 in two swaps, so parity ends false and the sign stands.
  std::array<const PreciseVertex*, 4> q{&p[0], &p[1], &p[2], &p[3]};
  bool parity = false;
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 4; ++j)
      if (q[j]->id < q[i]->id) {
        std::swap(q[i], q[j]);
        parity = !parity;
      }
  const Diff A = diff(q[0]->pt, q[3]->pt), B = diff(q[1]->pt, q[3]->pt), C = diff(q[2]->pt, q[3]->pt);
  // The filter sees the points in sorted order too, so parity corrects its sign just as it does
  // the exact one.
  if (const int sign = filteredSign(A, B, C)) return (sign > 0) != parity;
  const Int128 det = det3(A, B, C);
  const bool s = det != 0 ? det > 0 : perturbedSign(A, B, C);
  return s != parity;
}

SegmentCrossing preciseTriangleSegmentCrossing(const std::array<PreciseVertex, 5>& p) {
  SegmentCrossing r;
  const bool o1 = orient(p[0], p[1], p[2], p[3]);
  const bool o2 = orient(p[0], p[1], p[2], p[4]);
  r.startBehind = o1;
  // Both ends on the same side of the triangle's plane: no crossing is possible, and the edge
  // tests can be skipped.
  if (o1 == o2) return r;
  // The segment's line passes inside when it runs round the three edges in the same sense. Edges
  // 0-1 and 1-2 are tested in cyclic order, but the third as 0-2 instead of 2-0, so its answer
  // must differ from the others.
  const bool o3 = orient(p[0], p[1], p[3], p[4]);
  const bool o4 = orient(p[1], p[2], p[3], p[4]);
  if (o3 != o4) return r;
  r.crosses = orient(p[0], p[2], p[3], p[4]) != o4;
  return r;
}

std::optional<Vector3i> preciseCoplanarSegmentsCrossing(const Vector3i& a, const Vector3i& b, const Vector3i& d,
                                                        const Vector3i& e) {
  const Wide3 u = sub(b, a);
  // c1 and c2 are normals whose directions tell on which side of line ab the points d and e lie. A
  // positive dot product means strictly the same side; zero passes, so touching counts as
  // crossing. The second test does the same with the segments exchanged.
  const Wide3 c1 = cross(u, sub(d, a)), c2 = cross(u, sub(e, a));
  if (dot(c1, c2) > 0) return std::nullopt;
  const Wide3 w = sub(e, d);
  const Wide3 c3 = cross(w, sub(a, d)), c4 = cross(w, sub(b, d));
  if (dot(c3, c4) > 0) return std::nullopt;
  const Wide l1 = dot(c1, c1), l2 = dot(c2, c2);
  // Here the ends of one segment both lie on the line of the other, so side distances cannot place
  // the point. Projections on ab are used instead: two negative values mean that de lies wholly
  // before a, or, in the second pair, wholly beyond b.
  if ((l1 == 0 && l2 == 0) || (dot(c3, c3) == 0 && dot(c4, c4) == 0)) {
    const Wide k1 = dot(u, sub(d, a)), k2 = dot(u, sub(e, a));
    if (k1 < 0 && k2 < 0) return std::nullopt;
    const Wide3 ba = sub(a, b);
    const Wide k3 = dot(ba, sub(d, b)), k4 = dot(ba, sub(e, b));
    if (k3 < 0 && k4 < 0) return std::nullopt;
    const Vector3i p1 = k1 < 0 ? a : d, p2 = k4 < 0 ? b : e;
    // The sum is formed in 64 bits, as two grid values of the same sign can exceed the int range
    // together.
    auto mean = [](int s, int t) { return int((int64_t(s) + t) / 2); };
    return Vector3i(mean(p1.x, p2.x), mean(p1.y, p2.y), mean(p1.z, p2.z));
  }
  // The integer square roots are proportional to the distances of d and e from line ab, and each
  // weights the opposite end. Distances 1 and 3 give (1 * e + 3 * d) / 4, a quarter of the way
  // from d. The sum is not zero, since l1 and l2 are not both zero here.
  const Wide s1 = boost::multiprecision::sqrt(l1), s2 = boost::multiprecision::sqrt(l2);
  return divided(add(scaled(s1, wide(e)), scaled(s2, wide(d))), s1 + s2);
}

Vector3d findTriangleSegmentCrossingPoint(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d,
                                          const Vector3d& e, CoordinateConverters conv) {
  if (!conv.toInt || !conv.toFloat) return (d + e) * 0.5;
  const Vector3i ai = conv.toInt(a), bi = conv.toInt(b), ci = conv.toInt(c), di = conv.toInt(d), ei = conv.toInt(e);
  // vd and ve are proportional to the distances of d and e from the triangle's plane. Only their
  // magnitudes are kept, so the caller must already know that the ends lie on opposite sides.
  Int128 vd = det3(diff(ai, di), diff(bi, di), diff(ci, di));
  Int128 ve = det3(diff(ai, ei), diff(bi, ei), diff(ci, ei));
  if (vd < 0) vd = -vd;
  if (ve < 0) ve = -ve;
  auto wideOf = [](Int128 v) {
    // Int128 has no direct conversion into the wide type: go by 64-bit halves.
    const bool neg = v < 0;
    const UInt128 m = neg ? static_cast<UInt128>(-v) : static_cast<UInt128>(v);
    Wide w = (Wide(uint64_t(m >> 64)) << 64) + Wide(uint64_t(m));
    return neg ? Wide(-w) : w;
  };
  // Both volumes are zero only when d and e lie in the plane on the grid, or the triangle has no
  // area there; the weights would then divide by zero.
  if (vd + ve != 0) {
    const Wide wd = wideOf(vd), we = wideOf(ve);
    return conv.toFloat(divided(add(scaled(wd, wide(ei)), scaled(we, wide(di))), wd + we));
  }
  const std::pair<const Vector3i*, const Vector3i*> edges[] = {{&ai, &bi}, {&bi, &ci}, {&ci, &ai}};
  Wide3 sum{0, 0, 0};
  int count = 0;
  for (const auto& [p, q] : edges)
    if (const auto x = preciseCoplanarSegmentsCrossing(*p, *q, di, ei)) {
      sum = add(sum, wide(*x));
      ++count;
    }
  // Leaves before the reciprocal of zero is taken. Otherwise the mean follows: crossings at x = 4
  // and x = 8 sum to 12 and give 6.
  if (count == 0) return (d + e) * 0.5;
  const double inv = 1.0 / count;
  return conv.toFloat(
      Vector3i(truncToInt(toDouble(sum.x) * inv), truncToInt(toDouble(sum.y) * inv), truncToInt(toDouble(sum.z) * inv)));
}

}  // namespace wold::alg
