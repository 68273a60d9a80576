/*
 * Compares the cotangent matrix, the Voronoi mass diagonal and the quadratic solver with values
 * that can be worked out by hand. The matrix functions take positions as rows of V and triangles
 * as rows of corner indices in F, either written out through points or exported from a mesh. The
 * solver must be given its matrix and known rows by precompute before solve can succeed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <Eigen/Core>

#include "Tessel/core/Tessel.h"
#include "Tessel/smooth/CotanMassMatrices.h"
#include "Tessel/smooth/FixedQuadraticSolver.h"
#include "support/MeshBuilders.h"

using namespace wold;

namespace {

Eigen::MatrixXd points(const std::vector<Eigen::Vector3d>& p) {
  Eigen::MatrixXd V(Eigen::Index(p.size()), 3);
  for (size_t i = 0; i < p.size(); ++i) V.row(Eigen::Index(i)) = p[i].transpose();
  return V;
}

}  // namespace

// The corner areas add up to the triangle area. The right triangle has area 0.5, split as 0.25 at
// the right angle and 0.125 at the others. The obtuse one has area 4 x 0.5 / 2 = 1, of which half
// goes to the obtuse corner and a quarter to each other corner.
TEST(CotanMassMatrices, MixedVoronoiAreasOfSingleTriangles) {
  const Eigen::MatrixXi F = (Eigen::MatrixXi(1, 3) << 0, 1, 2).finished();
  const double third = std::sqrt(3.0) / 12.0;
  const struct { const char* what; std::vector<Eigen::Vector3d> p; double m[3]; } cases[] = {
      {"equilateral", {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}}, {third, third, third}},
      {"right angle at 0", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0.25, 0.125, 0.125}},
      {"obtuse at 2", {{0, 0, 0}, {4, 0, 0}, {2, 0.5, 0}}, {0.25, 0.25, 0.5}},
      {"zero area", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Eigen::VectorXd m = alg::voronoiMassDiagonal(points(c.p), F);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], c.m[k], 1e-12) << k;
  }
  const Eigen::SparseMatrix<double> L =
      alg::cotangentMatrix(points({{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}}), F);
  // Edge 0-1 has one triangle, so its weight is half the cotangent of 60 degrees, 0.5 / sqrt(3).
  // The diagonal is minus the sum of the two edge weights at the vertex.
  EXPECT_NEAR(L.coeff(0, 1), 0.5 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(L.coeff(0, 0), -1.0 / std::sqrt(3.0), 1e-12);
}

TEST(CotanMassMatrices, CotangentLaplacianVanishesOnAFlatInterior) {
  const Tessel grid = testmesh::grid(4);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  std::vector<int> vertexMap, faceMap;
  std::vector<VertId> vertexRows;
  std::vector<FaceId> faceRows;
  grid.regionToMatrices(V, F, vertexMap, faceMap, vertexRows, faceRows);
  const Eigen::SparseMatrix<double> L = alg::cotangentMatrix(V, F);
  // Coordinates are linear functions on the flat grid, so their Laplacian is zero wherever the
  // ring of a vertex is closed. Boundary rows have an open ring and are only checked for a zero
  // sum.
  const Eigen::MatrixXd LV = L * V;
  for (size_t r = 0; r < vertexRows.size(); ++r) {
    EXPECT_NEAR(Eigen::VectorXd(L.row(Eigen::Index(r)).transpose()).sum(), 0, 1e-12);
    if (grid.IsBoundary(vertexRows[r])) continue;
    EXPECT_NEAR(LV.row(Eigen::Index(r)).norm(), 0, 1e-12) << r;
  }
  // The masses share out the whole area, 4 x 4 unit squares.
  EXPECT_NEAR(alg::voronoiMassDiagonal(V, F).sum(), 16.0, 1e-12);
}

TEST(FixedQuadraticSolver, HoldsKnownRowsAndMinimisesTheRest) {
  // 1/2 z'Qz with Q the path Laplacian of 0-1-2: the free middle row lands
  // on the mean of its ends.
  std::vector<Eigen::Triplet<double>> t = {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 2},
                                           {1, 2, -1}, {2, 1, -1}, {2, 2, 1}};
  Eigen::SparseMatrix<double> Q(3, 3);
  Q.setFromTriplets(t.begin(), t.end());
  alg::FixedQuadraticSolver solver;
  Eigen::MatrixXd Z;
  EXPECT_FALSE(solver.solve(Eigen::MatrixXd::Zero(2, 1), Z));
  // A row listed twice as known is refused.
  EXPECT_FALSE(solver.precompute(Q, {0, 0}));
  // Values are matched to known rows in the order given here, not in ascending order: 4 goes to
  // row 2 and 1 to row 0, so the middle becomes (4 + 1) / 2 = 2.5.
  ASSERT_TRUE(solver.precompute(Q, {2, 0}));
  ASSERT_TRUE(solver.solve((Eigen::MatrixXd(2, 1) << 4, 1).finished(), Z));
  EXPECT_EQ(Z(2, 0), 4);
  EXPECT_EQ(Z(0, 0), 1);
  EXPECT_NEAR(Z(1, 0), 2.5, 1e-12);
  // Three values for two known rows do not fit and are refused.
  EXPECT_FALSE(solver.solve(Eigen::MatrixXd::Zero(3, 1), Z));
}
