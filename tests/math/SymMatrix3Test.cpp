/*
 * Tests the eigenvalue solver for symmetric 3x3 matrices and what builds on such a decomposition:
 * the pseudoinverse and the principal frame of a point set. Hand-picked matrices cover repeated
 * and zero eigenvalues, where eigenvectors are not unique, and random ones are compared with
 * Eigen's iterative solver. Since eigenvectors are defined only up to sign, and up to a rotation
 * for repeated values, the checks mostly use properties such as residuals, orthogonality and
 * determinant instead of fixed vectors.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <vector>

#include "Tessel/math/SymMatrix3.h"

using namespace wold;

namespace {

// Eigenvectors are the rows of the matrix. The determinant must be +1, so a left-handed set fails
// even when its rows are orthonormal.
void expectFrame(const Matrix3d& e, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(e[i].length(), 1, tol) << i;
    for (int j = 0; j < i; ++j) EXPECT_NEAR(dot(e[i], e[j]), 0, tol) << i << j;
  }
  EXPECT_NEAR(e.det(), 1, tol);
}

// A zero vector would pass this residual check, so it has to be paired with a frame check that
// proves unit length.
void expectEigenpair(const SymMatrix3& a, double lambda, const Vector3d& v, double tol) {
  const Vector3d r = a * v - lambda * v;
  EXPECT_NEAR(r.length(), 0, tol) << lambda;
}

}  // namespace

TEST(SymMatrix3Eigens, EveryBranchGivesValuesAndARightHandedFrame) {
  // Matrix entries are listed as xx, xy, xz, yy, yz, zz. For a double eigenvalue any basis of its
  // plane is valid, so only the row of the single eigenvalue can be tied to an axis: with values
  // 1, 1, 4 that is row 2.
  const struct {
    const char* what;
    SymMatrix3 a;
    Vector3d values;
    int distinctAxis;  // row along a coordinate axis, -1 to skip
  } cases[] = {{"multiple of identity", {2, 0, 0, 2, 0, 2}, {2, 2, 2}, -1},
               {"distinct diagonal", {1, 0, 0, 2, 0, 3}, {1, 2, 3}, -1},
               {"double smallest (r >= 1)", {1, 0, 0, 1, 0, 4}, {1, 1, 4}, 2},
               {"double largest (r <= -1)", {1, 0, 0, 4, 0, 4}, {1, 4, 4}, 0},
               {"zero matrix", {}, {0, 0, 0}, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Matrix3d e;
    const Vector3d values = c.a.eigens(&e);
    EXPECT_NEAR(distance(values, c.values), 0, 1e-14);
    // Asking for vectors must not change the values, so this comparison is exact.
    EXPECT_EQ(c.a.eigens(), values);
    expectFrame(e);
    for (int i = 0; i < 3; ++i) expectEigenpair(c.a, values[i], e[i], 1e-12);
    if (c.distinctAxis >= 0) {
      EXPECT_NEAR(std::abs(e[c.distinctAxis][c.distinctAxis]), 1, 1e-14);
    }
  }
  Matrix3d e;
  SymMatrix3{2, 0, 0, 2, 0, 2}.eigens(&e);
  EXPECT_EQ(e, Matrix3d::identity());
  SymMatrix3{1, 0, 0, 2, 0, 3}.eigens(&e);
  // The absolute value leaves the sign of each eigenvector free.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(e[i][i]), 1, 1e-14) << i;
}

TEST(SymMatrix3Eigens, AgreesWithAnIterativeSolverOnRandomMatrices) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int k = 0; k < 200; ++k) {
    const SymMatrix3 a{u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)};
    Eigen::Matrix3d m;
    // Eigen's comma initialiser fills row by row, so the off-diagonal entries are given twice.
    m << a.xx, a.xy, a.xz, a.xy, a.yy, a.yz, a.xz, a.yz, a.zz;
    const Eigen::Vector3d expected = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(m).eigenvalues();
    Matrix3d e;
    const Vector3d values = a.eigens(&e);
    // Both solvers sort ascending, which lets the values be compared index by index.
    for (int i = 0; i < 3; ++i) ASSERT_NEAR(values[i], expected[i], 1e-10) << k;
    expectFrame(e, 1e-9);
    for (int i = 0; i < 3; ++i) expectEigenpair(a, values[i], e[i], 1e-8);
  }
}

TEST(SymMatrix3Eigens, EigenvectorPicksTheLongestCrossProduct) {
  const SymMatrix3 d{1, 0, 0, 2, 0, 3};
  // Subtracting 1 from the diagonal leaves rows (0, 0, 0), (0, 1, 0) and (0, 0, 2); the cross
  // product of the last two is (2, 0, 0).
  EXPECT_EQ(d.eigenvector(1), Vector3d(2, 0, 0));  // rows 1 and 2, not normalised
  EXPECT_EQ(d.eigenvector(3), Vector3d(0, 0, 2));
  const Vector3d mid = d.eigenvector(2);
  EXPECT_NEAR(std::abs(mid.normalized().y), 1, 1e-15);
  // When every row vanishes there is no cross product to pick and the result is the zero vector,
  // so normalising it blindly would not give a direction.
  EXPECT_EQ(SymMatrix3{}.eigenvector(0), Vector3d());
}

TEST(SymMatrix3Pseudoinverse, DropsSmallEigenvaluesRelativeToTheLargest) {
  const SymMatrix3 rank1 = SymMatrix3{2, 0, 0, 0, 0, 0}.pseudoinverse(1e-6);
  // Only the eigenvalue 2 is inverted, to 0.5. The zero ones stay zero instead of becoming
  // infinite.
  EXPECT_NEAR(rank1.xx, 0.5, 1e-15);
  for (double v : {rank1.xy, rank1.xz, rank1.yy, rank1.yz, rank1.zz}) EXPECT_NEAR(v, 0, 1e-15);
  EXPECT_EQ(SymMatrix3{}.pseudoinverse(1e-6), SymMatrix3{});

  // Relative bound: 1e-7 against 1 is dropped at tol 1e-6, kept at 1e-8.
  const SymMatrix3 tiny{1, 0, 0, 1e-7, 0, 1};
  EXPECT_NEAR(tiny.pseudoinverse(1e-6).yy, 0, 1e-9);
  EXPECT_NEAR(tiny.pseudoinverse(1e-8).yy, 1e7, 1e-2);

  const SymMatrix3 full{4, 1, -1, 3, 0.5, 5};
  // The tolerance is the double epsilon, 2^-52, so no eigenvalue of this matrix is dropped and the
  // result acts as the true inverse.
  const SymMatrix3 inv = full.pseudoinverse(0x1p-52);
  for (const Vector3d v : {Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1), Vector3d(1, -2, 3)})
    EXPECT_NEAR(distance(full * (inv * v), v), 0, 1e-12);

  // A rank-2 matrix: A A+ A == A.
  const Vector3d p(1, 2, 0), q(0, 1, 1);
  // p and q are not parallel, so two squares give rank 2 and one eigenvalue is zero up to
  // rounding. The bound 1e-9 has to discard it.
  const SymMatrix3 rank2 = SymMatrix3::outerSquare(p) + 3.0 * SymMatrix3::outerSquare(q);
  const SymMatrix3 pinv = rank2.pseudoinverse(1e-9);
  for (const Vector3d v : {Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1)})
    EXPECT_NEAR(distance(rank2 * (pinv * (rank2 * v)), rank2 * v), 0, 1e-12);
}

TEST(PointMoments, PrincipalFrameOfLinesPlanesAndNothing) {
  EXPECT_EQ(PointMoments{}.principalFrame(), Affine3d::identity());

  PointMoments line;
  // Six points with i from -2 to 3 average i = 0.5, which puts the centroid at (1, 1, 1) + 0.5 *
  // (1, 2, 0) = (1.5, 2, 1).
  for (int i = -2; i <= 3; ++i) line.add(Vector3d(1, 1, 1) + double(i) * Vector3d(1, 2, 0));
  const Affine3d f = line.principalFrame();
  // Columns are ordered by increasing spread, so the line's direction is the last one.
  const Vector3d third = f.A.col(2);
  EXPECT_NEAR(std::abs(dot(third, Vector3d(1, 2, 0).normalized())), 1, 1e-12);
  EXPECT_NEAR(distance(f.b, Vector3d(1.5, 2, 1)), 0, 1e-12);
  EXPECT_NEAR(f.A.det(), 1, 1e-12);

  // Weighted points on the plane z = 2: least spread along z.
  PointMoments plane;
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(-5, 5);
  // The weights cycle through 1, 2, 3. The spread in y is 0.3 of that in x, which makes x the
  // widest axis.
  for (int i = 0; i < 50; ++i) plane.add({u(rng), 0.3 * u(rng), 2}, 1 + i % 3);
  const Affine3d g = plane.principalFrame();
  EXPECT_NEAR(std::abs(g.A.col(0).z), 1, 1e-12);
  // The sample is random, so x and y are slightly correlated and the axis may tilt a little; hence
  // the wide tolerance.
  EXPECT_NEAR(std::abs(g.A.col(2).x), 1, 0.05);  // most spread along x
  EXPECT_NEAR(g.A.det(), 1, 1e-12);
  EXPECT_NEAR(g.b.z, 2, 1e-12);
  // local origin maps to the centroid, and the frame is rigid.
  EXPECT_NEAR(distance(g({0, 0, 0}), g.b), 0, 1e-15);
  EXPECT_NEAR(distance(g({1, 0, 0}), g.b), 1, 1e-12);
}
