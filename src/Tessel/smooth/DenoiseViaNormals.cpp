/*
 * Smooths a mesh in two stages: first the face normals, then the vertex positions that fit them.
 * The normal stage alternates between smoothing the normals and updating a per-edge indicator,
 * which drops towards 0 where neighbouring normals disagree and so weakens smoothing across that
 * edge. The position stage factorises one least-squares system in prepare and reuses it in each
 * run, turning the faces towards their target normals while holding the vertices near a guide. The
 * mesh is written only at the very end, once every valid position has proved finite.
 */
#include "Tessel/smooth/DenoiseViaNormals.h"

#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/geometry/CanceledError.h"
#include "Tessel/smooth/Relaxation.h"

namespace wold::alg {

namespace {

using SparseMatrix = Eigen::SparseMatrix<double>;
// Reads the lower triangle only and takes it as symmetric.
using LowerLDLT = Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower>;
using Triplets = std::vector<Eigen::Triplet<double>>;

// A NaN length fails the test too, so the division happens only for a positive length.
Vector3d unitOrZero(const Vector3d& v) {
  const double len = v.length();
  return len > 0 ? v / len : Vector3d();
}

// Solves the three coordinate systems on one factorisation, one task each.
void solveAxes(const LowerLDLT& ldlt, const Eigen::VectorXd (&rhs)[3], Eigen::VectorXd (&x)[3]) {
  // The tasks share the factorisation for reading only, and each writes its own x.
  Parallel::For(0, 3, Parallel::CallSimplyMaker{}, [&](int axis) { x[axis] = ldlt.solve(rhs[axis]); });
}

// The system of one normal-smoothing solve.
SparseMatrix normalSystem(const Tessel& mesh, const FaceNormals& normals, const EdgeIndicator& v, float gamma) {
  const auto n = Eigen::Index(normals.size());
  Triplets triplets;
  triplets.reserve(size_t(n) * 4);
  for (Eigen::Index i = 0; i < n; ++i) {
    const FaceId f(i);
    // The starting 1 ties the face to its input normal. An invalid slot keeps just this 1, so its
    // row cannot make the matrix singular.
    float d = 1;
    if (mesh.Valid(f)) {
      const Index<HEdgeId, 3> h = mesh.HETriangleEdges(f);
      float c[3], length[3];
      FaceId across[3];
      float perimeter = 0;
      for (int k = 0; k < 3; ++k) {
        const EdgeId e = edgeOf(h[k]);
        length[k] = float(mesh.GetEdgeLength(e));
        across[k] = mesh.HERight(h[k]);
        const float ve = size_t(e.id) < v.size() ? v[e] : 1.0f;
        // An indicator of 0 cuts the coupling over this edge, so the normals on its two sides no
        // longer pull on each other; 1 leaves it whole.
        c[k] = ve * ve * (length[k] * gamma);
        perimeter += length[k];
      }
      if (perimeter > 0)
        for (int k = 0; k < 3; ++k) {
          if (!across[k].isValid() || size_t(across[k].id) >= size_t(n)) continue;
          // The same weight goes on the diagonal and, negated, to the neighbour, so the row sums
          // to 1 and equal normals stay as they are. With three unit edges, gamma 3 and v 1, each
          // weight is 3 / 3 = 1, giving a diagonal of 4 and three entries of -1.
          d += c[k] / perimeter;
          // A zero weight is stored as well, so the pattern does not depend on v and an ordering
          // found once stays usable.
          triplets.emplace_back(i, across[k].id, double(-c[k] / perimeter));
        }
    }
    triplets.emplace_back(i, i, double(d));
  }
  SparseMatrix A(n, n);
  A.setFromTriplets(triplets.begin(), triplets.end());
  return A;
}

// One normal-smoothing solve; the ordering is analysed on the first call of a
// solver only, as the pattern stays the same while the faces do.
void smoothNormals(const Tessel& mesh, FaceNormals& normals, const EdgeIndicator& v, float gamma, LowerLDLT& ldlt,
                   bool& analysed) {
  if (normals.empty()) return;
  const SparseMatrix A = normalSystem(mesh, normals, v, gamma);
  // The flag must travel with this solver object: factorize needs the ordering that analyzePattern
  // leaves in it.
  if (!analysed) {
    ldlt.analyzePattern(A);
    analysed = true;
  }
  ldlt.factorize(A);
  const auto n = Eigen::Index(normals.size());
  Eigen::VectorXd rhs[3] = {Eigen::VectorXd(n), Eigen::VectorXd(n), Eigen::VectorXd(n)}, x[3];
  for (Eigen::Index i = 0; i < n; ++i) {
    const Vector3d& p = normals[FaceId(i)];
    rhs[0][i] = p.x;
    rhs[1][i] = p.y;
    rhs[2][i] = p.z;
  }
  solveAxes(ldlt, rhs, x);
  // Averaging unit normals that differ gives shorter vectors, so the length is restored here.
  Parallel::For(Eigen::Index(0), n, Parallel::CallSimplyMaker{},
                [&](Eigen::Index i) { normals[FaceId(i)] = unitOrZero(Vector3d(x[0][i], x[1][i], x[2][i])); });
}

// Squared difference of the two side normals of an edge with faces on both
// sides, else -1.
double sideNormalGap(const Tessel& mesh, EdgeId e, const FaceNormals& normals) {
  // Unit normals give 0 when equal, 2 at a right angle and 4 when opposite. The -1 stays apart
  // from these, and callers test for gap >= 0.
  if (!mesh.Valid(e)) return -1;
  const Index<FaceId, 2> sides = mesh.GetEdgeTrianglesUnsafe(e);
  if (!sides[0].isValid() || !sides[1].isValid()) return -1;
  return distanceSq(normals[sides[0]], normals[sides[1]]);
}

// Least-squares fit with the vertex positions as unknowns. A_ has one anchor row per vertex slot,
// then two rows per valid face that describe its shape but not its place; run fills the right-hand
// sides. prepare must come first, and the mesh must outlive the runs with its faces unchanged,
// because run follows the stored pointer and the row numbers in firstRow_.
class Solver final : public NormalsToPoints::ISolver {
 public:
  void prepare(const Tessel& mesh, float anchorWeight) override {
    mesh_ = &mesh;
    weight_ = anchorWeight;
    const size_t n = mesh.RawVertexCount();
    firstRow_.assign(mesh.RawFaceCount(), -1);
    Triplets triplets;
    // Every slot gets an anchor, valid or not. Its squared weight on the diagonal of AtA keeps
    // unused slots, and the free shift of a connected piece, from making the matrix singular,
    // which takes a nonzero anchorWeight.
    for (size_t i = 0; i < n; ++i) triplets.emplace_back(Eigen::Index(i), Eigen::Index(i), double(anchorWeight));
    Eigen::Index row = Eigen::Index(n);
    for (FaceId f : mesh.GetValidFaces()) {
      const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(f);
      firstRow_[size_t(f.id)] = row;
      // Each row is three times a corner's offset from the face centre. The third corner's offset
      // is minus the sum of the other two, so it needs no row.
      triplets.emplace_back(row, c[0].id, 2.0);
      triplets.emplace_back(row, c[1].id, -1.0);
      triplets.emplace_back(row, c[2].id, -1.0);
      triplets.emplace_back(row + 1, c[0].id, -1.0);
      triplets.emplace_back(row + 1, c[1].id, 2.0);
      triplets.emplace_back(row + 1, c[2].id, -1.0);
      row += 2;
    }
    A_.resize(row, Eigen::Index(n));
    A_.setFromTriplets(triplets.begin(), triplets.end());
    // Depends on connectivity and the anchor weight alone, not on positions or normals, so one
    // factorisation serves every run.
    const SparseMatrix AtA = SparseMatrix(A_.transpose()) * A_;
    ldlt_.compute(AtA);
    for (auto& b : rhs_) b = Eigen::VectorXd::Zero(row);
  }

