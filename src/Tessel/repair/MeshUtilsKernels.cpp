/*
 * Computes smoothed positions for single vertices and grows selections around a point on a face.
 * Each smoothing kernel gathers a centre from the vertex's neighbours, as a plain mean or with
 * angle weights, and blend moves the vertex towards it; since nothing is written back, a caller
 * can evaluate many vertices from the same positions before moving them. The selections spread in
 * waves from the starting face, with frontier holding the current wave and next the following one.
 * They end because an element joins the next wave only if Select answers true for it, so that
 * answer must mean newly added.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Tessel/core/HashMap.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/paths/VertexWalk.h"
#include "Tessel/repair/MeshEdgeSelection.h"
#include "Tessel/repair/MeshFaceSelection.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/repair/MeshVertexSelection.h"

namespace wold {

using alg::forEachOutgoing;

namespace {

// The factor is not clamped: 0 keeps p, 1 lands on c, and values outside 0..1 overshoot.
Vector3d blend(const Vector3d& p, const Vector3d& c, double f) { return (1 - f) * p + f * c; }

// The far end of each edge of v's list and the corners opposite the edge in
// its faces (-1 where a side has no face).
template <class Body>
void forEachEdgeWithOpposites(const Tessel& mesh, VertId v, Body&& body) {
  const EdgeRecordVector& edges = mesh.EdgeRecords();
  for (int e : mesh.VertexEdgeLists().values(v.id)) {
    const EdgeRecord& r = edges[EdgeId(e)];
    // The record may hold v at either end, so the other one is picked by comparison.
    const VertId other = r.e1.v == v ? r.e2.v : r.e1.v;
    auto opposite = [&](FaceId f) {
      if (!f.isValid()) return VertId();
      for (VertId c : mesh.GetFaceVertsUnsafe(f))
        if (c != r.e1.v && c != r.e2.v) return c;
      return VertId();
    };
    body(other, opposite(r.e1.f), opposite(r.e2.f));
  }
}

Vector3d neighbourMean(const Tessel& mesh, VertId v, bool boundaryOnly) {
  Vector3d sum;
  int n = 0;
  forEachOutgoing(mesh, v, [&](HEdgeId h) {
    const VertId u = mesh.HEDest(h);
    // Tests the neighbour, not the edge: an interior edge that joins two boundary vertices counts
    // too.
    if (boundaryOnly && !mesh.IsBoundary(u)) return;
    sum += mesh.GetVertex(u);
    ++n;
  });
  return n > 0 ? sum / double(n) : Vector3d();
}

}  // namespace

Vector3d MeshUtils::UniformSmooth(const Tessel& mesh, VertId v, double factor) {
  return blend(mesh.GetVertex(v), neighbourMean(mesh, v, false), factor);
}

Vector3d MeshUtils::UniformSmoothWithBoundary(const Tessel& mesh, VertId v, double factor) {
  // For an interior vertex the flag is false and this equals UniformSmooth.
  return blend(mesh.GetVertex(v), neighbourMean(mesh, v, mesh.IsBoundary(v)), factor);
}

Vector3d MeshUtils::MeanValueSmooth(const Tessel& mesh, VertId v, double factor) {
  return blend(mesh.GetVertex(v), MeanValueCentroid(mesh, v), factor);
}

Vector3d MeshUtils::CotanSmooth(const Tessel& mesh, VertId v, double factor) {
  return blend(mesh.GetVertex(v), CotanCentroid(mesh, v), factor);
}

double MeshUtils::VectorTanHalfAngle(const Vector3d& a, const Vector3d& b) {
  const double c = dot(a, b);
  // Uses tan(t / 2) = sqrt((1 - cos t) / (1 + cos t)); a right angle gives 1. The clamp keeps a
  // cosine rounded just above 1 from reaching the root as a negative number, and turns the
  // infinity at exactly -1 into a finite value.
  return std::sqrt(std::clamp((1 - c) / (1 + c), 0.0, DBL_MAX));
}

Vector3d MeshUtils::MeanValueCentroid(const Tessel& mesh, VertId v) {
  const Vector3d vi = mesh.GetVertex(v);
  Vector3d sum;
  double total = 0;
  forEachEdgeWithOpposites(mesh, v, [&](VertId j, VertId o1, VertId o2) {
    const Vector3d vj = mesh.GetVertex(j);
    Vector3d d = vj - vi;
    const double len = d.length();
    // A coincident neighbour has no direction, and dividing by its length would swamp the other
    // weights.
    if (len < 1e-8) return;
    d.normalize();
    double w = 0;
    for (VertId o : {o1, o2}) {
      if (!o.isValid()) continue;
      Vector3d u = mesh.GetVertex(o) - vi;
      u.normalize();
      w += VectorTanHalfAngle(d, u);
    }
    // Nearer neighbours weigh more. Between two equilateral faces of side 2 the weight is (0.577 +
    // 0.577) / 2 = 0.577.
    w /= len;
    sum += w * vj;
    total += w;
  });
  return total < 1e-8 ? vi : sum * (1 / total);
}

Vector3d MeshUtils::CotanCentroid(const Tessel& mesh, VertId v) {
  const Vector3d vi = mesh.GetVertex(v);
  Vector3d sum;
  double total = 0;
  bool degenerate = false;
  forEachEdgeWithOpposites(mesh, v, [&](VertId j, VertId o1, VertId o2) {
    // A return leaves just this one call of the lambda, so the flag is what makes the remaining
    // edges do nothing.
    if (degenerate) return;
    const Vector3d vj = mesh.GetVertex(j);
    double w = 0;
    for (VertId o : {o1, o2}) {
      if (!o.isValid()) continue;
      const Vector3d po = mesh.GetVertex(o);
      const Vector3d a = (vi - po).normalized(), b = (vj - po).normalized();
      const double c = dot(a, b);
      // For unit vectors this is 1 - c * c, the squared sine of the angle at o, so c over its root
      // is the cotangent: at 60 degrees 0.5 / sqrt(0.75) = 0.577.
      const double radicand = std::min(a.length() * b.length() - c * c, DBL_MAX);
      // Written as a negation so that a NaN also counts as degenerate.
      if (!(radicand >= 1e-8)) {
        degenerate = true;
        return;
      }
      w += c / std::sqrt(radicand);
    }
    sum += w * vj;
    total += w;
  });
  // Obtuse angles have negative cotangents, so the total can be negative or cancel out; hence the
  // absolute value.
  return degenerate || std::abs(total) < 1e-8 ? vi : sum * (1 / total);
}

std::shared_ptr<MeshVertexSelection> MeshUtils::SelectVerticesOnFacePoint(std::shared_ptr<Tessel> mesh,
                                                                          const Vector3d& point, FaceId f,
                                                                          double radius) {
  auto sel = std::make_shared<MeshVertexSelection>(mesh);
  if (!mesh || !mesh->Valid(f)) return sel;
  std::vector<VertId> frontier, next;
  // The corners of the starting face are selected and grown from without a distance test, so even
  // a tiny radius yields these three.
  for (VertId c : mesh->GetFaceVertsUnsafe(f)) {
    sel->Select(c, false);
    frontier.push_back(c);
  }
  while (!frontier.empty()) {
    next.clear();
    for (VertId a : frontier)
      forEachOutgoing(*mesh, a, [&](HEdgeId h) {
        const VertId u = mesh->HEDest(h);
        // Growth follows edges: a vertex within the radius that can be reached only through
        // vertices outside it stays unselected.
        if (radius > distance(mesh->GetVertex(u), point) && sel->Select(u, false)) next.push_back(u);
      });
    std::swap(frontier, next);
  }
  return sel;
}

std::shared_ptr<MeshEdgeSelection> MeshUtils::SelectEdgesOnFacePoint(std::shared_ptr<Tessel> mesh,
                                                                     const Vector3d& point, FaceId f,
                                                                     double radius) {
  auto sel = std::make_shared<MeshEdgeSelection>(mesh);
  if (!mesh || !mesh->Valid(f)) return sel;
  for (EdgeId e : mesh->GetFaceEdgesUnsafe(f)) sel->Select(e, false);
  // Sets, because several edges of one wave can lead to the same vertex. A vertex may come back in
  // a later wave, but each edge is taken once, so the loop still ends.
  HashSet<VertId> frontier, next;
  for (VertId c : mesh->GetFaceVertsUnsafe(f)) frontier.insert(c);
  while (!frontier.empty()) {
    next.clear();
    for (VertId a : frontier)
      forEachOutgoing(*mesh, a, [&](HEdgeId h) {
        const EdgeId e = edgeOf(h);
        if (!mesh->Valid(e)) return;
        const VertId u = mesh->HEDest(h);
        if (radius > distance(mesh->GetVertex(u), point) && sel->Select(e, false)) next.insert(u);
      });
    std::swap(frontier, next);
  }
  return sel;
}

std::shared_ptr<MeshFaceSelection> MeshUtils::SelectFacesOnFacePoint(std::shared_ptr<Tessel> mesh,
                                                                     const Vector3d& point, FaceId f,
                                                                     double radius) {
  auto sel = std::make_shared<MeshFaceSelection>(mesh);
  if (!mesh || !mesh->Valid(f)) return sel;
  sel->Select(f, false);
  std::vector<FaceId> frontier{f}, next;
  // Compared with squared distances, which saves a root per corner.
  const double r2 = radius * radius;
  while (!frontier.empty()) {
    next.clear();
    for (FaceId g : frontier)
      for (FaceId h : mesh->GetFaceFacesUnsafe(g)) {
        if (!h.isValid()) continue;
        int inside = 0;
        for (VertId c : mesh->GetFaceVertsUnsafe(h)) inside += r2 > distanceSq(mesh->GetVertex(c), point);
        // The order of the tests matters: Select must run for a face with a single inside corner
        // too, while only two or more let it spread. With corners at distances 1, 3 and 3 and
        // radius 2 a face is selected but ends the growth there.
        if (inside >= 1 && sel->Select(h, false) && inside >= 2) next.push_back(h);
      }
    std::swap(frontier, next);
  }
  return sel;
}

}  // namespace wold
