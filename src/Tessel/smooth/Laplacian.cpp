/*
 * Places free vertices, or a scalar on them, so that equations tying each vertex to the weighted
 * mean of its neighbours hold as well as possible in the least squares sense. init builds the
 * equations from the present mesh; fixVertex then removes unknowns or changes constraints; apply
 * and applyToScalar bring the factorisation and right-hand side up to date before solving. Two
 * flags, factorCurrent_ and rhsCurrent_, let repeated calls redo only the stale part.
 */
#include "Tessel/smooth/Laplacian.h"

#include <algorithm>
#include <cmath>

#include <Eigen/SparseCholesky>

#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshMeasures.h"
#include "Tessel/paths/VertexWalk.h"
#include "Tessel/repair/RegionGrow.h"
#include "Tessel/smooth/AnchoredRows.h"

namespace wold::alg {

namespace {

bool allFinite(const Eigen::VectorXd& v) { return v.allFinite(); }

}  // namespace

Laplacian::Solver::~Solver() = default;

Laplacian::Laplacian(Tessel& mesh) : mesh_(mesh) {}
Laplacian::Laplacian(Laplacian&& other) noexcept = default;
Laplacian::~Laplacian() = default;

void Laplacian::init(const VertBitSet& freeVerts, EdgeWeights weights, VertexMass mass, RememberShape rem) {
  class SimplicialLDLTSolver final : public Solver {
   public:
    bool compute(const SparseMatrix& A) override {
      ldlt_.compute(A);
      return ldlt_.info() == Eigen::Success;
    }
    Eigen::VectorXd solve(const Eigen::VectorXd& rhs) override { return ldlt_.solve(rhs); }

   private:
    Eigen::SimplicialLDLT<SparseMatrix> ldlt_;
  };
  solver_ = std::make_unique<SimplicialLDLTSolver>();
  factorCurrent_ = false;

  freeVerts_ = freeVerts;
  region_ = freeVerts;
  // Equations are needed one ring beyond the free vertices, since the fixed vertices next to them
  // also take part in the fit.
  expand(mesh_, region_, 1);
  equationIndex_.assign(region_.size(), -1);
  equations_.clear();
  terms_.clear();

  const bool cotan = weights == EdgeWeights::Cotan;
  const bool byArea = mass == VertexMass::NeiArea;
  const bool remember = rem == RememberShape::Yes;
  std::vector<EquationTerm> ring;
  for (VertId v = region_.findFirst(); v.isValid(); v = region_.findNext(v)) {
    ring.clear();
    double sum = 0;
    Vector3d weighted;
    forEachOutgoing(mesh_, v, [&](HEdgeId h) {
      // The clamp keeps near-degenerate triangles, whose cotangents grow without bound, from
      // dominating a row.
      const double w = cotan ? std::clamp(math::leftCotan(mesh_, h) + math::leftCotan(mesh_, twin(h)), -1.0, 10.0) : 1.0;
      const VertId n = mesh_.HEDest(h);
      ring.push_back({-w, n});
      sum += w;
      weighted += w * mesh_.GetVertex(n);
    });
    // Without a weight sum the vertex has no equation; a free one is held
    // where it is rather than left without a row.
    if (sum == 0) {
      if (freeVerts_.test(v)) freeVerts_.reset(v);
      continue;
    }
    double s = 1;
    if (byArea) {
      const double L = math::dirDblArea(mesh_, v).length();
      // A double area of 4 gives s = 0.5; the squared residual of the row is thus weighted by 1 /
      // L.
      if (L > 0) s = 1 / std::sqrt(L);
    }
    equationIndex_[size_t(v.id)] = int(equations_.size());
    VertexEquation eq;
    eq.centreWeight = s;
    eq.firstTerm = int(terms_.size());
    eq.target = remember ? s * (mesh_.GetVertex(v) - weighted / sum) : Vector3d();
    // Four neighbours of weight 1 give terms of -0.25 s each beside the centre's s, so the row
    // yields zero when all values are equal.
    for (const EquationTerm& t : ring) terms_.push_back({t.weight * s / sum, t.neighbour});
    equations_.push_back(eq);
  }
  // Closing entry: forEachTerm finds the end of an equation at the firstTerm of the next, so the
  // last one needs a successor.
  equations_.push_back({Vector3d(), 0.0, int(terms_.size())});
}

int Laplacian::equationOf(VertId v) const {
  return v.id >= 0 && size_t(v.id) < equationIndex_.size() ? equationIndex_[size_t(v.id)] : -1;
}

template <class Term>
void Laplacian::forEachTerm(int eq, Term&& term) const {
  for (int k = equations_[size_t(eq)].firstTerm; k < equations_[size_t(eq) + 1].firstTerm; ++k)
    term(terms_[size_t(k)].weight, terms_[size_t(k)].neighbour);
}

void Laplacian::fixVertex(VertId v, bool smooth) {
  // The position may have changed, so the right-hand side is stale in any case. The factorisation
  // does not depend on positions after init and is dropped only when the vertex leaves the
  // unknowns or its own equation enters or leaves the system; moving an already fixed vertex again
  // thus stays cheap.
  rhsCurrent_ = false;
  if (freeVerts_.test(v)) {
    freeVerts_.reset(v);
    factorCurrent_ = false;
  }
  if (v.id < 0) return;
  if (excluded_.test(v) != !smooth) {
    excluded_.setGrowing(v, !smooth);
    factorCurrent_ = false;
  }
}

void Laplacian::fixVertex(VertId v, const Vector3d& position, bool smooth) {
  mesh_.SetVertex(v, position);
  fixVertex(v, smooth);
}

void Laplacian::updateSolver() {
  internaUpdateSolver();
  internalUpdateRhs();
}

void Laplacian::internaUpdateSolver() {
  if (factorCurrent_) return;
  factorCurrent_ = true;
  freeCount_ = int(freeVerts_.count());
  if (freeCount_ == 0) {
    // With no unknowns there are no rows to build, so marking the right-hand side current makes
    // internalUpdateRhs return at once.
    rhsCurrent_ = true;
    return;
  }
  rhsCurrent_ = false;
  column_.assign(std::max(freeVerts_.size(), region_.size()), -1);
  rowVerts_.clear();
  // Free vertices take the first rows in column order, so row r below freeCount_ belongs to
  // unknown r; the rows of the fixed first layer follow. The later tests against freeCount_ rely
  // on this.
  for (VertId v = freeVerts_.findFirst(); v.isValid(); v = freeVerts_.findNext(v)) {
    column_[size_t(v.id)] = int(rowVerts_.size());
    rowVerts_.push_back(v);
  }
  firstLayerFixedVerts_ = freeVerts_;
  expand(mesh_, firstLayerFixedVerts_, 1);
  firstLayerFixedVerts_ -= excluded_;
  firstLayerFixedVerts_ -= freeVerts_;
  for (VertId v = firstLayerFixedVerts_.findFirst(); v.isValid(); v = firstLayerFixedVerts_.findNext(v))
    if (equationOf(v) >= 0) rowVerts_.push_back(v);

  auto columnOf = [&](VertId n) { return n.id >= 0 && size_t(n.id) < column_.size() ? column_[size_t(n.id)] : -1; };
  std::vector<Eigen::Triplet<double>> triplets;
  AnchoredRows groups{size_t(freeCount_)};
  for (int r = 0; r < int(rowVerts_.size()); ++r) {
    const int eq = equationOf(rowVerts_[size_t(r)]);
    if (r < freeCount_) triplets.emplace_back(r, r, equations_[size_t(eq)].centreWeight);
    forEachTerm(eq, [&](double w, VertId n) {
      const int c = columnOf(n);
      if (c >= 0) triplets.emplace_back(r, c, w);
      if (r >= freeCount_ || w == 0) return;
      if (c >= 0)
        groups.join(r, c);
      else
        groups.anchor(r);
    });
  }
  // Free vertices cut off from every fixed one (a whole component) have no
  // unique placement: refuse rather than move them to an arbitrary one.
  if (!groups.allAnchored()) {
    factorOk_ = false;
    return;
  }
  A_.resize(int(rowVerts_.size()), freeCount_);
  A_.setFromTriplets(triplets.begin(), triplets.end());
  // There can be more rows than unknowns, so the normal equations A'A x = A'b are solved; their
  // matrix is symmetric, as LDLT requires.
  const SparseMatrix normal = SparseMatrix(A_.transpose()) * A_;
  factorOk_ = solver_->compute(normal);
}

void Laplacian::internalUpdateRhs() {
  if (rhsCurrent_) return;
  rhsCurrent_ = true;
  const int rows = int(rowVerts_.size());
  Eigen::VectorXd b[3] = {Eigen::VectorXd(rows), Eigen::VectorXd(rows), Eigen::VectorXd(rows)};
  for (int r = 0; r < rows; ++r) {
    const VertId v = rowVerts_[size_t(r)];
    const int eq = equationOf(v);
    Vector3d value = equations_[size_t(eq)].target;
    forEachTerm(eq, [&](double w, VertId n) {
      // Known terms move to the right: a fixed neighbour at x = 8 with weight -0.25 adds 2. Free
      // positions are not read, so the moves made by apply do not make the result stale.
      if (!freeVerts_.test(n)) value -= w * mesh_.GetVertex(n);
    });
    if (r >= freeCount_) value -= equations_[size_t(eq)].centreWeight * mesh_.GetVertex(v);
    b[0][r] = value.x;
    b[1][r] = value.y;
    b[2][r] = value.z;
  }
  Parallel::For(0, 3, Parallel::CallSimplyMaker{}, [&](int c) { rhs_[c] = A_.transpose() * b[c]; });
}

void Laplacian::apply() {
  if (freeVerts_.none()) return;
  updateSolver();
  if (!factorOk_) return;
  Eigen::VectorXd x[3];
  Parallel::For(0, 3, Parallel::CallSimplyMaker{}, [&](int c) { x[c] = solver_->solve(rhs_[c]); });
  // All three coordinates are checked before the first write, so a failed solve leaves the mesh as
  // it was.
  for (const Eigen::VectorXd& s : x)
    if (s.size() != freeCount_ || !allFinite(s)) return;
  for (int r = 0; r < freeCount_; ++r) {
    const VertId v = rowVerts_[size_t(r)];
    if (mesh_.Valid(v)) mesh_.SetVertex(v, Vector3d(x[0][r], x[1][r], x[2][r]));
  }
}

void Laplacian::applyToScalar(WoldVector<double, VertId>& values) {
  if (freeVerts_.none()) return;
  updateSolver();
  if (!factorOk_) return;
  auto valueOf = [&](VertId n) { return n.id >= 0 && size_t(n.id) < values.size() ? values[n] : 0.0; };
  const int rows = int(rowVerts_.size());
  Eigen::VectorXd b(rows);
  for (int r = 0; r < rows; ++r) {
    const VertId v = rowVerts_[size_t(r)];
    const int eq = equationOf(v);
    // Remembered targets are left out: the scalar is fitted to zero differences, with the same
    // matrix and factorisation as the positions.
    double value = r >= freeCount_ ? -equations_[size_t(eq)].centreWeight * valueOf(v) : 0.0;
    forEachTerm(eq, [&](double w, VertId n) {
      if (!freeVerts_.test(n)) value -= w * valueOf(n);
    });
    b[r] = value;
  }
  const Eigen::VectorXd x = solver_->solve(A_.transpose() * b);
  if (x.size() != freeCount_ || !allFinite(x)) return;
  for (int r = 0; r < freeCount_; ++r) {
    const VertId v = rowVerts_[size_t(r)];
    if (size_t(v.id) >= values.size()) values.resize(size_t(v.id) + 1, 0.0);
    values[v] = double(float(x[r]));
  }
}

}  // namespace wold::alg
