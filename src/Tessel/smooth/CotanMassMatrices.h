#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

namespace wold::alg {

// Operators of a triangle soup given as rows of V (positions) and F (corner
// rows). Faces of zero area add nothing to either.

// Symmetric n x n: entry (i, j) of each edge is 1/2 (cot a + cot b) over the
// angles opposite it, the diagonal the negated row sum (negative
// semidefinite).
Eigen::SparseMatrix<double> cotangentMatrix(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

// Mixed Voronoi area of each vertex: a non-obtuse face gives each corner its
// Voronoi share, an obtuse one half its area to the obtuse corner and a
// quarter to each other corner.
Eigen::VectorXd voronoiMassDiagonal(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

}  // namespace wold::alg
