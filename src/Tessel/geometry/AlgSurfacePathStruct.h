#pragma once

#include <type_traits>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;
}

// Points on the mesh surface. Every classification (at a vertex, on an edge)
// uses the one tolerance kSurfacePointEps in the forms x <= eps or
// 1 - x <= eps; everything else compares exactly. Nothing normalises a point
// to one representation: each operation says which one it produces.
//
// Operations that read the mesh need a point whose half-edge names an
// allocated edge; an invalid point gets the invalid answer (-1, an invalid
// point, false, or (0, 0, 0) for a position).
namespace wold::alg {

// 2^-23, the float machine epsilon.
inline constexpr double kSurfacePointEps = 1.1920928955078125e-7;

// Barycentric weights of corners 1 (a) and 2 (b); corner 0 weighs 1 - a - b.
template <class T>
struct TriPoint {
  T a = 0;
  T b = 0;

  constexpr TriPoint() = default;
  constexpr TriPoint(T wa, T wb) : a(wa), b(wb) {}

  // The corner (0, 1 or 2) at which the weights lie, else -1.
  static constexpr int inVertex(T a, T b) {
    constexpr T eps = T(kSurfacePointEps);
    if (a <= eps && b <= eps) return 0;
    if (1 - a - b > eps) return -1;
    if (b <= eps) return 1;
    if (a <= eps) return 2;
    return -1;
  }
  constexpr int inVertex() const { return inVertex(a, b); }

  friend constexpr bool operator==(const TriPoint&, const TriPoint&) = default;
};

// A point on half-edge `hedge` at (1 - t) origin + t destination.
struct TESSEL_API MeshEdgePoint {
  HEdgeId hedge;
  double t = 0;

  constexpr MeshEdgePoint() = default;
  constexpr MeshEdgePoint(HEdgeId h, double param) : hedge(h), t(param) {}
  // The point at v on Tessel::HalfEdge(v); throws std::out_of_range for a
  // vertex without edges.
  MeshEdgePoint(const Tessel& mesh, VertId v);

  constexpr bool valid() const { return hedge.id >= 0; }
  constexpr explicit operator bool() const { return valid(); }

  constexpr bool inVertex() const { return t <= kSurfacePointEps || 1 - t <= kSurfacePointEps; }
  VertId inVertex(const Tessel& mesh) const;
  // The origin for t <= 0.5, else the destination.
  VertId closestVertex(const Tessel& mesh) const;
  void moveToClosestVertex() { t = 2 * t <= 1 ? 0 : 1; }
  // At a vertex the vertex test, otherwise the edge test of Tessel::IsBoundary.
  bool isBoundary(const Tessel& mesh) const;
  // The same point from the twin.
  constexpr MeshEdgePoint sym() const { return {twin(hedge), 1 - t}; }

  friend constexpr bool operator==(const MeshEdgePoint&, const MeshEdgePoint&) = default;
};

// A point in the face on the left of `hedge`: corner 0 is its origin, corner
// 1 its destination, corner 2 the apex (destination of the next half-edge).
// A point with b exactly 0 lies on `hedge` itself and needs no left face, so
// edge points on a boundary side can travel as face points.
struct TESSEL_API MeshFacePoint {
  HEdgeId hedge;
  TriPoint<double> bary;

  constexpr MeshFacePoint() = default;
  constexpr MeshFacePoint(HEdgeId h, TriPoint<double> w) : hedge(h), bary(w) {}
  constexpr explicit MeshFacePoint(const MeshEdgePoint& e) : hedge(e.hedge), bary(e.t, 0) {}
  // The point at v on Tessel::HalfEdge(v); throws as the edge point does.
  MeshFacePoint(const Tessel& mesh, VertId v);
  // p's weights in the triangle (c0, c1, c2): p projected into the plane and
  // pulled into the triangle by clamping a to [0, 1], then b to [0, 1 - a]
  // (in general not the nearest point). (1/3, 1/3) for a degenerate triangle.
  MeshFacePoint(HEdgeId h, const Vector3d& p, const Vector3d& c0, const Vector3d& c1, const Vector3d& c2);

  constexpr bool valid() const { return hedge.id >= 0; }
  constexpr explicit operator bool() const { return valid(); }

  constexpr bool inVertex() const { return bary.inVertex() >= 0; }
  VertId inVertex(const Tessel& mesh) const;
  // The edge point when the point lies on an edge of its triangle, tested in
  // this order: edge 1-2, edge 2-0, edge 0-1 (so a corner reports an edge
  // too); otherwise the invalid edge point. Without a left face only `hedge`
  // itself can hold the point.
  MeshEdgePoint onEdge(const Tessel& mesh) const;
  // At a corner the vertex test, on an edge the edge test, else false; with a
  // region the tests are against its face set.
  bool isBoundary(const Tessel& mesh, const FaceBitSet* region = nullptr) const;
  // Whether the point belongs to face f.
  bool fromFace(const Tessel& mesh, FaceId f) const;
  // The same point from the next half-edge; three steps come back.
  MeshFacePoint lnext(const Tessel& mesh) const;

  friend constexpr bool operator==(const MeshFacePoint&, const MeshFacePoint&) = default;
};

// Paths and contours hold these by value in large vectors.
static_assert(std::is_trivially_copyable_v<MeshEdgePoint> && std::is_trivially_copyable_v<MeshFacePoint>);

// Whether two representations name the same surface point (exact parameters,
// except that points at a vertex compare by vertex id).
TESSEL_API bool same(const Tessel& mesh, const MeshEdgePoint& p, const MeshEdgePoint& q);
TESSEL_API bool same(const Tessel& mesh, const MeshFacePoint& p, const MeshFacePoint& q);

// Whether both points lie on one common triangle; on success they may be
// rewritten to representations on that triangle, on failure both are left
// unchanged.
TESSEL_API bool fromSameTriangle(const Tessel& mesh, MeshEdgePoint& p, MeshEdgePoint& q);
TESSEL_API bool fromSameTriangle(const Tessel& mesh, MeshFacePoint& p, MeshFacePoint& q);

// Vertex v as a corner of h's left face; invalid when that face is not valid
// or v is none of its corners.
TESSEL_API MeshFacePoint getVertexAsMeshTriPoint(const Tessel& mesh, HEdgeId h, VertId v);

TESSEL_API Vector3d edgePoint(const Tessel& mesh, const MeshEdgePoint& p);
TESSEL_API Vector3d facePoint(const Tessel& mesh, const MeshFacePoint& p);

// p located in face f, expressed from f's slot-0 half-edge (corner k of the
// result is f's corner k); the invalid point for an invalid face.
TESSEL_API MeshFacePoint getMeshFacePoint(const Tessel& mesh, FaceId f, const Vector3d& p);

}  // namespace wold::alg