  void run(const VertPositions& guide, const FaceNormals& normals, VertPositions& points,
           float maxStartDistanceSquared) override {
    const Tessel& mesh = *mesh_;
    const size_t n = std::min(guide.size(), size_t(A_.cols()));
    Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{}, [&](size_t i) {
      const Vector3d g = double(weight_) * guide[VertId(i)];
      rhs_[0][Eigen::Index(i)] = g.x;
      rhs_[1][Eigen::Index(i)] = g.y;
      rhs_[2][Eigen::Index(i)] = g.z;
    });
    BitSetParallelFor(mesh.GetValidFaces(), [&](FaceId f) {
      const Eigen::Index r = firstRow_[size_t(f.id)];
      if (r < 0) return;
      const Index<VertId, 3>& c = mesh.GetFaceVertsUnsafe(f);
      // The corners come from the current points, not the guide, so repeated runs continue from
      // the last result. points is written only after the solve, so all faces see the same state.
      Vector3d q[3] = {points[c[0]], points[c[1]], points[c[2]]};
      const Vector3d centre = (q[0] + q[1] + q[2]) * (1.0 / 3.0);
      const Vector3d& nf = normals[f];
      // Moves each corner along nf into the plane through the centre. With the centre at z 0 and
      // nf (0, 0, 1), a corner at z 0.3 lands at z 0; a zero normal moves nothing.
      for (Vector3d& p : q) p = p - dot(p - centre, nf) * nf;
      const Vector3d r0 = 2.0 * q[0] - q[1] - q[2], r1 = 2.0 * q[1] - q[0] - q[2];
      for (int axis = 0; axis < 3; ++axis) {
        rhs_[axis][r] = (&r0.x)[axis];
        rhs_[axis][r + 1] = (&r1.x)[axis];
      }
    });
    Eigen::VectorXd atb[3] = {A_.transpose() * rhs_[0], A_.transpose() * rhs_[1], A_.transpose() * rhs_[2]}, x[3];
    solveAxes(ldlt_, atb, x);
    const bool limited = std::isfinite(maxStartDistanceSquared);
    Parallel::For(size_t(0), n, Parallel::CallSimplyMaker{}, [&](size_t i) {
      const auto k = Eigen::Index(i);
      Vector3d p(x[0][k], x[1][k], x[2][k]);
      // The limit acts on each vertex after the solve, measured from the guide, so the solve
      // itself stays linear.
      if (limited) p = limitDistanceFromStart(p, guide[VertId(i)], double(maxStartDistanceSquared));
      points[VertId(i)] = p;
    });
  }

