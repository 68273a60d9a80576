/*
 * Relaxations that differ only in how one iteration proposes new positions. Each passes a callback
 * to runRelaxation, which repeats it, shortens folding moves and swaps the result into the mesh;
 * the callback reads the mesh and writes step.next, which begins as a copy, so a vertex it skips
 * stays in place. hardSmoothTetrahedrons stands apart and writes the mesh directly.
 */
#include "Tessel/smooth/Relaxation.h"

#include <cmath>
#include <vector>

#include <Eigen/Dense>

#include "Tessel/core/Parallel.h"
#include "Tessel/geometry/MeshMeasures.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/SymMatrix3.h"
#include "Tessel/paths/VertexMetricFront.h"
#include "Tessel/paths/VertexWalk.h"
#include "Tessel/repair/DegenerateFaces.h"
#include "Tessel/smooth/RelaxIterations.h"

namespace wold::alg {

namespace {

using detail::RelaxStep;

// Calls f(n, position of n) for each neighbour of v in edge-list order; a
// neighbour slot that is not allocated sits at the origin.
template <class F>
void forEachNeighbour(const Tessel& mesh, VertId v, F&& f) {
  forEachOutgoing(mesh, v, [&](HEdgeId h) {
    const VertId n = mesh.HEDest(h);
    f(n, mesh.IsNewOrValid(n) ? mesh.GetVertexUnsafe(n) : Vector3d());
  });
}

// A caller's region may be longer than the mesh's vertex array; such ids must not index step.next.
bool inSlots(const RelaxStep& step, VertId v) { return size_t(v.id) < step.next.size(); }

// Accumulates a quadratic height field z = c0 x^2 + c1 xy + c2 y^2 + c3 x + c4 y + c5.
class QuadricFit {
 public:
  // Adds one sample to the normal equations of a weighted least-squares fit, so the points
  // themselves need not be kept.
  void add(const Vector3d& p, double w = 1) {
    const Eigen::Matrix<double, 6, 1> b = basis(p.x, p.y);
    m_ += w * b * b.transpose();
    r_ += w * p.z * b;
  }
  double heightAt(double x, double y) const {
    // Solves anew on each call. Column pivoting copes with a rank-deficient matrix, such as one
    // from samples on a single line.
    const Eigen::Matrix<double, 6, 1> c = m_.colPivHouseholderQr().solve(r_);
    return c.dot(basis(x, y));
  }

