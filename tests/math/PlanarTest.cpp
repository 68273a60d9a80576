/*
 * Exercises the planar and frame-building helpers: unit vectors, orthonormal bases, unfolding a
 * 3-D angle into the plane, side-of-line and circumcircle queries, and segments. Frame builders
 * run over a shared set of unit directions and pass through one orthonormality check, with exact
 * results pinned separately where the choice of basis matters. The query tests first fix the sign
 * convention on a simple triangle, then demand consistent signs under reordered arguments on
 * nearly degenerate points. Random input comes from fixed seeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Tessel/math/Query2d.h"
#include "Tessel/math/Segment.h"
#include "Tessel/math/VectorMath.h"

using namespace wold;

namespace {

// Checks lengths and right angles only. Handedness is not covered, so a caller that needs it must
// test the cross product itself.
void expectOrthonormal(const Vector3d& u, const Vector3d& v, const Vector3d& w, double tol = 1e-14) {
  EXPECT_NEAR(u.length(), 1, tol);
  EXPECT_NEAR(v.length(), 1, tol);
  EXPECT_NEAR(w.length(), 1, tol);
  EXPECT_NEAR(dot(u, v), 0, tol);
  EXPECT_NEAR(dot(u, w), 0, tol);
  EXPECT_NEAR(dot(v, w), 0, tol);
}

// Axis and diagonal directions come first because basis builders tend to branch or divide by a
// small component there. Three normal deviates, once normalised, give directions spread evenly
// over the sphere.
std::vector<Vector3d> unitDirections() {
  std::vector<Vector3d> dirs = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 1, 0}, {0, 1, -1}};
  std::mt19937 rng(5);
  std::normal_distribution<double> n;
  for (int k = 0; k < 20; ++k) dirs.emplace_back(n(rng), n(rng), n(rng));
  for (Vector3d& d : dirs) d.normalize();
  return dirs;
}

}  // namespace

TEST(VectorMathBases, UnitDirectionAtAnyFiniteLength) {
  // Squaring 1e200 exceeds the double range and squaring 3e-200 gives 0, so dividing by a plain
  // square root of the squared sum would fail for both. A zero vector and one with an infinite
  // component are expected back unchanged.
  const struct { Vector3d in, out; } cases[] = {
      {{0, 0, -4}, {0, 0, -1}},
      {{0, 1e200, 0}, {0, 1, 0}},          // its square overflows
      {{3e-200, -4e-200, 0}, {0.6, -0.8, 0}},  // its square underflows
      {{0, 0, 0}, {0, 0, 0}},
      {{INFINITY, 0, 1}, {INFINITY, 0, 1}},
  };
  for (const auto& c : cases) {
    const Vector3d u = unitDirection(c.in);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(u[k], c.out[k]) << c.in.x << ' ' << c.in.y << ' ' << c.in.z;
  }
}

TEST(VectorMathBases, EveryBuilderGivesAnOrthonormalFrame) {
  for (const Vector3d& w : unitDirections()) {
    SCOPED_TRACE(testing::Message() << w.x << " " << w.y << " " << w.z);
    Vector3d u, v;
    VectorMath::GenerateComplementBasis(u, v, w);
    expectOrthonormal(u, v, w);
    // For this builder the order matters too: u, v, w must be right-handed.
    EXPECT_NEAR(distance(cross(u, v), w), 0, 1e-14);

    Vector3d b1, b2;
    VectorMath::MakePerpVectors(w, b1, b2);
    expectOrthonormal(b1, b2, w, 1e-12);

    // The argument 1 says that only u0 is given. It is passed with length 3 because the function
    // must also normalise it in place, as well as fill u1 and u2.
    Vector3d u0 = 3.0 * w, u1, u2;
    EXPECT_GT(VectorMath::ComputeOrthogonalComplement(1, u0, u1, u2), 0.5);
    expectOrthonormal(u0, u1, u2);
  }

  Vector3d b1, b2;
  VectorMath::MakePerpVectors({0, 0, 1}, b1, b2);
  EXPECT_EQ(b1, Vector3d(1, 0, 0));
  EXPECT_EQ(b2, Vector3d(0, 1, 0));
  // At the south pole b2 flips instead of b1, which keeps b1 x b2 equal to the input (0, 0, -1).
  VectorMath::MakePerpVectors({0, 0, -1}, b1, b2);
  EXPECT_EQ(b1, Vector3d(1, 0, 0));
  EXPECT_EQ(b2, Vector3d(0, -1, 0));
}

TEST(VectorMathBases, OrthonormalizeReportsTheSmallestLengthMet) {
  Vector3d u(2, 0, 0), v(1, 3, 0), w(5, 5, 0.5);
  // After removing earlier directions the remaining lengths are 2, 3 and 0.5, and the smallest is
  // returned. A value near 0 therefore signals nearly dependent input.
  EXPECT_DOUBLE_EQ(VectorMath::Orthonormalize(u, v, w), 0.5);
  EXPECT_EQ(u, Vector3d(1, 0, 0));
  EXPECT_EQ(v, Vector3d(0, 1, 0));
  EXPECT_EQ(w, Vector3d(0, 0, 1));

  // A dependent input becomes zero instead of NaN.
  Vector3d a(2, 0, 0), b(3, 0, 0), c(0, 4, 1);
  // b is a multiple of a, so nothing is left of it and the result is 0. The third vector must
  // still be processed normally.
  EXPECT_EQ(VectorMath::Orthonormalize(a, b, c), 0);
  EXPECT_EQ(b, Vector3d());
  EXPECT_EQ(c, Vector3d(0, 4, 1).normalized());

  Vector3d p(1, 2, 3), q(4, 5, 6), r(7, 8, 9);
  // With three vectors already given there is nothing to complete: the result is 0 and the inputs
  // stay untouched, not even normalised.
  EXPECT_EQ(VectorMath::ComputeOrthogonalComplement(3, p, q, r), 0);
  EXPECT_EQ(p, Vector3d(1, 2, 3));
  EXPECT_EQ(q, Vector3d(4, 5, 6));
  EXPECT_EQ(r, Vector3d(7, 8, 9));

  Vector3d s(0, 0, 2), t(1, 0, 5), x;
  // Taking the z part out of t leaves (1, 0, 0) of length 1, smaller than the 2 of s, hence the
  // return value 1.
  EXPECT_NEAR(VectorMath::ComputeOrthogonalComplement(2, s, t, x), 1, 1e-15);
  expectOrthonormal(s, t, x);
}

TEST(UnfoldVector, KeepsAngleAndLengthOnTheChosenSide) {
  // a lies along +y in the plane; b makes 60 degrees with a.
  const Vector3d a(0, 0, 2), b(0, std::sqrt(3.0), 1);
  const Vector2d va(0, 2);
  // Both vectors have length 2, and 60 degrees clockwise from +y is (2 sin 60, 2 cos 60) =
  // (sqrt(3), 1). The flag set to true mirrors this to the counterclockwise side.
  const Vector2d cw = unfoldVector(a, b, va, false), ccw = unfoldVector(a, b, va, true);
  EXPECT_NEAR(cw.x, std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(cw.y, 1, 1e-15);
  EXPECT_NEAR(ccw.x, -std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(ccw.y, 1, 1e-15);
  EXPECT_LT(VectorMath::DotPerp(va, cw), 0);  // clockwise from va
  EXPECT_GT(VectorMath::DotPerp(va, ccw), 0);
  // A zero reference has no direction to turn from, so the result is zero rather than NaN.
  EXPECT_EQ(unfoldVector(a, b, Vector2d(0, 0), false), Vector2d(0, 0));
}

TEST(Query2d, SidesOfLineTriangleAndCircle) {
  const Query2d q({{0, 0}, {1, 0}, {0, 1}});
  // Here -1 means left of the directed line and 1 means right, the opposite of the sign
  // math::IsLeft returns.
  EXPECT_EQ(q.LineSide(Vector2d(0, 1), 0, 1), -1);
  EXPECT_EQ(q.LineSide(Vector2d(0, 1), 1, 0), 1);
  EXPECT_EQ(q.LineSide(Vector2d(5, 0), 0, 1), 0);
  EXPECT_EQ(q.LineSide(2, 0, 1), -1);

  const struct {
    Vector2d p;
    int side;
  } tri[] = {{{0.2, 0.2}, -1}, {{0.5, 0}, 0}, {{0.5, 0.5}, 0}, {{0, 0}, 0}, {{1, 1}, 1}, {{-0.1, 0.5}, 1}};
  for (const auto& c : tri) EXPECT_EQ(q.TriangleSide(c.p, 0, 1, 2), c.side) << c.p.x << " " << c.p.y;

  const struct {
    Vector2d p;
    int side;
  } circle[] = {{{0.5, 0.5}, -1}, {{1, 1}, 0}, {{1.2, 1.2}, 1}, {{-0.5, -0.5}, 1}};
  for (const auto& c : circle) {
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y);
    EXPECT_EQ(q.CircumcircleSide(c.p, 0, 1, 2), c.side);
    EXPECT_EQ(q.CircumcircleSide(c.p, 1, 2, 0), c.side);
    EXPECT_EQ(q.CircumcircleSide(c.p, 2, 0, 1), c.side);
  }
}

TEST(Query2d, ArgumentOrderNeverChangesTheAnswerOnNearlyDegenerateInput) {
  // Nearly collinear and nearly cocircular points, where evaluating from a
  // different base point would round to a different sign.
  std::mt19937 rng(17);
  // The noise of 1e-15 is only a few rounding steps for coordinates of this size, enough to leave
  // the sign of a determinant to rounding.
  std::uniform_real_distribution<double> u(0, 1), tiny(-1e-15, 1e-15);
  std::vector<Vector2d> pts;
  for (int k = 0; k < 300; ++k) {
    const double t = u(rng);
    pts.emplace_back(0.1 + t * 0.7 + tiny(rng), 0.3 + t * 0.4 + tiny(rng));
  }
  for (int k = 0; k < 300; ++k) {
    const double phi = u(rng) * 6.283185307179586;
    pts.emplace_back(0.5 + 0.25 * std::cos(phi) + tiny(rng), 0.5 + 0.25 * std::sin(phi) + tiny(rng));
  }
  const Query2d q(pts);
  const int n = static_cast<int>(pts.size());
  int zeroLine = 0;
  for (int k = 0; k < 2000; ++k) {
    const int p = static_cast<int>(rng() % n), a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n),
              c = static_cast<int>(rng() % n);
    const int line = q.LineSide(p, a, b);
    // Swapping the end points must negate the answer exactly. Indices may repeat, and when a
    // equals b this check forces the result to be 0.
    ASSERT_EQ(line, -q.LineSide(p, b, a)) << p << " " << a << " " << b;
    zeroLine += line == 0;
    const int circ = q.CircumcircleSide(p, a, b, c);
    // Rotating the three corners keeps their orientation and so the sign; swapping two of them, as
    // below, reverses it.
    ASSERT_EQ(circ, q.CircumcircleSide(p, b, c, a));
    ASSERT_EQ(circ, q.CircumcircleSide(p, c, a, b));
    ASSERT_EQ(circ, -q.CircumcircleSide(p, a, c, b));
    ASSERT_EQ(circ, -q.CircumcircleSide(p, c, b, a));
  }
  // A LineSide that returned 0 every time would satisfy the symmetry checks, so at least one
  // nonzero answer is required.
  EXPECT_LT(zeroLine, 2000);
}

TEST(Segment3d, CentreDirectionExtentAndClampedNearestPoint) {
  const Segment3d s({0, 0, 0}, {0, 0, 4});
  EXPECT_EQ(s.center, Vector3d(0, 0, 2));
  EXPECT_EQ(s.direction, Vector3d(0, 0, 1));
  // The extent is half the length, measured from the centre: 4 / 2 = 2.
  EXPECT_EQ(s.extent, 2);
  const struct {
    Vector3d q, nearest;
  } cases[] = {{{1, 0, 9}, {0, 0, 4}}, {{1, 0, -3}, {0, 0, 0}}, {{1, 1, 1}, {0, 0, 1}}, {{0, 0, 4}, {0, 0, 4}}};
  for (const auto& c : cases) EXPECT_EQ(s.NearestPoint(c.q), c.nearest);

  const Segment3d point({1, 2, 3}, {1, 2, 3});
  EXPECT_EQ(point.extent, 0);
  // A segment of length zero keeps a zero direction, so any query point maps to the centre without
  // a division by zero.
  EXPECT_EQ(point.direction, Vector3d());
  EXPECT_EQ(point.NearestPoint({5, 5, 5}), Vector3d(1, 2, 3));

  const Segment2d s2({1, 1}, {4, 5});
  EXPECT_EQ(s2.center, Vector2d(2.5, 3));
  EXPECT_DOUBLE_EQ(s2.direction.x, 0.6);
  EXPECT_DOUBLE_EQ(s2.direction.y, 0.8);
  EXPECT_EQ(s2.extent, 2.5);
  // The end point is rebuilt as centre plus extent times direction, 2.5 + 2.5 * 0.6 = 4 in x, so
  // it may differ from the input by rounding.
  EXPECT_NEAR((s2.endPoint1() - Vector2d(4, 5)).length(), 0, 1e-15);
}
