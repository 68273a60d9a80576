/*
 * Splits a quadratic energy into known and unknown rows so that one factorisation serves many
 * right-hand sides. precompute sorts the entries of Q into the unknown block, which it factorises,
 * and the coupling block Quk_; solve then needs only a product and triangular solves for each
 * column of Y.
 */
#include "Tessel/smooth/FixedQuadraticSolver.h"

namespace wold::alg {

bool FixedQuadraticSolver::precompute(const Eigen::SparseMatrix<double>& Q, const std::vector<int>& known) {
  ready_ = false;
  size_ = Q.rows();
  known_ = known;
  // Block position of each row: >= 0 among the unknowns, -1 - k for known k.
  std::vector<int> slot(size_t(size_), 0);
  // With four rows and known {2, 0}, slot ends as {-2, 0, -1, 1}: rows 1 and 3 are the unknowns. A
  // negative slot met in this loop means a repeated row, which is rejected.
  for (size_t k = 0; k < known.size(); ++k) {
    if (known[k] < 0 || known[k] >= size_ || slot[size_t(known[k])] < 0) return false;
    slot[size_t(known[k])] = -1 - int(k);
  }
  unknown_.clear();
  for (int i = 0; i < int(size_); ++i)
    if (slot[size_t(i)] == 0) {
      slot[size_t(i)] = int(unknown_.size());
      unknown_.push_back(i);
    }

  std::vector<Eigen::Triplet<double>> uu, uk;
  for (int col = 0; col < Q.outerSize(); ++col)
    for (Eigen::SparseMatrix<double>::InnerIterator it(Q, col); it; ++it) {
      const int r = slot[size_t(it.row())], c = slot[size_t(it.col())];
      // Known rows have no equation to satisfy, so only the rows of unknowns are gathered.
      if (r < 0) continue;
      if (c >= 0)
        uu.emplace_back(r, c, it.value());
      else
        uk.emplace_back(r, -1 - c, it.value());
    }
  const auto nu = Eigen::Index(unknown_.size()), nk = Eigen::Index(known.size());
  Quk_.resize(nu, nk);
  Quk_.setFromTriplets(uk.begin(), uk.end());
  if (nu > 0) {
    Eigen::SparseMatrix<double> Quu(nu, nu);
    Quu.setFromTriplets(uu.begin(), uu.end());
    ldlt_.compute(Quu);
    if (ldlt_.info() != Eigen::Success) return false;
  }
  ready_ = true;
  return true;
}

bool FixedQuadraticSolver::solve(const Eigen::MatrixXd& Y, Eigen::MatrixXd& Z) const {
  if (!ready_ || Y.rows() != Eigen::Index(known_.size())) return false;
  Z.resize(size_, Y.cols());
  for (size_t k = 0; k < known_.size(); ++k) Z.row(known_[k]) = Y.row(Eigen::Index(k));
  if (unknown_.empty()) return true;
  const Eigen::MatrixXd rhs = -(Quk_ * Y);
  const Eigen::MatrixXd zu = ldlt_.solve(rhs);
  if (ldlt_.info() != Eigen::Success) return false;
  for (size_t u = 0; u < unknown_.size(); ++u) Z.row(unknown_[u]) = zu.row(Eigen::Index(u));
  return true;
}

}  // namespace wold::alg
