/*
 * Checks vector and plane arithmetic on small inputs whose results can be worked out by hand.
 * Results that must come out exact are compared with EXPECT_EQ, while roots, angles and products
 * of rounded components get a tolerance of 1e-15. Each test builds its own values and covers the
 * degenerate input, such as a zero vector or a NaN, beside the ordinary case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "Tessel/math/Plane3.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/math/Vector3.h"

using namespace wold;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(VectorNormalize, ScalesToUnitAndLeavesZeroAndNaNAlone) {
  Vector3d v(3, 0, 4);
  v.normalize();
  EXPECT_DOUBLE_EQ(v.x, 0.6);
  EXPECT_EQ(v.y, 0);
  EXPECT_DOUBLE_EQ(v.z, 0.8);
  Vector3d zero;
  zero.normalize();
  EXPECT_EQ(zero, Vector3d());
  Vector3d nan(kNaN, 1, 0);
  nan.normalize();
  EXPECT_TRUE(std::isnan(nan.x));
  // Dividing by the NaN length would have turned y into NaN as well, so y still being 1 shows that
  // the vector was left untouched.
  EXPECT_EQ(nan.y, 1);

  Vector2d w(0, -5);
  w.normalize();
  EXPECT_EQ(w, Vector2d(0, -1));
  Vector2d zero2;
  zero2.normalize();
  EXPECT_EQ(zero2, Vector2d());
}

TEST(VectorLerp, EndsAreExactEvenWhereTheBlendWouldNotBe) {
  // (1 - t) a + t b would give NaN at the infinite end's partner.
  const Vector3d a(kInf, 1, 2), b(3, 4, 5);
  EXPECT_EQ(lerp(a, b, 1.0), b);
  EXPECT_EQ(lerp(b, a, 0.0), b);
  EXPECT_EQ(lerp(Vector3d(0, 0, 0), Vector3d(2, 4, 8), 0.25), Vector3d(0.5, 1, 2));
}

TEST(VectorAngle, RangeZeroVectorsAndUnnormalisedInput) {
  // The inputs need not have unit length, and a zero vector, which has no direction, is expected
  // to give 0 rather than NaN.
  const struct {
    const char* what;
    Vector3d a, b;
    double expected;
  } cases[] = {{"opposite", {1, 0, 0}, {-1, 0, 0}, std::numbers::pi},
               {"itself", {0.3, -2, 7}, {0.3, -2, 7}, 0},
               {"zero and anything", {0, 0, 0}, {1, 2, 3}, 0},
               {"unnormalised right angle", {2, 0, 0}, {0, 0, 3}, std::numbers::pi / 2},
               {"45 degrees", {1, 0, 0}, {5, 5, 0}, std::numbers::pi / 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(angle(c.a, c.b), c.expected, 1e-15);
  }
}

TEST(VectorPerpendicular, PicksTheSmallestAxisAndCompletesARightHandedFrame) {
  // x and y tie as the smallest components here and f lies along x. The frame is right-handed:
  // (-1, 0, 0) x (0, -1, 0) = (0, 0, 1).
  const auto [f, s] = Vector3d(0, 0, 1).perpendicular();
  EXPECT_EQ(f, Vector3d(-1, 0, 0));
  EXPECT_EQ(s, Vector3d(0, -1, 0));

  const Vector3d dirs[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {-0.2, 0.9, 0.1}, {0.3, -0.3, -0.9}};
  for (Vector3d v : dirs) {
    // cross(a, b) is compared with v itself below, which can only match when v has unit length.
    v.normalize();
    SCOPED_TRACE(testing::Message() << v.x << " " << v.y << " " << v.z);
    const auto [a, b] = v.perpendicular();
    EXPECT_NEAR(a.length(), 1, 1e-15);
    EXPECT_NEAR(b.length(), 1, 1e-15);
    EXPECT_NEAR(dot(a, v), 0, 1e-15);
    EXPECT_NEAR(dot(b, v), 0, 1e-15);
    EXPECT_NEAR(dot(a, b), 0, 1e-15);
    EXPECT_NEAR(distance(cross(a, b), v), 0, 1e-15);
  }
}

TEST(Plane3, NormalIsNormalisedBeforeTheOffset) {
  // The normal shrinks to (0, 0, 1) first, so d is 1 * 5 = 5. Taking the offset with the raw
  // normal would give 10.
  const Plane3d p(Vector3d(0, 0, 2), Vector3d(0, 0, 5));
  EXPECT_EQ(p.normal, Vector3d(0, 0, 1));
  EXPECT_EQ(p.d, 5);
  EXPECT_EQ(p.distance({1, 2, 7}), 2);
  EXPECT_EQ(p.project({1, 2, 7}), Vector3d(1, 2, 5));

  const Plane3d tilted(Vector3d(1, 1, 0), Vector3d(3, -1, 9));
  EXPECT_NEAR(tilted.distance({3, -1, 9}), 0, 1e-15);

  // A zero normal stays zero, which makes the offset 0 whatever the point is.
  const Plane3d flat(Vector3d(0, 0, 0), Vector3d(1, 2, 3));
  EXPECT_EQ(flat.normal, Vector3d());
  EXPECT_EQ(flat.d, 0);
}
