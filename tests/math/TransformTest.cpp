/*
 * Verifies rigid and linear maps: affine and 4x4 inverses, composition order, the quaternion that
 * turns one vector onto another, and the mapping of points from a plane to 2-D or to another
 * plane. Known small cases fix conventions and fallbacks, then seeded random or tilted inputs
 * check invariants such as round trips and preserved pairwise distances. Singular input has a
 * defined result that differs by type, the affine inverse falling back to an identity linear part
 * and the 4x4 inverse to a zero matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Tessel/math/Affine3.h"
#include "Tessel/math/Matrix4.h"
#include "Tessel/math/PlaneMath.h"
#include "Tessel/math/Quaternion.h"
#include "support/VectorExpect.h"

using namespace wold;

namespace {

// Fills the bottom row as well, so the inverse is tested on general matrices and not just affine
// ones.
Matrix4d randomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-2, 2);
  Matrix4d m;
  for (double& v : m.m) v = u(rng);
  return m;
}

Vector3d randomUnit(std::mt19937& rng) {
  std::normal_distribution<double> n;
  Vector3d v(n(rng), n(rng), n(rng));
  v.normalize();
  return v;
}

}  // namespace

TEST(Affine3Inverse, UndoesTheMapAndFallsBackToIdentityWhenSingular) {
  const Affine3d a(Matrix3d({2, 1, 0}, {0, 1, -1}, {1, 0, 3}), {4, -5, 6});
  const Affine3d inv = a.inverse();
  for (const Vector3d p : {Vector3d(0, 0, 0), Vector3d(1, 2, 3), Vector3d(-7, 0.5, 2)}) {
    expectNear(inv(a(p)), p, 1e-14);
    expectNear((a * inv)(p), p, 1e-14);
  }

  const Affine3d zeroRow(Matrix3d({1, 2, 3}, {0, 0, 0}, {4, 5, 6}), {1, 2, 3});
  // For a singular linear part the result only undoes the translation. It is not an inverse of the
  // map, and nothing in the returned value says so.
  const Affine3d back = zeroRow.inverse();
  EXPECT_EQ(back.A, Matrix3d::identity());
  EXPECT_EQ(back.b, Vector3d(-1, -2, -3));
}

TEST(Matrix4Product, AppliesTheRightFactorFirst) {
  Matrix4d scale;
  scale(0, 0) = 2;
  const Matrix4d shift = Matrix4d::translation({1, 0, 0});
  // Scaling first gives 3 * 2 + 1 = 7; in the other order it is (3 + 1) * 2 = 8.
  EXPECT_EQ((shift * scale)({3, 0, 0}), Vector3d(7, 0, 0));
  EXPECT_EQ((scale * shift)({3, 0, 0}), Vector3d(8, 0, 0));

  // The bottom row takes no part in mapping points.
  Matrix4d projective;
  // A projective mapping would divide by 5 * 1 + 9 = 14 for this point. Here the point must come
  // back unchanged.
  projective(3, 0) = 5;
  projective(3, 3) = 9;
  EXPECT_EQ(projective({1, 2, 3}), Vector3d(1, 2, 3));
}

TEST(Matrix4Inverse, AbsoluteDeterminantBoundDecidesSingularity) {
  // The determinant is s cubed: 1e-18 counts as singular and 1e-15 does not. The bound ignores
  // scale, so a plain uniform scaling by 1e-6 is rejected although it is mathematically
  // invertible.
  const struct {
    double s;
    bool invertible;
  } cases[] = {{1e-6, false}, {1e-5, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    Matrix4d m;
    m(0, 0) = m(1, 1) = m(2, 2) = c.s;
    const Matrix4d inv = m.inverse();
    if (!c.invertible) {
      // Singularity is reported by an all-zero matrix, which a caller has to look for.
      EXPECT_EQ(inv, Matrix4d::zero());
      continue;
    }
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(inv(i, j), i != j ? 0 : (i == 3 ? 1 : 1 / c.s), 1e-6);
  }

  std::mt19937 rng(3);
  for (int k = 0; k < 20; ++k) {
    const Matrix4d m = randomMatrix(rng);
    const Matrix4d p = m * m.inverse();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(p(i, j), i == j ? 1 : 0, 1e-9) << k;
  }
}

TEST(QuaternionRotationBetween, QuarterHalfAndZeroTurns) {
  const double h = 1 / std::sqrt(2.0);
  // Components are in x, y, z, w order and hold the half angle: a quarter turn about z has sin 45
  // in z and cos 45 in w. For a half turn many axes would do, so these rows pin the chosen one.
  // Lengths do not matter, and two zero vectors give the identity.
  const struct {
    const char* what;
    Vector3d from, to;
    Quaterniond q;
  } cases[] = {{"quarter about z", {1, 0, 0}, {0, 1, 0}, {0, 0, h, h}},
               {"half turn, x dominant", {1, 0, 0}, {-1, 0, 0}, {0, 0, 1, 0}},
               {"half turn, y dominant", {0, 2, 0}, {0, -1, 0}, {0, 0, -1, 0}},
               {"same direction", {0, 0, 3}, {0, 0, 1}, {0, 0, 0, 1}},
               {"two zero vectors", {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Quaterniond q = Quaterniond::rotationBetween(c.from, c.to);
    EXPECT_NEAR(q.x, c.q.x, 1e-15);
    EXPECT_NEAR(q.y, c.q.y, 1e-15);
    EXPECT_NEAR(q.z, c.q.z, 1e-15);
    EXPECT_NEAR(q.w, c.q.w, 1e-15);
  }
}

TEST(QuaternionRotationBetween, MatrixTurnsFromOntoToAndIsARotation) {
  std::mt19937 rng(11);
  std::vector<std::pair<Vector3d, Vector3d>> pairs;
  for (int k = 0; k < 30; ++k) pairs.emplace_back(randomUnit(rng), randomUnit(rng));
  for (int k = 0; k < 10; ++k) {
    const Vector3d v = randomUnit(rng);
    // Opposite vectors have a zero cross product and so no natural axis, and random directions
    // seldom hit that case, so it is added on purpose. The next line does the same for parallel
    // vectors of unequal length.
    pairs.emplace_back(v, -v);
    pairs.emplace_back(2.0 * v, v);
  }
  for (const auto& [from, to] : pairs) {
    const Matrix4d r = Quaterniond::rotationBetween(from, to).toMatrix4();
    // A rotation keeps length, so both sides are normalised before they are compared.
    expectNear(r(from.normalized()), to.normalized(), 1e-12);
    const Vector3d c0(r(0, 0), r(1, 0), r(2, 0)), c1(r(0, 1), r(1, 1), r(2, 1)), c2(r(0, 2), r(1, 2), r(2, 2));
    // A triple product of +1 rules out a reflection, which could also carry one vector onto the
    // other.
    EXPECT_NEAR(dot(c0, cross(c1, c2)), 1, 1e-12);
    EXPECT_NEAR(dot(c0, c1), 0, 1e-12);
    EXPECT_EQ(r(3, 3), 1);
    EXPECT_EQ(r(0, 3), 0);
  }
}

TEST(PlaneMath, FlatteningKeepsShapeAndDropsTheDistance) {
  const std::vector<Vector3d> onZ5 = {{1, 2, 5}, {-3, 0.5, 5}};
  // For a plane facing z the flattening leaves x and y as they are, and the distance 5 is lost, so
  // the 2-D points alone cannot restore the 3-D ones.
  const std::vector<Vector2d> xy = PlaneMath::TransformPointsOnPlaneToXYPlane(Plane3d({0, 0, 1}, 5.0), onZ5);
  ASSERT_EQ(xy.size(), 2u);
  EXPECT_EQ(xy[0], Vector2d(1, 2));
  EXPECT_EQ(xy[1], Vector2d(-3, 0.5));

  const std::vector<Vector2d> xz = PlaneMath::TransformPointsOnPlaneToXZPlane(Plane3d({0, 1, 0}, 2.0), {{3, 2, 4}});
  EXPECT_EQ(xz[0], Vector2d(3, 4));
  const std::vector<Vector2d> yz = PlaneMath::TransformPointsOnPlaneToYZPlane(Plane3d({1, 0, 0}, -1.0), {{-1, 6, 7}});
  EXPECT_EQ(yz[0], Vector2d(6, 7));

  // A tilted plane: distances between the flattened points are the 3-D ones.
  const Plane3d tilted(Vector3d(1, -2, 2), Vector3d(1, 1, 1));
  std::vector<Vector3d> pts;
  // The sample points lie off the plane and are projected first, because distances survive
  // flattening only for points on it.
  for (const Vector3d& p : {Vector3d(0, 0, 0), Vector3d(4, 1, -3), Vector3d(-2, 5, 1), Vector3d(1, 1, 9)})
    pts.push_back(tilted.project(p));
  // The three functions share one signature, so their pointers can sit in one list. Each must work
  // on a plane that is not parallel to its target plane.
  for (auto flatten : {&PlaneMath::TransformPointsOnPlaneToXYPlane, &PlaneMath::TransformPointsOnPlaneToYZPlane,
                       &PlaneMath::TransformPointsOnPlaneToXZPlane}) {
    const std::vector<Vector2d> f = flatten(tilted, pts);
    ASSERT_EQ(f.size(), pts.size());
    for (size_t i = 0; i < pts.size(); ++i)
      for (size_t j = 0; j < i; ++j) EXPECT_NEAR((f[i] - f[j]).length(), distance(pts[i], pts[j]), 1e-12);
  }
}

TEST(PlaneMath, PlaneToPlaneLandsOnTheTargetAndKeepsOffsets) {
  const Plane3d from(Vector3d(0, 1, 1), Vector3d(0, 2, 0));
  const Plane3d to(Vector3d(1, 0, 0), Vector3d(-4, 0, 0));
  // The fourth point is lifted 0.5 along the normal to show that height above the source plane
  // carries over to the target.
  const std::vector<Vector3d> pts = {from.project({1, 2, 3}), from.project({-5, 0, 2}), from.project({0, 0, 0}),
                                     from.project({3, 3, 3}) + 0.5 * from.normal};
  const std::vector<Vector3d> out = PlaneMath::TransformPointsOnPlaneToPlane(from, to, pts);
  ASSERT_EQ(out.size(), pts.size());
  // Only the first three points lie on the source plane; the lifted one is checked separately.
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(to.distance(out[i]), 0, 1e-12);
  EXPECT_NEAR(to.distance(out[3]), 0.5, 1e-12);
  // Equal pairwise distances, including those to the lifted point, show that the points are moved
  // without stretching.
  for (size_t i = 0; i < pts.size(); ++i)
    for (size_t j = 0; j < i; ++j) EXPECT_NEAR(distance(out[i], out[j]), distance(pts[i], pts[j]), 1e-12);
  EXPECT_TRUE(PlaneMath::TransformPointsOnPlaneToPlane(from, to, {}).empty());
}