 private:
  static Eigen::Matrix<double, 6, 1> basis(double x, double y) {
    Eigen::Matrix<double, 6, 1> b;
    b << x * x, x * y, y * y, x, y, 1;
    return b;
  }
  Eigen::Matrix<double, 6, 6> m_ = Eigen::Matrix<double, 6, 6>::Zero();
  Eigen::Matrix<double, 6, 1> r_ = Eigen::Matrix<double, 6, 1>::Zero();
};

// Projection of p onto the surface fitted to the points, or p itself when the
// fit has no answer.
Vector3d approxTarget(const std::vector<Vector3d>& points, const Vector3d& p, ApproxFitKind kind) {
  PointMoments moments;
  for (const Vector3d& q : points) moments.add(q);
  if (kind == ApproxFitKind::Quadric) {
    const Affine3d f = moments.principalFrame();
    // Local x along the middle axis, y along the largest, z along the normal.
    const Affine3d frame(Matrix3d::fromColumns(f.A.col(1), f.A.col(2), f.A.col(0)), f.b);
    const Affine3d toLocal = frame.inverse();
    QuadricFit fit;
    for (const Vector3d& q : points) fit.add(toLocal(q));
    // Only the height is replaced, so p moves along the local z axis and keeps its local x and y.
    const Vector3d local = toLocal(p);
    return frame(Vector3d(local.x, local.y, fit.heightAt(local.x, local.y)));
  }
  const double n = moments.sumWeight;
  const Vector3d centroid = moments.sumPoints / n;
  // Scatter about the centroid without a second loop over the points. In one dimension, points 1
  // and 3 give 10 - 16 / 2 = 2, the same as 1 + 1.
  const SymMatrix3 covariance = moments.sumOuter - SymMatrix3::outerSquare(moments.sumPoints) / n;
  Matrix3d vectors;
  covariance.eigens(&vectors);
  Vector3d u = vectors.x;
  u.normalize();
  // Signed distance of p from the plane through the centroid with normal u; subtracting it along u
  // drops p onto that plane.
  const double d = dot(u, p) - dot(u, centroid);
  return p - d * u;
}

}  // namespace

Vector3d limitDistanceFromStart(const Vector3d& proposed, const Vector3d& start, double maxDistanceSquared) {
  const Vector3d d = proposed - start;
  const double lengthSq = dot(d, d);
  // Comparing squares avoids a root for moves within the limit. With a limit of 0 or more, a zero
  // move also returns here, so the division below never sees a zero length.
  if (lengthSq <= maxDistanceSquared) return proposed;
  // A move of 6 with a squared limit of 9 is scaled by sqrt(9 / 36) = 0.5 and ends 3 from the
  // start, in the same direction.
  return start + d * std::sqrt(maxDistanceSquared / lengthSq);
}

bool relax(Tessel& mesh, const MeshRelaxParams& params, ProgressFn progress) {
  return relaxT(mesh, params, std::move(progress));
}

bool relaxT(Tessel& mesh, const MeshRelaxParams& params, ProgressFn progress) {
  const WoldVector<double, VertId>* weights = params.vertexWeights;
  return detail::runRelaxation(mesh, params, progress, [&](RelaxStep& step, const ProgressFn& sub) {
    return BitSetParallelFor(
        step.region,
        [&](VertId v) {
          if (!inSlots(step, v)) return;
          Vector3d sum;
          double total = 0;
          forEachNeighbour(mesh, v, [&](VertId n, const Vector3d& q) {
            // The weight belongs to the neighbour, not to v: it says how strongly n attracts
            // others. Vertices past the end of the weights count as 1.
            const double w = weights && size_t(n.id) < weights->size() ? (*weights)[n] : 1.0;
            sum += w * q;
            total += w;
          });
          // A total of 0 comes from a vertex without neighbours or from weights that cancel, and
          // leaves it in place. Neighbours at x = 0 and 4 with weights 1 and 3 give target 3;
          // strength 0.5 takes a vertex from 1 to 2.
          if (total != 0) step.next[v] = step.toward(v, sum * (1 / total));
        },
        sub);
  });
}

bool relaxKeepVolume(Tessel& mesh, const MeshRelaxParams& params, ProgressFn progress) {
  return detail::runRelaxation(mesh, params, progress, [&](RelaxStep& step, const ProgressFn& sub) {
    const VertBitSet& region = step.region;
    std::vector<Vector3d> push(region.size());
    std::vector<int> valence(region.size());
    auto inRegion = [&](VertId n) { return size_t(n.id) < region.size() && region.test(n); };
    // The second sweep reads the pushes of neighbours, so all of them have to be finished first.
    // Each sweep reports half of the iteration's progress.
    const bool pushed = BitSetParallelFor(
        region,
        [&](VertId v) {
          if (!inSlots(step, v)) return;
          Vector3d sum;
          int k = 0;
          forEachNeighbour(mesh, v, [&](VertId, const Vector3d& q) {
            sum += q;
            ++k;
          });
          valence[size_t(v.id)] = k;
          if (k > 0) push[size_t(v.id)] = params.strength * (sum * (1.0 / k) - mesh.GetVertexUnsafe(v));
        },
        subprogress(sub, 0.0f, 0.5f));
    if (!pushed) return false;
    return BitSetParallelFor(
        region,
        [&](VertId v) {
          // The valence stays 0 for ids outside the slots and for vertices without neighbours,
          // which also guards the division by k.
          const int k = inSlots(step, v) ? valence[size_t(v.id)] : 0;
          if (k == 0) return;
          Vector3d neighbourPush;
          forEachNeighbour(mesh, v, [&](VertId n, const Vector3d&) {
            // Neighbours outside the region have no push of their own, yet they still count in k.
            if (inRegion(n)) neighbourPush += push[size_t(n.id)];
          });
          // Taking away the neighbours' average push cancels motion the whole surroundings share,
          // which is what would shrink the shape. A push of 3 with k = 6 and two region neighbours
          // pushed 1.5 each leaves 3 - 3 / 6 = 2.5. The strength is already in the pushes, hence
          // limited and not toward.
          step.next[v] = step.limited(v, step.next[v] + push[size_t(v.id)] - neighbourPush * (1.0 / k));
        },
        subprogress(sub, 0.5f, 1.0f));
  });
}

bool relaxApprox(Tessel& mesh, const MeshApproxRelaxParams& params, ProgressFn progress) {
  // The default radius scales with the mesh, a thousandth of the square root of its area: area 100
  // gives 0.01. It is set once for all iterations.
  const double radius = params.fitRadius > 0 ? params.fitRadius : std::sqrt(math::area(mesh, nullptr)) * 0.001;
  // Any value other than Quadric is treated as Plane.
  const ApproxFitKind kind = params.fitKind == ApproxFitKind::Quadric ? ApproxFitKind::Quadric : ApproxFitKind::Plane;
  const EdgeMetric metric = edgeLengthMetric(mesh);
  return detail::runRelaxation(mesh, params, progress, [&](RelaxStep& step, const ProgressFn& sub) {
    return BitSetParallelFor(
        step.region,
        [&](VertId v) {
          if (!inSlots(step, v) || !mesh.Valid(v)) return;
          VertBitSet reach(size_t(v.id) + 1);
          reach.set(v);
          expandVertsByMetric(mesh, metric, reach, radius);
          // A quadric has six coefficients, so fewer points cannot determine it. The same minimum
          // holds for the plane, and v itself is counted.
          if (reach.count() < 6) return;
          std::vector<Vector3d> points;
          points.reserve(reach.count());
          for (VertId q : reach) points.push_back(mesh.GetVertexUnsafe(q));
          step.next[v] = step.toward(v, approxTarget(points, mesh.GetVertexUnsafe(v), kind));
        },
        sub);
  });
}

void hardSmoothTetrahedrons(Tessel& mesh, const VertBitSet* region) {
  const VertBitSet tips = findNRingVerts(mesh, 3, region);
  const double third = 1.0 / 3.0;
  std::vector<Vector3d> apex(tips.size());
  // Every apex is computed before any is written, so a tip next to another tip still sees its old
  // position. Each one lands on the centroid of its three neighbours, flattening the spike.
  BitSetParallelFor(tips, [&](VertId v) {
    Vector3d sum;
    forEachNeighbour(mesh, v, [&](VertId, const Vector3d& q) { sum += q; });
    apex[size_t(v.id)] = sum * third;
  });
  for (VertId v : tips)
    if (mesh.Valid(v)) mesh.SetVertex(v, apex[size_t(v.id)]);
}

}  // namespace wold::alg
