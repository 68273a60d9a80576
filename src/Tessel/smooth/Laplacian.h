#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

namespace wold::alg {

// Every value other than Cotan acts as Unit.
enum class EdgeWeights : int { Unit = 0, Cotan = 1 };
// Every value other than NeiArea acts as Unit.
enum class VertexMass : int { Unit = 0, NeiArea = 1 };

// Places free vertices so that the Laplacian at every free vertex and at the
// fixed vertices of their first ring meets a target in the least-squares
// sense: zero (a membrane spanned by the fixed surroundings) or its value on
// the shape at init (the patch keeps its detail). The equations follow the
// topology at init, which must not change before the last apply. A singular
// or failed solve (a component without fixed vertices) leaves positions and
// values as they were.
class TESSEL_API Laplacian {
 public:
  // Every value other than Yes acts as No.
  enum class RememberShape : int { Yes = 0, No = 1 };

  using SparseMatrix = Eigen::SparseMatrix<double>;

  class TESSEL_API Solver {
   public:
    virtual ~Solver();
    // Factorises a square symmetric matrix; false when that failed.
    virtual bool compute(const SparseMatrix& A) = 0;
    // May be called from several threads at once on one factorisation.
    virtual Eigen::VectorXd solve(const Eigen::VectorXd& rhs) = 0;
  };

  explicit Laplacian(Tessel& mesh);
  Laplacian(Laplacian&& other) noexcept;
  Laplacian(const Laplacian&) = delete;
  Laplacian& operator=(const Laplacian&) = delete;
  ~Laplacian();

  // A free vertex without neighbours (weight sum 0) counts as fixed. The
  // excluded set of earlier fixVertex calls is kept.
  void init(const VertBitSet& freeVerts, EdgeWeights weights, VertexMass mass, RememberShape rem);
  // Makes v fixed; with smooth false its own equation leaves the system too.
  void fixVertex(VertId v, bool smooth = true);
  // Moves v first (one mesh edit, only a vertex in use).
  void fixVertex(VertId v, const Vector3d& position, bool smooth = true);
  void updateSolver();
  // The free vertices in use get their solved positions.
  void apply();
  // Solves the same system (target zero) for one scalar per vertex; the free
  // vertices' values become the solution rounded to single precision.
  void applyToScalar(WoldVector<double, VertId>& values);

  const VertBitSet& region() const { return region_; }
  const VertBitSet& freeVerts() const { return freeVerts_; }
  const VertBitSet& firstLayerFixedVerts() const { return firstLayerFixedVerts_; }

 private:
  struct VertexEquation {
    Vector3d target;
    double centreWeight = 0;
    int firstTerm = 0;
  };
  struct EquationTerm {
    double weight = 0;
    VertId neighbour;
  };

  void internaUpdateSolver();
  void internalUpdateRhs();
  int equationOf(VertId v) const;
  // Calls term(weight, neighbour) for the terms of an equation.
  template <class Term>
  void forEachTerm(int eq, Term&& term) const;

  Tessel& mesh_;
  VertBitSet region_;
  VertBitSet freeVerts_;
  VertBitSet excluded_;
  VertBitSet firstLayerFixedVerts_;
  std::vector<VertexEquation> equations_;
  std::vector<EquationTerm> terms_;
  std::vector<int> equationIndex_;
  std::vector<int> column_;
  Eigen::SparseMatrix<double, Eigen::RowMajor> A_;
  bool factorCurrent_ = false;
  // False when the last factorisation failed.
  bool factorOk_ = false;
  std::unique_ptr<Solver> solver_;
  bool rhsCurrent_ = false;
  Eigen::VectorXd rhs_[3];
  // Vertex of each row: the free vertices, then the first-layer ones.
  std::vector<VertId> rowVerts_;
  int freeCount_ = 0;
};

}  // namespace wold::alg
