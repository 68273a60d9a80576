/*
 * Keeps surface-path points in a form that outlives edge splits and finds them again on the
 * changed mesh. A record must be made while the old edge is still in use; getSplitInfo later looks
 * up the same two vertices on the mesh as it then is, so they must still exist at their old
 * positions for the answer to mean the same point. The convertSplitInfo forms keep the order of
 * their input.
 */
#include "Tessel/paths/SurfaceEdgeSplit.h"

#include "Tessel/core/Tessel.h"
#include "Tessel/math/WoldAssert.h"
#include "Tessel/paths/VertexWalk.h"

namespace wold::alg {

SurfaceEdgeSplitInfo::SurfaceEdgeSplitInfo(const Tessel& mesh, const MeshEdgePoint& p) {
  if (!mesh.IsNewOrValid(edgeOf(p.hedge))) return;
  org = mesh.HEOrg(p.hedge);
  dest = mesh.HEDest(p.hedge);
  t = p.t;
  if (t <= kSurfacePointEps)
    vert = org;
  else if (1 - t <= kSurfacePointEps)
    vert = dest;
}

bool SurfaceEdgeSplitInfo::getSplitInfo(const Tessel& mesh, VertId& first, VertId& second, double& s) const {
  if (vert.isValid()) return false;
  // The edge is still whole, so t carries over unchanged: first and second keep the org to dest
  // direction.
  if (mesh.FindEdgeUnsafe(org, dest).isValid()) {
    first = org;
    second = dest;
    s = t;
    return true;
  }
  const Vector3d p0 = mesh.GetVertex(org), p1 = mesh.GetVertex(dest);
  const Vector3d target = t == 0 ? p0 : t == 1 ? p1 : (1 - t) * p0 + t * p1;
  Vector3d dir = p1 - p0;
  dir.normalize();

  VertId b = org;
  Vector3d pb = p0;
  // The walk also moves on when the target lies behind the chosen sub-edge,
  // so it can swing between two vertices; one step per vertex slot is enough
  // for any walk that arrives.
  for (size_t step = 0; step < mesh.RawVertexCount(); ++step) {
    VertId a;
    Vector3d pa, along;
    // Lower than the cosine of two opposite directions (-1), so even a neighbour lying straight
    // back can be chosen.
    double best = -2;
    forEachOutgoing(mesh, b, [&](HEdgeId h) {
      const VertId w = mesh.HEDest(h);
      if (w == b) return;
      const Vector3d pw = mesh.GetVertex(w);
      Vector3d u = pw - pb;
      u.normalize();
      if (const double score = dot(u, dir); score > best) {
        best = score;
        a = w;
        pa = pw;
        along = u;
      }
    });
    if (!a.isValid()) return false;
    // c is how far along the sub-edge the target projects, measured from b. With a length of 4, c
    // = 3 ends the walk with s = 0.75, while c = 5 moves it on to a.
    const double c = dot(target - pb, along), len = distance(pa, pb);
    if (c >= 0 && len >= c) {
      first = b;
      second = a;
      s = c / len;
      return true;
    }
    b = a;
    pb = pa;
  }
  return false;
}

std::vector<SurfaceEdgeSplitInfo> convertSplitInfo(const Tessel& mesh, const std::vector<MeshEdgePoint>& path) {
  std::vector<SurfaceEdgeSplitInfo> out;
  out.reserve(path.size());
  for (const MeshEdgePoint& p : path) out.emplace_back(mesh, p);
  return out;
}

std::vector<std::vector<SurfaceEdgeSplitInfo>> convertSplitInfo(const Tessel& mesh,
                                                                const std::vector<std::vector<MeshEdgePoint>>& paths) {
  std::vector<std::vector<SurfaceEdgeSplitInfo>> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(convertSplitInfo(mesh, path));
  return out;
}

bool checkIntersection(const Tessel&, const std::vector<std::vector<MeshEdgePoint>>&) {
  assertFailedMessage("false", "AlgSurfacePathStruct.cpp", 120, "Not implementationed");
  return false;
}

}  // namespace wold::alg