 private:
  const Tessel* mesh_ = nullptr;
  float weight_ = 0;
  std::vector<Eigen::Index> firstRow_;
  SparseMatrix A_;
  Eigen::VectorXd rhs_[3];
  LowerLDLT ldlt_;
};

}  // namespace

void denoiseNormals(const Tessel& mesh, FaceNormals& normals, const EdgeIndicator& v, float gamma) {
  LowerLDLT ldlt;
  bool analysed = false;
  smoothNormals(mesh, normals, v, gamma, ldlt, analysed);
}

// Solves for all edges together: a * (v - 1) + 2 * gamma * gap * v, plus weighted differences to
// the neighbouring edges, equals 0. With no gap anywhere the answer is 1 on each edge; a large gap
// pulls v towards 0, and the differences spread that to nearby edges.
void updateIndicator(const Tessel& mesh, EdgeIndicator& v, const FaceNormals& normals, float beta, float gamma) {
  if (v.empty()) return;
  const auto n = Eigen::Index(v.size());
  const float a = beta / 0.002f, g = 2 * beta * 0.001f;
  Triplets triplets;
  triplets.reserve(size_t(n) * 5);
  for (Eigen::Index i = 0; i < n; ++i) {
    const EdgeId e(i);
    float d = a;
    const double gap = sideNormalGap(mesh, e, normals);
    if (gap >= 0) d = a + 2 * gamma * float(gap);
    if (mesh.Valid(e)) {
      const float length = float(mesh.GetEdgeLengthUnsafe(e));
      if (length > 0)
        for (int side = 0; side < 2; ++side) {
          const HEdgeId b = hedgeOf(e, side);
          const FaceId f = mesh.HELeft(b);
          if (!f.isValid()) continue;
          const Vector3d centre = mesh.GetFaceCenterUnsafe(f);
          const HEdgeId next = mesh.HENext(b), prev = mesh.HEPrev(b);
          // The next edge shares b's end and the previous one its start, so each weight uses the
          // distance from the face centre to that shared vertex.
          const float wNext = g * float(distance(centre, mesh.HEDestPos(b))) / length;
          const float wPrev = g * float(distance(centre, mesh.HEOrgPos(b))) / length;
          d += wNext;
          triplets.emplace_back(i, edgeOf(next).id, double(-wNext));
          d += wPrev;
          triplets.emplace_back(i, edgeOf(prev).id, double(-wPrev));
        }
    }
    triplets.emplace_back(i, i, double(d));
  }
  SparseMatrix A(n, n);
  A.setFromTriplets(triplets.begin(), triplets.end());
  LowerLDLT ldlt(A);
  const Eigen::VectorXd x = ldlt.solve(Eigen::VectorXd::Constant(n, double(a)));
  for (Eigen::Index i = 0; i < n; ++i) {
    const EdgeId e(i);
    // An edge with a single face keeps its solved value here, while the fast form gives it 1.
    const bool hasFace = mesh.Valid(e) && (mesh.GetEdgeTriangle(e, 0).isValid() || mesh.GetEdgeTriangle(e, 1).isValid());
    v[e] = hasFace ? float(x[i]) : 1.0f;
  }
}

