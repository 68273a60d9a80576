/*
 * Checks scalar geometry helpers against answers worked out by hand: angles, point-to-segment and
 * point-to-line distances, cotangents, side and collinearity predicates, quadratic roots, powers
 * of ten, modular cycles and triangle quality. The tests share no state, and the larger ones walk
 * a local table of inputs and expected outputs under a trace label that identifies the failing
 * row. Much of the weight lies on degenerate input, where the expected NaN, infinity, DBL_MAX or 0
 * is part of the contract that callers see. Exact comparison is used where the result must come
 * out bit for bit, and a tolerance where rounding is expected.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tessel/math/MathFunctions.h"

using namespace wold;

TEST(MathAngles, PlaneAnglesInDegrees) {
  // The last argument is the axis that is dropped before measuring, so the 5 and -3 in z have no
  // effect and (1, 0) against (0, 1) gives 90.
  EXPECT_NEAR(math::PlaneAngleD({1, 0, 5}, {0, 1, -3}, 2), 90, 1e-12);
  EXPECT_NEAR(math::PlaneAngleD({1, 7, 0}, {0, -2, 1}, 1), 90, 1e-12);
  EXPECT_NEAR(math::PlaneAngleD({9, 1, 1}, {-4, 0, 2}, 0), 45, 1e-12);
  EXPECT_EQ(math::PlaneAngleD({0, 0, 5}, {1, 0, 0}, 2), 0);  // a projects to zero
  // An axis outside 0 to 2 must give NaN rather than an index past the vector's end.
  for (int axis : {-1, 3, 1000}) EXPECT_TRUE(std::isnan(math::PlaneAngleD({1, 0, 0}, {0, 1, 0}, axis))) << axis;

  // The sign is positive for a counterclockwise turn from a to b. Opposite vectors must give +180
  // whichever comes first, so -180 is not an accepted answer.
  const struct {
    Vector2d a, b;
    double degrees;
  } signedCases[] = {{{1, 0}, {0, 1}, 90},  {{1, 0}, {0, -3}, -90}, {{2, 0}, {1, 1}, 45},
                     {{1, 0}, {-1, 0}, 180}, {{-1, 0}, {1, 0}, 180}, {{0, 1}, {0, 1}, 0}};
  for (const auto& c : signedCases)
    EXPECT_NEAR(math::PlaneAngleSignedDegree(c.a, c.b), c.degrees, 1e-12) << c.a.x << " " << c.a.y;

  // The argument order is y, then x, as in std::atan2. For (-1, 0) atan2 gives -pi/2, and adding a
  // full turn gives 3 pi/2.
  EXPECT_DOUBLE_EQ(math::Atan2Positive(-1, 0), 3 * std::numbers::pi / 2);
  EXPECT_EQ(math::Atan2Positive(0, 1), 0);
  EXPECT_DOUBLE_EQ(math::Atan2Positive(1, -1), 3 * std::numbers::pi / 4);
}

TEST(MathDistances, SegmentAndLineForms) {
  const Vector3d a(0, 0, 0), b(1, 0, 0);
  // The parameter t is not clamped to the segment, but the closest point is: "beyond b" reports t
  // = 2 together with b itself. In the last row the segment is so short that t becomes DBL_MAX and
  // b is taken as the closest point.
  const struct {
    const char* where;
    Vector3d p, a, b;
    double t;
    Vector3d closest;
    double dist;
  } cases[] = {{"beyond b", {2, 1, 0}, a, b, 2, b, std::sqrt(2.0)},
               {"inside", {0.5, 3, 0}, a, b, 0.5, {0.5, 0, 0}, 3},
               {"before a", {-1, 1, 0}, a, b, -1, a, std::sqrt(2.0)},
               {"square on a", {0, 5, 0}, a, b, 0, a, 5},
               {"point segment", {0, 3, 4}, a, a, 0, a, 5},
               {"negligible segment", {1e3, 0, 0}, a, {1e-10, 0, 0}, DBL_MAX, {1e-10, 0, 0}, 1e3 - 1e-10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // No row expects -7 or (9, 9, 9), so an output that is left unwritten shows up as a failure.
    double t = -7;
    Vector3d closest(9, 9, 9);
    EXPECT_DOUBLE_EQ(math::DistanceToSegment(c.p, c.a, c.b, t, closest), c.dist);
    EXPECT_EQ(t, c.t);
    EXPECT_EQ(closest, c.closest);
  }
  // The short form measures the squared distance to the whole line.
  EXPECT_DOUBLE_EQ(math::DistanceToSegment({2, 1, 0}, a, b), 1);
  // With equal end points there is no line direction, and the distance to the point is used: 9 +
  // 16 = 25, still squared. DistanceToLine below returns the plain 5 for the same input.
  EXPECT_DOUBLE_EQ(math::DistanceToSegment({0, 3, 4}, a, a), 25);

  double t;
  Vector3d closest;
  EXPECT_DOUBLE_EQ(math::DistanceToLine({2, 1, 0}, a, b, t, closest), 1);
  // The foot point is a + t * (a - b), so (2, 0, 0) = -2 * (-1, 0, 0). DistanceToSegment counts t
  // the other way, from a towards b.
  EXPECT_EQ(t, -2);  // along a - b
  EXPECT_EQ(closest, Vector3d(2, 0, 0));
  EXPECT_DOUBLE_EQ(math::DistanceToLine({2, 1, 0}, a, b), 1);
  EXPECT_DOUBLE_EQ(math::DistanceToLine({0, 3, 4}, a, a), 5);
}

TEST(MathVectorRatios, CotangentAndTangentOfUnitVectors) {
  const double h = 1 / std::sqrt(2.0);
  const Vector3d x(1, 0, 0), y(0, 1, 0), diag(h, h, 0);
  EXPECT_EQ(math::VectorCot(x, y), 0);
  // The true cotangent of a zero angle is infinite; the helper returns 0 here, so a caller cannot
  // tell parallel vectors from perpendicular ones by the result.
  EXPECT_EQ(math::VectorCot(x, x), 0);
  EXPECT_NEAR(math::VectorCot(x, diag), 1, 1e-15);
  EXPECT_NEAR(math::VectorCot(x, -diag), -1, 1e-15);
  // The vectors are 60 degrees apart: cosine 0.5 over sine 0.866 is 1 / sqrt(3).
  EXPECT_NEAR(math::VectorCot(x, Vector3d(0.5, std::sqrt(3.0) / 2, 0)), 1 / std::sqrt(3.0), 1e-15);
  // Nearly parallel: below the radicand bound the cotangent gives up with 0.
  EXPECT_EQ(math::VectorCot(x, Vector3d(1, 1e-5, 0).normalized()), 0);

  EXPECT_NEAR(math::VectorTan(x, diag), 1, 1e-15);
  EXPECT_EQ(math::VectorTan(x, x), 0);
  // Unlike the cotangent, the tangent has no fallback at its pole. Only infinity is checked, not
  // its sign.
  EXPECT_TRUE(std::isinf(math::VectorTan(x, y)));
}

TEST(MathPredicates, ObtuseLeftCollinearCoplanar) {
  EXPECT_FALSE(math::IsObtuse({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));  // right angle
  // The obtuse angle sits at the third point, where the edge vectors (-1, -0.1) and (1, -0.1) have
  // dot product -0.99. The next check moves the same corner to the first argument, so testing a
  // single vertex would not be enough.
  EXPECT_TRUE(math::IsObtuse({0, 0, 0}, {2, 0, 0}, {1, 0.1, 0}));
  EXPECT_TRUE(math::IsObtuse({1, 0.1, 0}, {0, 0, 0}, {2, 0, 0}));

  // Positive means that the third point lies to the left of the direction from the first to the
  // second.
  EXPECT_EQ(math::IsLeft({0, 0}, {1, 0}, {0, 1}), 1.0);
  EXPECT_EQ(math::IsLeft({0, 0}, {1, 0}, {0, -1}), -1.0);
  EXPECT_EQ(math::IsLeft({0, 0}, {1, 0}, {2, 0}), 0.0);

  // Collinearity is strict (<), coplanarity inclusive (<=): at eps 0 only the
  // latter accepts exact input.
  EXPECT_TRUE(math::IsCollinear3D({0, 0, 0}, {1, 1, 1}, {3, 3, 3}));
  EXPECT_FALSE(math::IsCollinear3D({0, 0, 0}, {1, 1, 1}, {3, 3, 3}, 0));
  // Being 0.001 off in z is too much for the default tolerance, while the explicit 0.01 on the
  // next line accepts it.
  EXPECT_FALSE(math::IsCollinear3D({0, 0, 0}, {1, 1, 1}, {3, 3, 3.001}));
  EXPECT_TRUE(math::IsCollinear3D({0, 0, 0}, {1, 1, 1}, {3, 3, 3.001}, 0.01));
  EXPECT_TRUE(math::IsCollinear2D({0, 0}, {1, 2}, {2, 4}));
  EXPECT_FALSE(math::IsCollinear2D({0, 0}, {1, 2}, {2, 4.5}));

  EXPECT_TRUE(math::IsCoplanar3D({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 7, 0}, 0));
  EXPECT_FALSE(math::IsCoplanar3D({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
  // The measure is |b - a| times the triple product: 2 * 1 here.
  EXPECT_TRUE(math::IsCoplanar3D({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 0.5}, 2));
  // The measure of 2 passes a bound of exactly 2 above and fails just below it, which pins both
  // the scale factor and the inclusive comparison.
  EXPECT_FALSE(math::IsCoplanar3D({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 0.5}, 1.99));
  // In two dimensions the question becomes whether four points share one line: points on y = x
  // pass, the corners of a unit square do not.
  EXPECT_TRUE(math::IsCoplanar2D({0, 0}, {1, 1}, {2, 2}, {-3, -3}));
  EXPECT_FALSE(math::IsCoplanar2D({0, 0}, {1, 0}, {0, 1}, {1, 1}));
}

TEST(MathSolveQuadratic, RootsInOrderAndTheDegenerateAnswers) {
  const double inf = std::numeric_limits<double>::infinity();
  // Roots come back in ascending order, also for negative a. With a = 0 the single root goes to x2
  // and x1 is -inf: 2x - 4 = 0 gives 2. With a and b both 0 the answer is true with two zeros,
  // even for c = 7, so true alone does not prove that a root exists.
  const struct {
    double a, b, c;
    bool ok;
    double x1, x2;
  } cases[] = {{1, 0, -4, true, -2, 2},      {1, 0, 4, false, 0, 0},  {0, 0, 7, true, 0, 0},
               {2, -10, 12, true, 2, 3},     {1, 2, 1, true, -1, -1}, {0, 2, -4, true, -inf, 2},
               {-1, 0, 9, true, -3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
    // Starting from 5 shows that both outputs are written even when the function returns false.
    double x1 = 5, x2 = 5;
    EXPECT_EQ(math::SolveQuadratic(c.a, c.b, c.c, x1, x2), c.ok);
    EXPECT_DOUBLE_EQ(x1, c.x1);
    EXPECT_DOUBLE_EQ(x2, c.x2);
  }
  // The small root of a badly scaled equation keeps its precision.
  double x1, x2;
  // The textbook formula would subtract two numbers near 1e8, where neighbouring doubles are about
  // 1.5e-8 apart, and so lose a root of 1e-8.
  ASSERT_TRUE(math::SolveQuadratic(1, -1e8, 1, x1, x2));
  EXPECT_NEAR(x1, 1e-8, 1e-22);
  EXPECT_NEAR(x2, 1e8, 1e-6);
}

TEST(MathPowerOf10, TableAndOutOfRange) {
  // The loop multiplies once more after i = 9, reaching 1e10, which does not fit a 32-bit int.
  long long expected = 1;
  for (int i = 0; i <= 9; ++i, expected *= 10) EXPECT_EQ(math::PowerOf10(i), expected);
  for (int bad : {-1, 10}) {
    try {
      math::PowerOf10(bad);
      // Reached only when no exception was thrown, so a silent return for a bad index also fails.
      ADD_FAILURE() << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), "Index out op range");
    }
  }
}

TEST(MathModuloIteration, VisitsTheCycleOfZeroOnce) {
  const int big = std::numeric_limits<int>::max();
  // Starting at 0, the step is added modulo n until 0 comes round again; 6 and 2 share a factor,
  // so only 0, 2, 4 appear. Negative values follow the C++ remainder, which takes the dividend's
  // sign: -4 - 2 = -6, and -6 % 5 = -1. An n of 0 yields nothing. In the last row, adding the step
  // to 1 would overflow an int, yet 2 must follow.
  const struct {
    int n, step;
    std::vector<int> values;
  } cases[] = {{5, 2, {0, 2, 4, 1, 3}}, {6, 2, {0, 2, 4}},     {5, 0, {0}},       {5, 5, {0}},
               {0, 3, {}},              {5, -2, {0, -2, -4, -1, -3}}, {-4, 3, {0, 3, 2, 1}}, {3, big, {0, 1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.step);
    std::vector<int> got;
    for (int v : math::ModuloIteration(c.n, c.step)) got.push_back(v);
    EXPECT_EQ(got, c.values);
  }
}

TEST(TriangleAspectRatio, EquilateralRightAndDegenerate) {
  EXPECT_NEAR(triangleAspectRatio({0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}), 1, 1e-12);
  // The expected values agree with circumradius over twice the inradius: 0.7071 / (2 * 0.2929) is
  // about 1.207 here, and 1 for the equilateral triangle, so larger means worse.
  EXPECT_NEAR(triangleAspectRatio({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), (1 + std::sqrt(2.0)) / 2, 1e-12);
  // A triangle without area gets DBL_MAX, a finite value that still compares as worst, instead of
  // infinity or NaN.
  EXPECT_EQ(triangleAspectRatio({0, 0, 0}, {1, 0, 0}, {3, 0, 0}), DBL_MAX);
  EXPECT_EQ(triangleAspectRatio({1, 1, 1}, {1, 1, 1}, {1, 1, 1}), DBL_MAX);
  EXPECT_GT(triangleAspectRatio({0, 0, 0}, {1, 0, 0}, {0.5, 0.01, 0}), 10);
}
