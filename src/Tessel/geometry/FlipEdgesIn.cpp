/*
 * Circles one vertex and flips the edges facing it as the caller's test demands. Each flip brings
 * another face into the ring, so the walk can grow while it runs.
 */
#include "Tessel/geometry/FlipEdgesIn.h"

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"

namespace wold::alg {

namespace {

constexpr int kMaxSteps = 10000;

}  // namespace

bool flipEdgesIn(Tessel& mesh, VertId v, const FlipEdgeTest& needsFlip) {
  if (mesh.GetVertexEdgesCount(v) == 0) return true;
  return flipEdgesIn(mesh, mesh.HalfEdge(v), needsFlip);
}

bool flipEdgesIn(Tessel& mesh, HEdgeId start, const FlipEdgeTest& needsFlip) {
  if (!mesh.Valid(start)) return true;
  HEdgeId w = start;
  for (int steps = 1;; ++steps) {
    if (steps > kMaxSteps) {
      logDebug("flipEdgesIn: iteration cap reached, abort (non-manifold ring?)");
      return false;
    }
    bool flipped = false;
    if (!mesh.IsBoundary(edgeOf(w))) {
      // This half-edge starts at the far end of w and is the side of w's left face opposite the
      // centre.
      const HEdgeId m = mesh.HEPrevOneRing(twin(w));
      FlipEdgeInfo info;
      flipped = m.isValid() && needsFlip(mesh, m) && mesh.FlipEdge(m, info) == MeshResult::Ok;
    }
    if (flipped) continue;
    w = mesh.HENextOneRing(w);
    if (!w.isValid() || w == start) return true;
  }
}

bool isLocallyConvex(const Tessel& mesh, HEdgeId m) {
  const VertId a = mesh.HEDest(mesh.HENext(m));
  const HEdgeId across = mesh.HEPrevOneRing(m);
  if (!across.isValid()) return true;
  const VertId e = mesh.HEDest(across);
  if (a == e) return true;
  const Vector3d b = mesh.GetVertex(mesh.HEOrg(m)), c = mesh.GetVertex(mesh.HEDest(m));
  // With b = (0,0,0), c = (1,0,0), a = (0,1,0) the normal is (0,0,1), so e = (0,-1,-1) gives -1
  // and is convex, while z = 1 is not.
  return dot(cross(c - b, mesh.GetVertex(a) - b), mesh.GetVertex(e) - b) <= 0;
}

}  // namespace wold::alg
