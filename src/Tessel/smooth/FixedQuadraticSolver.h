#pragma once

#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace wold::alg {

// Minimises 1/2 z'Qz over the columns of z with the known rows held at given
// values: the free rows solve Q_uu z_u = -Q_uk y. The factorisation of Q_uu
// is kept for every later solve with the same known rows.
class FixedQuadraticSolver {
 public:
  // Q symmetric and positive semidefinite; `known` distinct rows of Q. False
  // when the factorisation fails.
  bool precompute(const Eigen::SparseMatrix<double>& Q, const std::vector<int>& known);
  // Y holds one row per known row, in the order given to precompute; Z gets
  // every row. False before a successful precompute or when Y's row count
  // differs from the known rows.
  bool solve(const Eigen::MatrixXd& Y, Eigen::MatrixXd& Z) const;

 private:
  bool ready_ = false;
  Eigen::Index size_ = 0;
  std::vector<int> known_;
  std::vector<int> unknown_;
  Eigen::SparseMatrix<double> Quk_;
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt_;
};

}  // namespace wold::alg
