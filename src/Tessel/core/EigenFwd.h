#pragma once

// Declares the two dense matrix types of the region export without pulling
// the matrix library's headers into every user of the mesh; the definition
// comes from <Eigen/Core> where the matrices are filled or read.
namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}  // namespace Eigen

namespace wold {

using EigenMatrixXd = Eigen::Matrix<double, -1, -1, 0, -1, -1>;
using EigenMatrixXi = Eigen::Matrix<int, -1, -1, 0, -1, -1>;

}  // namespace wold