// Leaves out the neighbour terms, so each edge has a closed answer and can be handled in parallel.
// With beta 0.001, gamma 5 and normals at a right angle, s is 0.5, the gap 2 and v is 0.5 / 20.5,
// about 0.024.
void updateIndicatorFast(const Tessel& mesh, EdgeIndicator& v, const FaceNormals& normals, float beta, float gamma) {
  const float s = beta / 0.002f;
  Parallel::For(size_t(0), v.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    const double gap = sideNormalGap(mesh, EdgeId(i), normals);
    v[EdgeId(i)] = gap >= 0 ? s / (s + 2 * gamma * float(gap)) : 1.0f;
  });
}

NormalsToPoints::ISolver::~ISolver() = default;
NormalsToPoints::NormalsToPoints() = default;
NormalsToPoints::NormalsToPoints(NormalsToPoints&&) noexcept = default;
NormalsToPoints& NormalsToPoints::operator=(NormalsToPoints&&) noexcept = default;
NormalsToPoints::~NormalsToPoints() = default;

// Makes a new solver each time, so a second call replaces the earlier mesh, weight and
// factorisation.
void NormalsToPoints::prepare(const Tessel& mesh, float anchorWeight) {
  solver_ = std::make_unique<Solver>();
  solver_->prepare(mesh, anchorWeight);
}

void NormalsToPoints::run(const VertPositions& guide, const FaceNormals& normals, VertPositions& points) {
  run(guide, normals, points, std::numeric_limits<float>::infinity());
}

void NormalsToPoints::run(const VertPositions& guide, const FaceNormals& normals, VertPositions& points,
                          float maxStartDistanceSquared) {
  // Without an earlier prepare there is no solver, and points stays as given.
  if (solver_) solver_->run(guide, normals, points, maxStartDistanceSquared);
}

