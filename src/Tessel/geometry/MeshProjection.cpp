/*
 * Finds the nearest face to a point by walking a box tree, then signs the distance by the side of
 * the surface the point lies on. The search yields a face point with barycentric weights; these
 * decide whether the normal for the side test is taken at a vertex, an edge or a face. The same
 * region must reach both the search and the sign step, so that excluded faces neither win nor bend
 * the normal.
 */
#include "Tessel/geometry/MeshProjection.h"

#include <cmath>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/AABBTreeSearch.h"

namespace wold::alg {

MeshProjectionResult findProjectionOnMesh(const Vector3d& point, const RegionMesh<FaceTag>& rm, const AABBTree& tree,
                                          double upperDistSq, double lowerDistSq, const FaceFilter& faceFilter,
                                          const ProjectionFilter& resultFilter) {
  MeshProjectionResult result;
  // Seeding with the limit lets it act as the first best distance: with nothing nearer, the result
  // keeps upperDistSq and no face.
  result.distSq = upperDistSq;
  if (tree.empty()) return result;
  const Tessel& mesh = *rm.mesh;
  walkNearestFirst(
      tree.nodes(), [&](const Box3d& box) { return box.distanceSq(point); }, [&] { return result.distSq; },
      [&](const AABBTree::Node& n) {
        const FaceId f = n.leafId();
        if (faceFilter && !faceFilter(f)) return false;
        if (rm.region && !rm.region->test(f)) return false;
        if (!mesh.Valid(f)) return false;
        const Triangle3d t = mesh.GetTriangle3DUnsafe(f);
        const auto [q, weights] = nearestTrianglePoint(point, t[0], t[1], t[2]);
        MeshProjectionResult candidate{f, q, MeshFacePoint(mesh.HalfEdge(f, 0), weights), distanceSq(q, point)};
        if (resultFilter && !resultFilter(candidate)) return false;
        // Strict, so a face exactly at the limit is refused and a tie keeps the earlier face; a
        // NaN distance is refused too.
        if (!(candidate.distSq < result.distSq)) return false;
        result = candidate;
        // True once the best is within lowerDistSq: near enough to end the search.
        return lowerDistSq >= result.distSq;
      });
  return result;
}

Vector3d edgeVector(const Tessel& mesh, HEdgeId h) { return mesh.HEDestPos(h) - mesh.HEOrgPos(h); }

namespace {

bool counts(FaceId f, const FaceBitSet* region) { return f.isValid() && (!region || region->test(f)); }

}  // namespace

Vector3d pseudonormal(const Tessel& mesh, VertId v, const FaceBitSet* region) {
  if (!mesh.Valid(v)) return {};
  const Vector3d& pv = mesh.GetVertexUnsafe(v);
  Vector3d sum;
  for (const int e : mesh.VertexEdgeLists().values(v.id)) {
    const HEdgeId h = mesh.HalfEdge(EdgeId(e), v);
    if (!counts(mesh.HELeft(h), region)) continue;
    const Vector3d e1 = mesh.HEDestPos(h) - pv, e2 = mesh.HEOrgPos(mesh.HEPrev(h)) - pv;
    Vector3d n = cross(e1, e2);
    // Weighting by corner angle makes the sum independent of how a flat side is cut: two 45 degree
    // corners add as much as one of 90. The length must be read before n is normalized.
    const double corner = std::atan2(n.length(), dot(e1, e2));
    n.normalize();
    sum += corner * n;
  }
  sum.normalize();
  return sum;
}

// Both normals are unit, so the two faces weigh equally whatever their areas; with one counted
// side its normal stands alone, with none the answer is zero.
Vector3d pseudonormal(const Tessel& mesh, EdgeId e, const FaceBitSet* region) {
  const auto sides = mesh.GetEdgeTrianglesUnsafe(e);
  const bool first = counts(sides[0], region), second = counts(sides[1], region);
  if (first && second) {
    Vector3d n = mesh.GetFaceNormalUnsafe(sides[0], true) + mesh.GetFaceNormalUnsafe(sides[1], true);
    n.normalize();
    return n;
  }
  if (first) return mesh.GetFaceNormalUnsafe(sides[0], true);
  if (second) return mesh.GetFaceNormalUnsafe(sides[1], true);
  return {};
}

Vector3d pseudonormal(const Tessel& mesh, const MeshFacePoint& p, const FaceBitSet* region) {
  switch (p.bary.inVertex()) {
    case 0:
      return pseudonormal(mesh, mesh.HEOrg(p.hedge), region);
    case 1:
      return pseudonormal(mesh, mesh.HEDest(p.hedge), region);
    case 2: {
      const HEdgeId next = mesh.HENext(p.hedge);
      return next.isValid() ? pseudonormal(mesh, mesh.HEDest(next), region) : Vector3d();
    }
    default:
      break;
  }
  // Tested after the corners, since a corner also lies on edges.
  const MeshEdgePoint onEdge = p.onEdge(mesh);
  if (onEdge.valid()) return pseudonormal(mesh, edgeOf(onEdge.hedge), region);
  return mesh.GetFaceNormalUnsafe(p.hedge, true);
}

bool isOutsideByProjNorm(const Tessel& mesh, const Vector3d& point, const MeshProjectionResult& projection,
                         const FaceBitSet* region) {
  if (!projection.valid()) return true;
  // The vector runs from the query to the surface: above a plane z = 0 with normal (0, 0, 1), a
  // point at height 2 gives -2, outside. Zero counts as outside.
  return dot(projection.point - point, pseudonormal(mesh, projection.facePoint, region)) <= 0;
}

double signedDistance(const Tessel& mesh, const Vector3d& point, const MeshProjectionResult& projection,
                      const FaceBitSet* region) {
  if (!projection.valid()) return DBL_MAX;
  const double d = std::sqrt(projection.distSq);
  return isOutsideByProjNorm(mesh, point, projection, region) ? d : -d;
}

std::optional<double> signedDistance(const Tessel& mesh, const Vector3d& point, double maxDistSq,
                                     const FaceBitSet* region) {
  const AABBTree& tree = mesh.GetAlgAABBTree(true);
  const MeshProjectionResult projection = findProjectionOnMesh(point, {mesh, region}, tree, maxDistSq, 0);
  // maxDistSq is squared and exclusive: with 4, a surface at distance 2 gives no answer.
  if (!projection.valid() || !(projection.distSq < maxDistSq) || projection.distSq < 0) return std::nullopt;
  return signedDistance(mesh, point, projection, region);
}

double signedDistance(const Tessel& mesh, const Vector3d& point) {
  return signedDistance(mesh, point, DBL_MAX, nullptr).value_or(DBL_MAX);
}

}  // namespace wold::alg
