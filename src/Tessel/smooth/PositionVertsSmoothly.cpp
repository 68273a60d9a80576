/*
 * Places vertices by solving sparse linear systems in which a neighbour inside the set is an
 * unknown and a neighbour outside it is a known value on the right-hand side.
 * positionVertsSmoothly hands this to Laplacian; the other solvers number the set, fill one row
 * per vertex in an AxisSystem and let solveInto write the mesh. The inflate functions work on top
 * of positionVertsSmoothlySharpBd by turning area vectors into shifts.
 */
#include "Tessel/smooth/PositionVertsSmoothly.h"

#include <array>
#include <vector>

#include <Eigen/SparseCholesky>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/MeshMeasures.h"
#include "Tessel/paths/VertexWalk.h"
#include "Tessel/smooth/AnchoredRows.h"

namespace wold::alg {

namespace {

constexpr int kAreaGrain = 1024;

// The set's vertices numbered in increasing id; -1 for every other slot.
struct Numbering {
  std::vector<VertId> verts;
  std::vector<int> index;

  // For the set {2, 5, 7} verts is [2, 5, 7] and index[5] is 1; the position in verts is also the
  // row in the system.
  explicit Numbering(const VertBitSet& set) : index(set.size(), -1) {
    for (VertId v = set.findFirst(); v.isValid(); v = set.findNext(v)) {
      index[size_t(v.id)] = int(verts.size());
      verts.push_back(v);
    }
  }
  // Ids that are invalid or past the end of the set also give -1, which callers treat as a
  // neighbour that stays fixed.
  int of(VertId v) const { return v.id >= 0 && size_t(v.id) < index.size() ? index[size_t(v.id)] : -1; }
};

// One lower-triangle system, factorised once and solved for x, y and z.
struct AxisSystem {
  std::vector<Eigen::Triplet<double>> triplets;
  std::array<Eigen::VectorXd, 3> b;
  // Tracks which rows hang together and which of them are tied to a known position.
  AnchoredRows groups;

  explicit AxisSystem(size_t n) : groups(n) {
    for (Eigen::VectorXd& r : b) r = Eigen::VectorXd::Zero(Eigen::Index(n));
  }
  void addRhs(int i, const Vector3d& p) {
    b[0][i] += p.x;
    b[1][i] += p.y;
    b[2][i] += p.z;
  }

