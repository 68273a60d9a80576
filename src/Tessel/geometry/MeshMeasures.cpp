/*
 * Computes areas, normals, bend angles, curvatures and corner angles from the current vertex
 * positions, storing nothing in the mesh. Vertex measures walk the vertex's edge list and take the
 * left face of each outgoing half-edge, so a face of the fan is met once, not twice. The dihedral
 * functions share one helper for the two unit normals, and areas start as doubled cross products
 * that are halved late.
 */
#include "Tessel/geometry/MeshMeasures.h"

#include <cfloat>
#include <cmath>
#include <functional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "Tessel/core/Parallel.h"
#include "Tessel/math/MathFunctions.h"

namespace wold::math {

namespace {

// Fixed piece size of the area sum: with it and the slot count the addition
// tree is fixed, so the sum does not depend on the threads.
constexpr int kAreaGrain = 1024;

// Mean of at(id) over the valid ids of [0, slots) that are in the set (all
// when null), summed in id order; DBL_MAX coordinates when none counts.
template <class Tag, class At>
Vector3d plainMean(const Tessel& mesh, size_t slots, const WoldBitSet<Tag>* set, const At& at) {
  Vector3d sum;
  long count = 0;
  for (int i = 0; i < int(slots); ++i) {
    const Id<Tag> id(i);
    if (!mesh.Valid(id) || (set && !set->test(id))) continue;
    sum += at(id);
    ++count;
  }
  return count > 0 ? sum * (1.0 / double(count)) : Vector3d(DBL_MAX, DBL_MAX, DBL_MAX);
}

// Calls body(h) for the half-edge starting at v of every edge in v's list,
// in list order. Nothing for a vertex without a list (also out of range).
template <class Body>
void forEachOutgoing(const Tessel& mesh, VertId v, const Body& body) {
  for (int e : mesh.VertexEdgeLists().values(v.id)) {
    const HEdgeId h = mesh.HalfEdge(EdgeId(e), v);
    if (h.isValid()) body(h);
  }
}

// leftDirDblArea for a half-edge whose left face f is known to exist.
Vector3d leftDirDblAreaUnsafe(const Tessel& mesh, HEdgeId h, FaceId f) {
  // Origin, destination, third corner follows the winding of the left face, so the vector points
  // the same way whichever of its three half-edges is given.
  const VertId o = mesh.HEOrg(h), d = mesh.HEDest(h);
  const Vector3d& po = mesh.GetVertexUnsafe(o);
  return cross(mesh.GetVertexUnsafe(d) - po, mesh.GetVertexUnsafe(mesh.FindRemainingVertexUnsafe(f, o, d)) - po);
}

// The unit normals of the left faces of 2e and 2e + 1; false (normals
// untouched) at a boundary or for an edge that is not valid.
bool edgeNormals(const Tessel& mesh, EdgeId e, Vector3d& nL, Vector3d& nR) {
  // Both face ids are used below without a test, so an edge with a missing side must leave here.
  if (!mesh.Valid(e) || mesh.IsBoundary(e)) return false;
  const HEdgeId h(2 * e.id);
  const Index<FaceId, 2> t = mesh.GetEdgeTrianglesUnsafe(e);
  nL = leftDirDblAreaUnsafe(mesh, h, t[0]).normalized();
  nR = leftDirDblAreaUnsafe(mesh, twin(h), t[1]).normalized();
  return true;
}

}  // namespace

Vector3d dirDblArea(const Tessel& mesh, FaceId f) { return mesh.GetFaceNormal(f, false); }

Vector3d dirDblArea(const Tessel& mesh, VertId v) {
  Vector3d sum;
  if (!mesh.Valid(v)) return sum;
  forEachOutgoing(mesh, v, [&](HEdgeId h) {
    const FaceId f = mesh.HELeft(h);
    if (f.isValid()) sum += mesh.GetFaceNormalUnsafe(f, false);
  });
  return sum;
}

WoldVector<Vector3d, VertId> dirDblAreas(const Tessel& mesh, const VertBitSet* verts) {
  const VertBitSet& set = mesh.GetValidVerts(verts);
  const VertId last = set.findLast();
  // An empty set has last.id -1, which gives size 0; a highest bit of 7 gives 8 elements. The
  // parallel loop writes only the element of its own vertex, so no two iterations share one.
  WoldVector<Vector3d, VertId> out(size_t(last.id + 1));
  if (last.isValid()) BitSetParallelFor(set, [&](VertId v) { out[v] = dirDblArea(mesh, v); });
  return out;
}

double dblArea(const Tessel& mesh, FaceId f) { return dirDblArea(mesh, f).length(); }

double dblArea(const Tessel& mesh, VertId v) { return dirDblArea(mesh, v).length(); }

double area(const Tessel& mesh, FaceId f) { return 0.5 * dblArea(mesh, f); }

double area(const Tessel& mesh, const FaceBitSet& faces) {
  const int slots = int(mesh.RawFaceCount());
  if (slots == 0) return 0;
  // Ranges are halved while they exceed the grain: 2500 slots become 1250 + 1250, then four pieces
  // of 625. The deterministic reduce with the simple partitioner keeps this split fixed; one that
  // followed the load would change the rounding.
  const double sum = tbb::parallel_deterministic_reduce(
      tbb::blocked_range<int>(0, slots, kAreaGrain), 0.0,
      [&](const tbb::blocked_range<int>& r, double piece) {
        for (int i = r.begin(); i < r.end(); ++i) {
          const FaceId f(i);
          if (faces.test(f) && mesh.Valid(f)) piece += mesh.GetFaceNormalUnsafe(f, false).length();
        }
        return piece;
      },
      std::plus<double>(), tbb::simple_partitioner());
  return 0.5 * sum;
}

double area(const Tessel& mesh, const FaceBitSet* faces) { return area(mesh, mesh.GetValidFaces(faces)); }

Vector3d faceMassCenter(const Tessel& mesh, const FaceBitSet* faces) {
  return plainMean(mesh, mesh.RawFaceCount(), faces, [&](FaceId f) { return mesh.GetFaceCenterUnsafe(f); });
}

Vector3d vertMassCenter(const Tessel& mesh, const VertBitSet* verts) {
  return plainMean(mesh, mesh.RawVertexCount(), verts, [&](VertId v) { return mesh.GetVertexUnsafe(v); });
}

Vector3d leftDirDblArea(const Tessel& mesh, HEdgeId h) {
  if (h.id < 0 || !mesh.IsNewOrValid(edgeOf(h))) return {};
  const FaceId f = mesh.HELeft(h);
  return mesh.Valid(f) ? leftDirDblAreaUnsafe(mesh, h, f) : Vector3d();
}

Vector3d leftNormal(const Tessel& mesh, const HEdgeId& h) { return leftDirDblArea(mesh, h).normalized(); }

double dihedralAngleSin(const Tessel& mesh, EdgeId e) {
  Vector3d nL, nR;
  // The direction must be that of half-edge 2e, whose left face gave nL; the twin's direction
  // would flip the sign.
  return edgeNormals(mesh, e, nL, nR) ? dihedralSinFromNormals(nL, nR, mesh.HEDir(HEdgeId(2 * e.id))) : 0.0;
}

double dihedralAngleCos(const Tessel& mesh, EdgeId e) {
  Vector3d nL, nR;
  return edgeNormals(mesh, e, nL, nR) ? dot(nR, nL) : 1.0;
}

double dihedralAngle(const Tessel& mesh, EdgeId e) {
  Vector3d nL, nR;
  if (!edgeNormals(mesh, e, nL, nR)) return 0;
  // atan2 keeps the sign, which an arc cosine would lose, and turns the sine 0 and cosine 0 of a
  // zero-area face into angle 0.
  return std::atan2(dihedralSinFromNormals(nL, nR, mesh.HEDir(HEdgeId(2 * e.id))), dot(nR, nL));
}

double discreteEdgeMeanCurvature(const Tessel& mesh, EdgeId e) {
  if (!mesh.Valid(e) || mesh.IsBoundary(e)) return 0;
  const Index<FaceId, 2> t = mesh.GetEdgeTrianglesUnsafe(e);
  const double s = 0.5 * dblArea(mesh, t[1]) + 0.5 * dblArea(mesh, t[0]);
  // With angle 0.2, length 3 and a total area of 1.5 this gives 0.2 * 3 * 1.5 / 1.5 = 0.6.
  return s > 0 ? dihedralAngle(mesh, e) * mesh.GetEdgeLengthUnsafe(e) * 1.5 / s : 0;
}

double discreteVertMeanCurvature(const Tessel& mesh, VertId v) {
  double areaSum = 0, angleSum = 0;
  if (mesh.Valid(v))
    forEachOutgoing(mesh, v, [&](HEdgeId h) {
      const FaceId f = mesh.HELeft(h);
      // This skips the open side of a boundary vertex; its edge would add no angle anyway, since a
      // boundary edge has angle 0.
      if (!f.isValid()) return;
      areaSum += 0.5 * dblArea(mesh, f);
      angleSum += dihedralAngle(mesh, edgeOf(h)) * mesh.GetEdgeLengthUnsafe(edgeOf(h));
    });
  return areaSum > 0 ? 0.75 * angleSum / areaSum : 0;
}

double leftCotan(const Tessel& mesh, HEdgeId h) {
  if (h.id < 0 || !mesh.IsNewOrValid(edgeOf(h)) || !mesh.HELeft(h).isValid()) return 0;
  const Triangle3d t = mesh.HELeftTriangle3D(h);
  const Vector3d u = t[1] - t[2], w = t[0] - t[2];
  const double c = cross(u, w).length(), q = dot(u, w);
  // The cotangent is dot over cross length: sides (1, 0, 0) and (1, 1, 0) give 1 / 1 = 1, or 45
  // degrees. The comparison keeps out quotients too big for a double, and it fails for every q
  // when c is 0, so there is no division by zero.
  if (std::abs(q) < c * DBL_MAX) return q / c;
  return q > 0 ? DBL_MAX : (q < 0 ? -DBL_MAX : 0.0);
}

double sumAngles(const Tessel& mesh, VertId v, bool* boundary) {
  if (boundary) *boundary = false;
  float total = 0;
  if (!mesh.IsNewOrValid(v)) return 0;
  const Vector3d& p = mesh.GetVertexUnsafe(v);
  forEachOutgoing(mesh, v, [&](HEdgeId h) {
    const FaceId f = mesh.HELeft(h);
    if (!f.isValid()) {
      if (boundary) *boundary = true;
      return;
    }
    const VertId d = mesh.HEDest(h);
    const Vector3d u = mesh.GetVertexUnsafe(d) - p, w = mesh.GetVertexUnsafe(mesh.FindRemainingVertexUnsafe(f, v, d)) - p;
    // Rounding to float at each step makes the last bits depend on the order of the edge list.
    // atan2 gives each corner in [0, pi], also for unnormalized sides; a flat closed fan adds up
    // to about 6.283.
    total = float(double(total) + std::atan2(cross(u, w).length(), dot(u, w)));
  });
  return double(total);
}

}  // namespace wold::math
