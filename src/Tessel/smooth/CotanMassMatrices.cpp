/*
 * Builds an edge-weight matrix and a per-vertex area vector by visiting each face on its own and
 * adding its part to its three corners. Both functions take a corner's cotangent as the dot
 * product of its two edges over twice the face area, which needs no angle or trigonometric call.
 * Neither checks the indices in F, so every corner must name a row of V.
 */
#include "Tessel/smooth/CotanMassMatrices.h"

#include <array>
#include <vector>

#include <Eigen/Geometry>

namespace wold::alg {

namespace {

Eigen::Vector3d row(const Eigen::MatrixXd& V, int i) { return V.row(i).transpose(); }

}  // namespace

Eigen::SparseMatrix<double> cotangentMatrix(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  std::vector<Eigen::Triplet<double>> triplets;
  triplets.reserve(size_t(F.rows()) * 12);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const std::array<int, 3> c{F(f, 0), F(f, 1), F(f, 2)};
    const std::array<Eigen::Vector3d, 3> p{row(V, c[0]), row(V, c[1]), row(V, c[2])};
    const double doubleArea = (p[1] - p[0]).cross(p[2] - p[0]).norm();
    // Written as a negation so that a NaN area skips the face too.
    if (!(doubleArea > 0)) continue;
    for (int k = 0; k < 3; ++k) {
      // Corner k faces the edge (i, j).
      const int i = (k + 1) % 3, j = (k + 2) % 3;
      // The dot product is |a||b|cos and doubleArea is |a||b|sin, so the lengths cancel. In a
      // right triangle with legs 1, doubleArea is 1 and the cotangents are 0, 1 and 1.
      const double cot = (p[i] - p[k]).dot(p[j] - p[k]) / doubleArea;
      const double w = 0.5 * cot;
      triplets.emplace_back(c[i], c[j], w);
      triplets.emplace_back(c[j], c[i], w);
      triplets.emplace_back(c[i], c[i], -w);
      triplets.emplace_back(c[j], c[j], -w);
    }
  }
  Eigen::SparseMatrix<double> L(V.rows(), V.rows());
  // Duplicate triplets are summed, which is how the faces at an edge combine and how the diagonal
  // builds up.
  L.setFromTriplets(triplets.begin(), triplets.end());
  return L;
}

Eigen::VectorXd voronoiMassDiagonal(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  Eigen::VectorXd mass = Eigen::VectorXd::Zero(V.rows());
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const std::array<int, 3> c{F(f, 0), F(f, 1), F(f, 2)};
    const std::array<Eigen::Vector3d, 3> p{row(V, c[0]), row(V, c[1]), row(V, c[2])};
    const double doubleArea = (p[1] - p[0]).cross(p[2] - p[0]).norm();
    if (!(doubleArea > 0)) continue;
    const double area = 0.5 * doubleArea;
    std::array<double, 3> cosine{};  // dot product at each corner, sign only
    std::array<double, 3> cot{};
    for (int k = 0; k < 3; ++k) {
      const Eigen::Vector3d a = p[(k + 1) % 3] - p[k], b = p[(k + 2) % 3] - p[k];
      cosine[k] = a.dot(b);
      cot[k] = cosine[k] / doubleArea;
    }
    int obtuse = -1;
    for (int k = 0; k < 3; ++k)
      if (cosine[k] < 0) obtuse = k;
    for (int k = 0; k < 3; ++k) {
      double share;
      if (obtuse >= 0) {
        share = k == obtuse ? 0.5 * area : 0.25 * area;
      } else {
        // With legs 1 the right corner gets (1 + 1) / 8 = 0.25 and the others 0.125 each, together
        // the area 0.5.
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        // Edge k-i faces corner j, edge k-j faces corner i.
        share = ((p[i] - p[k]).squaredNorm() * cot[j] + (p[j] - p[k]).squaredNorm() * cot[i]) / 8.0;
      }
      mass[c[k]] += share;
    }
  }
  return mass;
}

}  // namespace wold::alg
