#pragma once

#include <cfloat>
#include <functional>
#include <optional>
#include <utility>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class AABBTree;
class Tessel;

namespace alg {

// The nearest point of a mesh to a query point. A fresh result has face -1,
// point (0, 0, 0), an invalid face point and the squared distance at the
// search's upper limit.
struct MeshProjectionResult {
  FaceId face;
  Vector3d point{};
  // The face's half-edge from corner 0 to corner 1 with the weights of
  // corners 1 and 2.
  MeshFacePoint facePoint;
  double distSq = 0;

  bool valid() const noexcept { return face.isValid(); }
};

using FaceFilter = std::function<bool(FaceId)>;
using ProjectionFilter = std::function<bool(const MeshProjectionResult&)>;

// The nearest point of the region's faces whose squared distance is below
// upperDistSq, through `tree`, which must be the face box tree of that mesh.
// Stops as soon as a candidate at or below lowerDistSq is found. Faces the
// face filter refuses, and candidates the result filter refuses, are passed
// over; faces no longer valid in the mesh (a stale tree) are skipped.
// Allocates nothing; safe to call from many threads on one tree.
TESSEL_API MeshProjectionResult findProjectionOnMesh(const Vector3d& point, const RegionMesh<FaceTag>& mesh,
                                                     const AABBTree& tree, double upperDistSq = DBL_MAX,
                                                     double lowerDistSq = 0, const FaceFilter& faceFilter = {},
                                                     const ProjectionFilter& resultFilter = {});

// The closest point of the triangle (a, b, c) to `p` with its weights of b
// and c (a weighs 1 - the two). Inline: the tree walks call it for every
// face they reach.
inline std::pair<Vector3d, TriPoint<double>> nearestTrianglePoint(const Vector3d& p, const Vector3d& a, const Vector3d& b,
                                                                  const Vector3d& c) {
  const Vector3d ab = b - a, ac = c - a;
  const Vector3d ap = p - a;
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return {a, {0, 0}};
  const Vector3d bp = p - b;
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return {b, {1, 0}};
  const Vector3d cp = p - c;
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return {c, {0, 1}};
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    const double v = d1 / (d1 - d3);
    return {a + v * ab, {v, 0}};
  }
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d6 <= 0) {
    const double w = d2 / (d2 - d6);
    return {a + w * ac, {0, w}};
  }
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0) {
    if (d3 > d4) return {b, {1, 0}};
    if (d6 > d5) return {c, {0, 1}};
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return {b + w * (c - b), {1 - w, w}};
  }
  const double s = 1 / (va + vb + vc);
  const double v = vb * s, w = vc * s;
  return {a + v * ab + w * ac, {v, w}};
}

// Destination minus origin of h; no checks.
TESSEL_API Vector3d edgeVector(const Tessel& mesh, HEdgeId h);

// Pseudonormals: unit directions whose sign against (point - surface point)
// tells outside from inside also at edges and corners. A null region means
// every valid face; faces outside it do not count. (0, 0, 0) where no face
// counts.
// Vertex: the corner-angle-weighted sum of its faces' unit normals.
TESSEL_API Vector3d pseudonormal(const Tessel& mesh, VertId v, const FaceBitSet* region = nullptr);
// Edge: the normalised sum of the unit normals of its (one or two) faces; the
// edge must be valid.
TESSEL_API Vector3d pseudonormal(const Tessel& mesh, EdgeId e, const FaceBitSet* region = nullptr);
// Surface point: the vertex form at a corner, the edge form on an edge, else
// the unit normal of its face; its half-edge must be valid.
TESSEL_API Vector3d pseudonormal(const Tessel& mesh, const MeshFacePoint& p, const FaceBitSet* region = nullptr);

// (projection point - point) . pseudonormal <= 0. A projection that found no
// face (face -1) counts as outside without reading the mesh.
TESSEL_API bool isOutsideByProjNorm(const Tessel& mesh, const Vector3d& point, const MeshProjectionResult& projection,
                                    const FaceBitSet* region = nullptr);

// +distance outside, -distance inside (a point on the surface is outside,
// +0). DBL_MAX for a projection that found no face.
TESSEL_API double signedDistance(const Tessel& mesh, const Vector3d& point, const MeshProjectionResult& projection,
                                 const FaceBitSet* region = nullptr);
// Through the mesh's face box tree, refreshed when stale (not thread-safe
// while it is). Empty when no face of the region lies at a squared distance
// below maxDistSq.
TESSEL_API std::optional<double> signedDistance(const Tessel& mesh, const Vector3d& point, double maxDistSq,
                                                const FaceBitSet* region = nullptr);
// Without a limit; DBL_MAX (outside) for a mesh without faces.
TESSEL_API double signedDistance(const Tessel& mesh, const Vector3d& point);

}  // namespace alg
}  // namespace wold