tl::expected<void, std::string> meshDenoiseViaNormals(Tessel& mesh, const DenoiseViaNormalsSettings& s) {
  if (s.normalIterations < 1 || s.pointIterations < 1) return tl::unexpected<std::string>("Bad parameters");
  for (const auto& fault :
       {finiteFault("indicatorWeight", s.indicatorWeight), finiteFault("smoothingWeight", s.smoothingWeight),
        finiteFault("anchorWeight", s.anchorWeight), finiteFault("maxStartDistance", s.maxStartDistance)})
    if (fault) return tl::unexpected(*fault);
  const ProgressFn& progress = s.progressCallback;
  if (!reportProgress(progress, 0)) return canceledError();

  FaceNormals start(mesh.RawFaceCount());
  BitSetParallelFor(mesh.GetValidFaces(), [&](FaceId f) {
    Vector3d a, b, c;
    mesh.GetFaceVertsUnsafe(f, a, b, c);
    start[f] = unitOrZero(cross(b - a, c - a));
  });
  EdgeIndicator v(mesh.RawEdgeCount(), 1.0f);
  if (!reportProgress(progress, 0.05f)) return canceledError();

  const ProgressFn stage = subprogress(progress, 0.05f, 0.95f);
  LowerLDLT ldlt;
  bool analysed = false;
  FaceNormals normals;
  const float passes = float(2 * s.normalIterations);
  for (int k = 0; k < s.normalIterations; ++k) {
    // Each pass smooths the original normals again; only the indicator carries over. Starting from
    // the last result instead would pile up smoothing with every iteration.
    normals = start;
    smoothNormals(mesh, normals, v, s.smoothingWeight, ldlt, analysed);
    if (!reportProgress(stage, float(2 * k) / passes)) return canceledError();
    if (s.fastIndicator)
      updateIndicatorFast(mesh, v, normals, s.indicatorWeight, s.smoothingWeight);
    else
      updateIndicator(mesh, v, normals, s.indicatorWeight, s.smoothingWeight);
    if (!reportProgress(stage, float(2 * k + 1) / passes)) return canceledError();
  }
  // Filled before the positions are fitted, so the caller has the creases even if a later cancel
  // or a non-finite position ends the call with an error.
  if (s.outCreaseEdges) {
    EdgeBitSet creases(mesh.RawEdgeCount());
    for (size_t e = 0; e < v.size(); ++e)
      if (v[EdgeId(e)] < 0.5f) creases.set(EdgeId(e));
    *s.outCreaseEdges = std::move(creases);
  }
  // The last point where the callback can cancel; the position fit below runs through without
  // asking.
  if (!reportProgress(progress, 0.95f)) return canceledError();

  VertPositions guide(mesh.RawVertexCount());
  Parallel::For(size_t(0), guide.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    const VertId u(i);
    if (mesh.Valid(u)) guide[u] = mesh.GetVertexUnsafe(u);
  });
  VertPositions points = guide;
  NormalsToPoints fit;
  fit.prepare(mesh, s.anchorWeight);
  // Squared because the solver takes a squared distance; infinity switches the limit off.
  const float limit = s.keepNearStart ? s.maxStartDistance * s.maxStartDistance : std::numeric_limits<float>::infinity();
  for (int k = 0; k < s.pointIterations; ++k) fit.run(guide, normals, points, limit);

  // Checked in a loop of its own before anything is written, so a failure cannot leave the mesh
  // half moved.
  for (size_t i = 0; i < points.size(); ++i) {
    const VertId u(i);
    const Vector3d& p = points[u];
    if (mesh.Valid(u) && !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
      return tl::unexpected<std::string>("Denoising gave a non-finite position");
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const VertId u(i);
    if (mesh.Valid(u)) mesh.SetVertex(u, points[u]);
  }
  // The answer is ignored because the mesh has already changed.
  reportProgress(progress, 1);
  return {};
}

}  // namespace wold::alg
