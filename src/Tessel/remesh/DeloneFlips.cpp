/*
 * Decides whether the edge between two triangles should give way to the other diagonal of their
 * quadrangle, and carries out such flips in passes over the mesh or around one vertex. In both
 * checks true means keep the edge. The mesh check applies connectivity tests and the caller's sets
 * first, then the geometric vetoes, and leaves the circumcircle comparison to
 * checkDeloneQuadrangle.
 */
#include "Tessel/remesh/DeloneFlips.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/FlipEdgesIn.h"
#include "Tessel/geometry/FoldGuard.h"
#include "Tessel/math/MathFunctions.h"

namespace wold::alg {

namespace {

// atan2 answers within -pi to pi, so two dihedral angles differ by at most this much and a limit
// of 2 pi can veto nothing.
constexpr double kTwoPi = 2 * std::numbers::pi;

// Signed angle between the normals u and w seen along the edge vector e.
double dihedral(const Vector3d& u, const Vector3d& w, const Vector3d& e) {
  // The normals need not be unit length: both atan2 arguments carry the same factor |u||w|, which
  // cancels. A zero-length edge leaves s at 0, so the angle is 0 or pi.
  const double len = e.length();
  const double s = len > 0 ? dot(cross(u, w), e) / len : 0.0;
  return std::atan2(s, dot(u, w));
}

// Squared distance between the closed segments p0-p1 and q0-q1.
double segmentSegmentDistanceSq(const Vector3d& p0, const Vector3d& p1, const Vector3d& q0, const Vector3d& q1) {
  const Vector3d d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
  double s = 0, t = 0;
  if (a <= 0 && e <= 0) return distanceSq(p0, q0);
  if (a <= 0) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (e <= 0) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      // denom is 0 for parallel segments, where any s will do to begin with; 0 is taken and t
      // follows from it.
      const double b = dot(d1, d2), denom = a * e - b * b;
      s = denom > 0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      // Once t is clamped to an end of q0-q1, the old s no longer belongs to it, so s is solved
      // again for that end point.
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  return distanceSq(p0 + s * d1, q0 + t * d2);
}

bool inSet(const EdgeBitSet* set, EdgeId e) { return set && set->test(e); }

}  // namespace

double unfoldedDiagonalCrossing(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
  // Puts a at the origin, b on the x axis and c at (cx, cy), then turns d away from b across a-c.
  // For the unit square (0,0), (1,0), (1,1), (0,1) this gives c = (1,1), d = (0,1), denom = 2 and
  // t = 0.5. A zero-length a-b or a-c leaves the coordinates at 0, hence denom 0 and the answer 0.
  const Vector3d ab = b - a, ac = c - a, ad = d - a;
  const double r = ab.length();
  double cx = 0, cy = 0;
  if (r * r > 0) {
    cx = dot(ac, ab) / r;
    cy = cross(ac, ab).length() / r;
  }
  const double alpha = dot(ad, ac), beta = cross(ad, ac).length(), q = cx * cx + cy * cy;
  double dx = 0, dy = 0;
  if (q > 0) {
    dx = (cx * alpha - cy * beta) / q;
    dy = (cx * beta + cy * alpha) / q;
  }
  const double denom = cx * dy - cy * dx + cy * r;
  if (denom == 0) return 0;
  const double t = r * dy / denom;
  if (!(t >= 0)) return 0;
  return std::min(t, 1.0);
}

bool checkDeloneQuadrangle(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d,
                           double maxAngleChange) {
  const Vector3d f1 = cross(b - a, d - a), f2 = cross(b - d, c - d);
  if (dot(f1, f2) < 0) return true;
  if (maxAngleChange < kTwoPi) {
    const Vector3d g1 = cross(b - a, c - a), g2 = cross(c - a, d - a);
    const double changed = dihedral(f1, f2, d - b), current = dihedral(g1, g2, a - c);
    if (std::abs(changed - current) > maxAngleChange) return true;
  }
  // Each diagonal is judged by the larger circumcircle of its two triangles. The tolerance settles
  // ties: in a unit square all four squared diameters are 2, so a-c stays and the edge does not
  // flip back and forth.
  const double current = std::max(circumcircleDiameterSq(a, b, c), circumcircleDiameterSq(a, c, d));
  const double flipped = std::max(circumcircleDiameterSq(b, c, d), circumcircleDiameterSq(a, b, d));
  // With an infinite current value the tolerance would be infinite too and the edge would always
  // stay. The plain comparison lets any finite alternative win.
  if (std::isfinite(current)) return current <= flipped + 1e-7 * (current + flipped);
  return flipped >= current;
}

bool checkDeloneQuadrangleInMesh(const Tessel& mesh, HEdgeId h, const DeloneSettings& settings, double* deviation) {
  if (inSet(settings.notFlippable, edgeOf(h))) return true;
  if (!mesh.Valid(h)) return true;
  const FaceId left = mesh.HELeft(h), right = mesh.HERight(h);
  if (!left.isValid() || (settings.region && !settings.region->test(left))) return true;
  if (!right.isValid() || (settings.region && !settings.region->test(right))) return true;
  const VertId A = mesh.HEOrg(h), B = mesh.HEDest(h);
  const VertId C = mesh.HEDest(mesh.HENext(h));
  const HEdgeId across = mesh.HEPrevOneRing(h);
  if (!across.isValid()) return true;
  const VertId D = mesh.HEDest(across);
  if (C == D) return true;
  if (const VertBitSet* check = settings.vertsToCheck;
      check && !check->test(A) && !check->test(B) && !check->test(C) && !check->test(D))
    return true;

  bool duplicate = false;
  for (int e : mesh.VertexEdgeLists().values(A.id))
    if (EdgeId(e) != edgeOf(h) && mesh.GetEdgeOtherVidUnsafe(EdgeId(e), A) == B) duplicate = true;
  const bool diagonalExists = mesh.Valid(C) && mesh.Valid(D) && mesh.FindEdgeUnsafe(D, C).isValid();
  // Flipping a doubled edge into a free diagonal removes the double, while flipping a single edge
  // onto an existing diagonal would create one. In the two remaining cases geometry decides.
  if (duplicate && !diagonalExists) return false;
  if (!duplicate && diagonalExists) return true;

  const Vector3d pa = mesh.GetVertex(A), pb = mesh.GetVertex(B), pc = mesh.GetVertex(C), pd = mesh.GetVertex(D);
  if (deviation || settings.maxDeviationAfterFlip < DBL_MAX) {
    const double dev = segmentSegmentDistanceSq(pa, pb, pd, pc);
    if (deviation) *deviation = dev;
    // Without a limit the square of DBL_MAX overflows to infinity, so a deviation that was only
    // asked for never vetoes.
    if (dev > settings.maxDeviationAfterFlip * settings.maxDeviationAfterFlip) return true;
  }
  // Not convex in its own plane, or a new face turned over: keep the edge.
  if (flipWouldFold(mesh, edgeOf(h))) return true;
  // The corners go in as A, D, B, C because the helpers expect the current edge between their
  // first and third points.
  const double t = unfoldedDiagonalCrossing(pa, pd, pb, pc);
  if (!(t > 0 && t < 1)) return true;
  double limit = settings.maxAngleChange;
  if (settings.criticalTriAspectRatio < DBL_MAX && settings.maxAngleChange < kTwoPi &&
      std::max(triangleAspectRatio(pb, pa, pd), triangleAspectRatio(pa, pb, pc)) > settings.criticalTriAspectRatio)
    limit = kTwoPi;
  return checkDeloneQuadrangle(pa, pd, pb, pc, limit);
}

int makeDeloneEdgeFlips(Tessel& mesh, const DeloneSettings& settings, int numIters,
                        std::function<bool(float)> progress) {
  if (numIters < 1) return 0;
  const size_t slots = mesh.RawEdgeCount();
  EdgeBitSet toFlip(slots), toCheck(slots, true);
  int flips = 0;
  for (int pass = 0; pass < numIters; ++pass) {
    if (progress && !progress(float(pass) / float(numIters))) return flips;
    toFlip.reset();
    for (EdgeId e = toCheck.findFirst(); e.isValid(); e = toCheck.findNext(e))
      if (!checkDeloneQuadrangleInMesh(mesh, hedgeOf(e, 0), settings)) toFlip.set(e);
    toCheck.reset();
    int passFlips = 0;
    for (EdgeId e = toFlip.findFirst(); e.isValid(); e = toFlip.findNext(e)) {
      // Asked again because an earlier flip in this pass may have changed one of the two triangles
      // since e was marked.
      if (checkDeloneQuadrangleInMesh(mesh, hedgeOf(e, 0), settings)) continue;
      FlipEdgeInfo info;
      if (mesh.FlipEdge(e, info) != MeshResult::Ok) continue;
      // The four sides around the flipped edge each have a new triangle next to them, so their own
      // decision may now differ.
      for (const HEdgeId g : {mesh.HENext(hedgeOf(e, 0)), mesh.HEPrev(hedgeOf(e, 0)), mesh.HENext(hedgeOf(e, 1)),
                              mesh.HEPrev(hedgeOf(e, 1))})
        if (g.isValid()) toCheck.set(edgeOf(g));
      ++passFlips;
    }
    flips += passFlips;
    if (passFlips == 0) break;
  }
  return flips;
}

void makeDeloneOriginRing(Tessel& mesh, HEdgeId h, const DeloneSettings& settings) {
  flipEdgesIn(mesh, h, [&settings](const Tessel& m, HEdgeId opp) {
    return !checkDeloneQuadrangleInMesh(m, opp, settings);
  });
}

}  // namespace wold::alg
