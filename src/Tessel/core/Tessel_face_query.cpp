/*
 * Answers questions about one face of a mesh: its corners, sides and neighbours, its geometry, and
 * how it meets a point, a ray or another face. A query takes the face's row of corner or edge ids
 * and follows those ids into the vertex array or the edge records. Methods that call Valid
 * tolerate a bad id, typically answering with an invalid id or a far point, while those ending in
 * Unsafe leave that check to the caller. The interpolated normal is the one query that is not
 * const, as it has the vertex normals built first.
 */
#include <cfloat>

#include "Tessel/core/Tessel.h"
#include "Tessel/math/Distance3.h"
#include "Tessel/math/IntrRay3Triangle3.h"
#include "Tessel/math/IntrTriangle3Triangle3.h"
#include "Tessel/math/MathFunctions.h"

namespace wold {

namespace {

// The answer for a position on an invalid face. Compare with it before computing, because squaring
// DBL_MAX overflows to infinity.
constexpr Vector3d kFarPoint{DBL_MAX, DBL_MAX, DBL_MAX};

}  // namespace

void Tessel::GetFaceVerts(FaceId t, VertId& a, VertId& b, VertId& c) const {
  if (Valid(t))
    GetFaceVertsUnsafe(t, a, b, c);
  else
    a = b = c = VertId();
}

void Tessel::GetFaceVertsUnsafe(FaceId t, VertId& a, VertId& b, VertId& c) const noexcept {
  const Index<VertId, 3>& v = _faceCorners[t];
  a = v[0];
  b = v[1];
  c = v[2];
}

void Tessel::GetFaceEdges(FaceId t, EdgeId& a, EdgeId& b, EdgeId& c) const {
  if (Valid(t))
    GetFaceEdgesUnsafe(t, a, b, c);
  else
    a = b = c = EdgeId();
}

void Tessel::GetFaceEdgesUnsafe(FaceId t, EdgeId& a, EdgeId& b, EdgeId& c) const noexcept {
  const Index<EdgeId, 3>& s = _faceEdges[t];
  a = s[0];
  b = s[1];
  c = s[2];
}

void Tessel::GetFaceFaces(FaceId t, FaceId& a, FaceId& b, FaceId& c) const {
  if (Valid(t))
    GetFaceFacesUnsafe(t, a, b, c);
  else
    a = b = c = FaceId();
}

void Tessel::GetFaceFacesUnsafe(FaceId t, FaceId& a, FaceId& b, FaceId& c) const {
  // An edge record names up to two faces, so the one that is not t is the neighbour; on a boundary
  // edge that is the invalid id of the open side.
  auto across = [&](int k) {
    const EdgeRecord& r = _edges[_faceEdges[t][k]];
    return r.e1.f != t ? r.e1.f : r.e2.f;
  };
  a = across(0);
  b = across(1);
  c = across(2);
}

// Goes round the face by half-edges from corner 0, so the neighbours come in slot order 0, 1, 2.
// This relies on t lying to the left of its own half-edges, since HENext steps inside the left
// face.
Index<FaceId, 3> Tessel::GetFaceFacesUnsafe(FaceId t) const {
  const HEdgeId h0 = HalfEdge(t, 0);
  const HEdgeId h1 = HENext(h0);
  return {HERight(h0), HERight(h1), HERight(HENext(h1))};
}

EdgeId Tessel::GetTriangleNextEdgeUnsafe(FaceId t, EdgeId e) const {
  const Index<EdgeId, 3>& s = _faceEdges[t];
  // The modulo closes the circle, so an edge in slot 2 is followed by slot 0. An edge that is no
  // side of t ends in the invalid id below.
  for (int k = 0; k < 3; ++k)
    if (s[k] == e) return s[(k + 1) % 3];
  return EdgeId();
}

EdgeId Tessel::GetTrianglePrevEdgeUnsafe(FaceId t, EdgeId e) const {
  const Index<EdgeId, 3>& s = _faceEdges[t];
  // Adding 2 modulo 3 steps back one slot without going negative: from slot 0 to 2, from slot 1 to
  // 0.
  for (int k = 0; k < 3; ++k)
    if (s[k] == e) return s[(k + 2) % 3];
  return EdgeId();
}

bool Tessel::IsTriangleEdge(FaceId t, EdgeId e) const {
  if (!Valid(t)) return false;
  const Index<EdgeId, 3>& s = _faceEdges[t];
  return s[0] == e || s[1] == e || s[2] == e;
}

Triangle3d Tessel::GetTriangle3D(FaceId t) const {
  return Valid(t) ? GetTriangle3DUnsafe(t) : Triangle3d(kFarPoint, kFarPoint, kFarPoint);
}

Triangle3d Tessel::GetTriangle3DUnsafe(FaceId t) const {
  const Index<VertId, 3>& v = _faceCorners[t];
  return {_vertices[v[0]], _vertices[v[1]], _vertices[v[2]]};
}

// An invalid face leaves a, b and c as they were, unlike the overload for vertex ids.
void Tessel::GetFaceVerts(FaceId t, Vector3d& a, Vector3d& b, Vector3d& c) const {
  if (Valid(t)) GetFaceVertsUnsafe(t, a, b, c);
}

void Tessel::GetFaceVertsUnsafe(FaceId t, Vector3d& a, Vector3d& b, Vector3d& c) const {
  const Index<VertId, 3>& v = _faceCorners[t];
  a = _vertices[v[0]];
  b = _vertices[v[1]];
  c = _vertices[v[2]];
}

Vector3d Tessel::GetFaceNormalUnsafe(FaceId t, bool normalize) const {
  const Index<VertId, 3>& v = _faceCorners[t];
  const Vector3d& p0 = _vertices[v[0]];
  // The length of this cross product is twice the face's area, and swapping two corners reverses
  // its direction. Corners (0,0,0), (2,0,0), (0,3,0) give (0,0,6).
  Vector3d n = cross(_vertices[v[1]] - p0, _vertices[v[2]] - p0);
  if (normalize) n.normalize();
  return n;
}

Vector3d Tessel::GetFaceNormalUnsafe(HEdgeId h, bool normalize) const {
  const FaceId f = HELeft(h);
  return f.isValid() ? GetFaceNormalUnsafe(f, normalize) : Vector3d();
}

Vector3d Tessel::GetFaceCenter(FaceId t) const { return Valid(t) ? GetFaceCenterUnsafe(t) : kFarPoint; }

Vector3d Tessel::GetFaceCenterUnsafe(FaceId t) const {
  const Index<VertId, 3>& v = _faceCorners[t];
  return (_vertices[v[0]] + _vertices[v[1]] + _vertices[v[2]]) * 0.3333333333333333;
}

Box3d Tessel::GetFaceBoundsUnsafe(FaceId t) const {
  Box3d box;
  for (VertId v : _faceCorners[t]) box.include(_vertices[v]);
  return box;
}

double Tessel::GetTriangleAspectRatioUnsafe(FaceId t) const {
  const Index<VertId, 3>& v = _faceCorners[t];
  return triangleAspectRatio(_vertices[v[0]], _vertices[v[1]], _vertices[v[2]]);
}

void Tessel::GetTriangleInfo(FaceId t, Vector3d& normal, Vector3d& centroid, double& area) const {
  if (!Valid(t)) {
    normal = Vector3d();
    centroid = kFarPoint;
    area = 0;
    return;
  }
  // Left unnormalised because the area comes from its length: (0,0,6) gives 0.5 * 6 = 3. The
  // caller receives this same unscaled vector.
  normal = GetFaceNormalUnsafe(t, false);
  centroid = GetFaceCenterUnsafe(t);
  area = 0.5 * normal.length();
}

double Tessel::GetTriangleInternalAngleRadian(FaceId t, int k) const {
  if (!Valid(t)) return -1.0;
  // A k other than 0 or 1 means corner 2, whose neighbours are then slots 3 % 3 = 0 and 4 % 3 = 1.
  const int corner = k == 0 || k == 1 ? k : 2;
  const Index<VertId, 3>& v = _faceCorners[t];
  const Vector3d& p = _vertices[v[corner]];
  const Vector3d a = (_vertices[v[(corner + 1) % 3]] - p).normalized();
  const Vector3d b = (_vertices[v[(corner + 2) % 3]] - p).normalized();
  return angle(a, b);
}

double Tessel::TrianglePointSquaredDistance(FaceId t, const Vector3d& p) const {
  Vector3d closest, weights;
  return TrianglePointSquaredDistance(t, p, closest, weights);
}

double Tessel::TrianglePointSquaredDistance(FaceId t, const Vector3d& p, Vector3d& closest,
                                            Vector3d& barycentric) const {
  if (!Valid(t)) {
    closest = barycentric = kFarPoint;
    return DBL_MAX;
  }
  const Index<VertId, 3>& v = _faceCorners[t];
  return trianglePointSquaredDistance(_vertices[v[0]], _vertices[v[1]], _vertices[v[2]], p, closest,
                                                 barycentric);
}

Vector3d Tessel::GetTriangleBarycentricPoint(FaceId t, const Vector3d& w) const {
  if (!Valid(t)) return kFarPoint;
  const Index<VertId, 3>& v = _faceCorners[t];
  // The weights are used as given, without scaling their sum to 1: (0.5, 0.5, 0) is the middle of
  // the first side, but (1, 1, 0) is the plain sum of two corners.
  return w.x * _vertices[v[0]] + w.y * _vertices[v[1]] + w.z * _vertices[v[2]];
}

Vector3d Tessel::GetTriangleBarycentricNormal(FaceId t, double a, double b, double c) {
  if (!Valid(t)) return {};
  // Has to precede the reads of _vertexNormals below.
  BuildNormal(false);
  const Index<VertId, 3>& v = _faceCorners[t];
  Vector3d n = a * _vertexNormals[v[0]] + b * _vertexNormals[v[1]] + c * _vertexNormals[v[2]];
  n.normalize();
  return n;
}

// Null means an invalid face, not a miss; Find has already run, so the outcome is read from the
// returned query.
std::shared_ptr<IntrRay3Triangle3> Tessel::TriangleIntersection(FaceId t, const Ray3d& ray) const {
  if (!Valid(t)) return nullptr;
  auto query = std::make_shared<IntrRay3Triangle3>(ray, GetTriangle3DUnsafe(t));
  query->Find();
  return query;
}

std::shared_ptr<IntrTriangle3Triangle3> Tessel::TrianglesIntersection(
    FaceId t, const Tessel& other, FaceId t2, const std::function<Vector3d(const Vector3d&)>& transform) const {
  if (!Valid(t) || !other.Valid(t2)) return nullptr;
  // A local copy, so transform can move the corners without touching the other mesh; an empty
  // transform leaves them as they are.
  Triangle3d theirs = other.GetTriangle3DUnsafe(t2);
  if (transform)
    for (int k = 0; k < 3; ++k) theirs[k] = transform(theirs[k]);
  auto query = std::make_shared<IntrTriangle3Triangle3>(GetTriangle3DUnsafe(t), theirs);
  query->Find();
  return query;
}

bool Tessel::Raycast(FaceId t, const Ray3d& ray, RaycastHitInfo3d& hit) const {
  if (!Valid(t)) return false;
  return raycastTriangle(ray, GetTriangle3DUnsafe(t), t, _faceCorners[t], GetFaceNormalUnsafe(t, true), hit);
}

}  // namespace wold