  // Writes the solution into the vertices in use; nothing when the
  // factorisation fails or a solution is not finite.
  void solveInto(Tessel& mesh, const Numbering& num) {
    // A connected group with no tie to a known position could slide freely, so its part of the
    // matrix would be singular. This is checked before any factorising is done.
    if (!groups.allAnchored()) return;
    const Eigen::Index n = Eigen::Index(num.verts.size());
    Eigen::SparseMatrix<double> A(n, n);
    A.setFromTriplets(triplets.begin(), triplets.end());
    // Only the lower triangle is read, which is why the callers add an off-diagonal entry just for
    // j < i.
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower> ldlt(A);
    if (ldlt.info() != Eigen::Success) return;
    std::array<Eigen::VectorXd, 3> x;
    // The factorisation is only read here and each task writes its own element of x, so the axes
    // can be solved side by side.
    Parallel::For(0, 3, Parallel::CallSimplyMaker{}, [&](int c) { x[size_t(c)] = ldlt.solve(b[size_t(c)]); });
    // All three axes are checked before the first vertex is written, so a failed solve never
    // leaves the mesh half moved.
    for (const Eigen::VectorXd& s : x)
      if (s.size() != n || !s.allFinite()) return;
    for (size_t i = 0; i < num.verts.size(); ++i) {
      const VertId v = num.verts[i];
      if (mesh.Valid(v)) mesh.SetVertex(v, Vector3d(x[0][Eigen::Index(i)], x[1][Eigen::Index(i)], x[2][Eigen::Index(i)]));
    }
  }
};

}  // namespace

void positionVertsSmoothly(Tessel& mesh, const VertBitSet& verts, EdgeWeights weights, VertexMass mass,
                           const VertBitSet* fixedSharpVertices) {
  if (!requireFinitePositions(mesh, "positionVertsSmoothly")) return;
  Laplacian laplacian(mesh);
  laplacian.init(verts, weights, mass, Laplacian::RememberShape::No);
  // Fixing comes after init has set up the system and before apply solves it.
  if (fixedSharpVertices)
    for (VertId v = fixedSharpVertices->findFirst(); v.isValid(); v = fixedSharpVertices->findNext(v))
      laplacian.fixVertex(v, false);
  laplacian.apply();
}

void positionVertsSmoothlySharpBd(Tessel& mesh, const VertBitSet& verts, const WoldVector<Vector3d, VertId>* shifts,
                                  const WoldVector<double, VertId>* anchorWeights) {
  if (verts.none() || !requireFinitePositions(mesh, "positionVertsSmoothlySharpBd")) return;
  const Numbering num(verts);
  AxisSystem sys(num.verts.size());
  // Row i says (d + a) * x = sum of neighbours + d * shift + a * current position. With two fixed
  // neighbours at z 0 and 2, no shift and a = 2 at current z 5, that is 4z = 2 + 10, so z = 3;
  // without the anchor it is the mean, 1.
  for (int i = 0; i < int(num.verts.size()); ++i) {
    const VertId v = num.verts[size_t(i)];
    double d = 0;
    forEachOutgoing(mesh, v, [&](HEdgeId h) {
      const VertId n = mesh.HEDest(h);
      d += 1;
      if (const int j = num.of(n); j >= 0) {
        // An edge inside the set is met from both ends; keeping it once fills the lower triangle
        // without doubling the entry.
        if (j < i) sys.triplets.emplace_back(i, j, -1.0);
        sys.groups.join(i, j);
      } else {
        sys.addRhs(i, mesh.GetVertex(n));
        sys.groups.anchor(i);
      }
    });
    // Here d is still the plain neighbour count. Scaling the shift by it makes the offset from the
    // mean come out as the shift itself; this must come before the anchor weight is added to d.
    if (shifts && size_t(v.id) < shifts->size()) sys.addRhs(i, d * (*shifts)[v]);
    const double a = anchorWeights && size_t(v.id) < anchorWeights->size() ? (*anchorWeights)[v] : 0.0;
    sys.addRhs(i, a * mesh.GetVertex(v));
    d += a;
    if (a != 0 || !mesh.Valid(v)) sys.groups.anchor(i);
    // A slot without edges and anchor is never written; a unit diagonal
    // keeps it from making the whole system singular.
    sys.triplets.emplace_back(i, i, d == 0 && !mesh.Valid(v) ? 1.0 : d);
  }
  sys.solveInto(mesh, num);
}

void positionVertsWithSpacing(Tessel& mesh, const SpacingSettings& settings) {
  const VertBitSet& region = settings.region ? *settings.region : mesh.GetValidVerts();
  if (region.none() || settings.passes <= 0 || !settings.targetEdgeLength) return;
  if (!requireFinitePositions(mesh, "positionVertsWithSpacing")) return;
  const Numbering num(region);
  // The weights depend on the current edge lengths, so each pass builds a new system from the
  // positions the last one left.
  for (int pass = 0; pass < settings.passes; ++pass) {
    AxisSystem sys(num.verts.size());
    for (int i = 0; i < int(num.verts.size()); ++i) {
      const VertId v = num.verts[size_t(i)];
      const Vector3d pv = mesh.GetVertex(v);
      double S = 0;
      float N = 0;
      forEachOutgoing(mesh, v, [&](HEdgeId h) {
        const VertId n = mesh.HEDest(h);
        const Vector3d pn = mesh.GetVertex(n);
        const double L = distance(pv, pn), T = settings.targetEdgeLength(edgeOf(h));
        float w = 0;
        // Too short gives a negative weight, too long a positive one, and an exact match 0. With T
        // = 1, L = 1.5 and a fixed neighbour the weight is 0.5; anchor weight 1 then moves the
        // vertex by 0.5 * 1.5 / 1.5 = 0.5, which leaves length 1. The fixed values -1 and 1 avoid
        // dividing by a zero length or target.
        if (T > L)
          w = L > 0 ? float(1 - T / L) : -1.0f;
        else if (L > T)
          w = T > 0 ? float(L / T - 1) : 1.0f;
        if (const int j = num.of(n); j >= 0) {
          // The weight comes from the edge's length and target alone, so both ends find the same
          // value as long as targetEdgeLength answers consistently.
          if (j < i) sys.triplets.emplace_back(i, j, -double(w));
          // A zero weight ties nothing together, so it must not count as a connection.
          if (w != 0) sys.groups.join(i, j);
        } else {
          sys.addRhs(i, double(w) * pn);
          if (w != 0) sys.groups.anchor(i);
        }
        S += w;
        if (w < 0) N += -w;
      });
      double a = settings.anchorWeight;
      // Negative weights lower the diagonal a + S, and a larger anchor raises it again. With a
      // limit of 20 and N = 30, an anchor weight of 1 becomes 2.5.
      if (N > settings.maxNegativeWeightSum) a += N / settings.maxNegativeWeightSum;
      const bool unused = !mesh.Valid(v);
      sys.triplets.emplace_back(i, i, unused ? 1.0 : a + S);
      sys.addRhs(i, unused ? Vector3d() : a * pv);
      if (a != 0 || unused) sys.groups.anchor(i);
    }
    sys.solveInto(mesh, num);
  }
}

void inflate1(Tessel& mesh, const VertBitSet& verts, double inflation) {
  if (!requireParameter("inflate", finiteFault("inflation", inflation)) || !requireFinitePositions(mesh, "inflate"))
    return;
  if (inflation == 0) {
    positionVertsSmoothlySharpBd(mesh, verts);
    return;
  }
  WoldVector<Vector3d, VertId> D = math::dirDblAreas(mesh, &verts);
  const int n = int(std::min(verts.size(), D.size()));
  // The fixed grain and the simple partitioner give the same pieces on every run, so the rounded
  // sum does not depend on the number of threads.
  const double total = tbb::parallel_deterministic_reduce(
      tbb::blocked_range<int>(0, n, kAreaGrain), 0.0,
      [&](const tbb::blocked_range<int>& r, double piece) {
        for (int i = r.begin(); i < r.end(); ++i)
          if (verts.test(VertId(i))) piece += D[VertId(i)].length();
        return piece;
      },
      std::plus<double>(), tbb::simple_partitioner());
  // Also catches a NaN total. Nothing is moved then, not even smoothed.
  if (!(total > 0)) return;
  // Makes the shift lengths add up to the inflation: area vectors of length 1 and 3 with inflation
  // 2 give shifts of 0.5 and 1.5.
  const double scale = inflation / total;
  BitSetParallelFor(verts, [&](VertId v) {
    if (size_t(v.id) < D.size()) D[v] = D[v] * scale;
  });
  positionVertsSmoothlySharpBd(mesh, verts, &D);
}

void inflate(Tessel& mesh, const VertBitSet& verts, const InflateSettings& settings) {
  if (verts.none()) return;
  if (!requireParameter("inflate", finiteFault("inflation", settings.inflation)) ||
      !requireFinitePositions(mesh, "inflate"))
    return;
  if (settings.smoothFirst) positionVertsSmoothlySharpBd(mesh, verts);
  // The first smoothing has already happened by now, so zero passes or zero inflation still gives
  // a smooth patch.
  if (settings.passes <= 0 || settings.inflation == 0) return;
  // Pushes do not add up over the passes, because each solve sets heights relative to the
  // neighbours' mean and not to the current position; later passes profit from updated normals.
  // Inflation 6 in 3 passes ramps as 2, 4, 6, or uses 6 each time without the ramp.
  for (int j = 1; j <= settings.passes; ++j)
    inflate1(mesh, verts, settings.rampUp ? j * settings.inflation / settings.passes : settings.inflation);
}

}  // namespace wold::alg
