/*
 * Answers a host's questions about a mesh through the flat interface: counts, bounds, positions,
 * normals, neighbours, boundary tests and half-edge steps. Each export gives withMesh its name,
 * the handle, a fallback answer and a body that wraps the plain ids in typed ones, asks the Tessel
 * and turns the result back into a plain value or record. The exports that step along half-edges
 * share navigate and hedgePosition, which test the id first. Several others hand the id over
 * untested, so there the Tessel decides what an invalid id gives. Nothing is kept here between
 * calls.
 */
#include "Capsa/Capsa.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AlgSurfacePathStruct.h"
#include "Tessel/geometry/MeshProjection.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// Doubles as the fallback for positions and normals, so a caller can't tell a failed call from a
// real point at the origin by the value alone; the Wold_IsValid exports settle that beforehand.
constexpr CapsaVector3d kZero{0, 0, 0};
constexpr CapsaIdTriple kNoTriple{{-1, -1, -1}};
constexpr CapsaIdPair kNoPair{{-1, -1}};

// Reads nothing but the id member, so one template serves vertex, edge, face and half-edge
// triples; their order is kept.
template <class T>
CapsaIdTriple toTriple(const Index<T, 3>& ids) {
  return {{ids[0].id, ids[1].id, ids[2].id}};
}

// Narrows to the 32-bit record fields; a count of 2^32 or more would wrap, 2^32 + 1 coming out as
// 1.
uint32_t count32(size_t n) { return uint32_t(n); }

// Half-edge navigation: a valid half-edge or -1 after an error line.
template <class Body>
int navigate(const char* name, void* handle, int hedge, Body&& body) {
  return withMesh(name, handle, -1, [&](Tessel& mesh) {
    const HEdgeId h(hedge);
    // Only the input is tested. The body's answer passes through as it is, so an invalid id from a
    // step such as HELeft reaches the host without an error line.
    return requireValid(mesh, h) ? int(body(mesh, h).id) : -1;
  });
}

// The same test as navigate, for bodies that answer a position; an invalid half-edge gives the
// zero vector.
template <class Body>
CapsaVector3d hedgePosition(const char* name, void* handle, int hedge, Body&& body) {
  return withMesh(name, handle, kZero, [&](Tessel& mesh) {
    const HEdgeId h(hedge);
    return requireValid(mesh, h) ? toRecord(body(mesh, h)) : kZero;
  });
}

}  // namespace

MeshInfo Wold_MeshInfo(void* handle) {
  return withMesh("Wold_MeshInfo", handle, MeshInfo{}, [](Tessel& mesh) {
    // The record is filled by position, so this order must match the fields of MeshInfo: raw
    // counts, valid counts, then the closed and compact flags as 0 or 1. Raw counts include free
    // slots: ten face slots with two free give 10 raw and 8 valid.
    return MeshInfo{count32(mesh.RawVertexCount()), count32(mesh.RawEdgeCount()), count32(mesh.RawFaceCount()),
                    count32(mesh.ValidVertexCount()), count32(mesh.ValidEdgeCount()), count32(mesh.ValidFaceCount()),
                    mesh.IsClosed() ? 1u : 0u, mesh.IsCompact() ? 1u : 0u};
  });
}

// The six counts of Wold_MeshInfo in the same order, without asking IsClosed or IsCompact.
MeshInfoSimple Wold_MeshInfoSimple(void* handle) {
  return withMesh("Wold_MeshInfoSimple", handle, MeshInfoSimple{}, [](Tessel& mesh) {
    return MeshInfoSimple{count32(mesh.RawVertexCount()), count32(mesh.RawEdgeCount()),
                          count32(mesh.RawFaceCount()),   count32(mesh.ValidVertexCount()),
                          count32(mesh.ValidEdgeCount()), count32(mesh.ValidFaceCount())};
  });
}

int Wold_ShapeTime(void* handle) {
  return withMesh("Wold_ShapeTime", handle, 0, [](Tessel& mesh) { return mesh.GetTimeStamp(); });
}

// The fallback is the empty box rather than a zero one, so a failed call doesn't pass for a mesh
// shrunk to the origin.
CapsaBox3d Wold_GetBounds(void* handle) {
  return withMesh("Wold_GetBounds", handle, toRecord(Box3d::empty()),
                  [](Tessel& mesh) { return toRecord(mesh.GetBoundBox()); });
}

bool Wold_IsCompact(void* handle) {
  return withMesh("Wold_IsCompact", handle, false, [](Tessel& mesh) { return mesh.IsCompact(); });
}

// The raw counts are the bounds for a loop over ids, 0 to count - 1; a slot in that range may be
// free and needs the matching Wold_IsValid test.
int Wold_RawVertexCount(void* handle) {
  return withMesh("Wold_RawVertexCount", handle, 0, [](Tessel& mesh) { return int(mesh.RawVertexCount()); });
}
int Wold_RawEdgeCount(void* handle) {
  return withMesh("Wold_RawEdgeCount", handle, 0, [](Tessel& mesh) { return int(mesh.RawEdgeCount()); });
}
int Wold_RawFaceCount(void* handle) {
  return withMesh("Wold_RawFaceCount", handle, 0, [](Tessel& mesh) { return int(mesh.RawFaceCount()); });
}
// The valid counts are no bound for ids: with faces 0 and 2 live and 1 free the count is 2, yet id
// 2 is in use.
int Wold_ValidVertexCount(void* handle) {
  return withMesh("Wold_ValidVertexCount", handle, 0, [](Tessel& mesh) { return int(mesh.ValidVertexCount()); });
}
int Wold_ValidEdgeCount(void* handle) {
  return withMesh("Wold_ValidEdgeCount", handle, 0, [](Tessel& mesh) { return int(mesh.ValidEdgeCount()); });
}
int Wold_ValidFaceCount(void* handle) {
  return withMesh("Wold_ValidFaceCount", handle, 0, [](Tessel& mesh) { return int(mesh.ValidFaceCount()); });
}

CapsaVector3d Wold_GetVertexPos(void* handle, int vertex) {
  return withMesh("Wold_GetVertexPos", handle, kZero,
                  [&](Tessel& mesh) { return toRecord(mesh.GetVertex(VertId(vertex))); });
}

// With cached set, the stored normal is asked for, and this export doesn't call BuildNormal
// itself; otherwise GetVertexNormal is asked.
CapsaVector3d Wold_GetVertexNormal(void* handle, int vertex, bool cached) {
  return withMesh("Wold_GetVertexNormal", handle, kZero, [&](Tessel& mesh) {
    const VertId v(vertex);
    return toRecord(cached ? mesh.GetCachedVertexNormal(v) : mesh.GetVertexNormal(v));
  });
}

CapsaVector3d Wold_GetFaceNormal(void* handle, int face) {
  return withMesh("Wold_GetFaceNormal", handle, kZero,
                  [&](Tessel& mesh) { return toRecord(mesh.GetFaceNormal(FaceId(face), true)); });
}

CapsaVector3d Wold_GetPseudoNormal(void* handle, int face, const double* point) {
  return withMesh("Wold_GetPseudoNormal", handle, kZero, [&](Tessel& mesh) {
    // The pointer is tested before toVector reads it. The face is asked through Invalid instead of
    // requireValid, so an invalid one gives the zero vector without an error line from here.
    if (!requirePointer(point, "point") || mesh.Invalid(FaceId(face))) return kZero;
    // The position is first turned into a point on the given face, because pseudonormal takes a
    // mesh point and not bare coordinates.
    return toRecord(alg::pseudonormal(mesh, alg::getMeshFacePoint(mesh, FaceId(face), toVector(point)), nullptr));
  });
}

CapsaIdTriple Wold_GetFaceVerts(void* handle, int face) {
  return withMesh("Wold_GetFaceVerts", handle, kNoTriple,
                  [&](Tessel& mesh) { return toTriple(mesh.GetFaceVerts(FaceId(face))); });
}

CapsaIdTriple Wold_GetFaceEdges(void* handle, int face) {
  return withMesh("Wold_GetFaceEdges", handle, kNoTriple,
                  [&](Tessel& mesh) { return toTriple(mesh.GetFaceEdges(FaceId(face))); });
}

CapsaIdTriple Wold_GetFaceNeigborFaces(void* handle, int face) {
  return withMesh("Wold_GetFaceNeigborFaces", handle, kNoTriple,
                  [&](Tessel& mesh) { return toTriple(mesh.GetFaceFaces(FaceId(face))); });
}

CapsaIdPair Wold_GetEdgeFaces(void* handle, int edge) {
  return withMesh("Wold_GetEdgeFaces", handle, kNoPair, [&](Tessel& mesh) {
    const Index<FaceId, 2> f = mesh.GetEdgeTriangles(EdgeId(edge));
    return CapsaIdPair{{f[0].id, f[1].id}};
  });
}

int Wold_GetVertEdgeCount(void* handle, int vertex) {
  return withMesh("Wold_GetVertEdgeCount", handle, 0,
                  [&](Tessel& mesh) { return mesh.GetVertexEdgesCount(VertId(vertex)); });
}

// An invalid vertex gives -1 quietly. The index k isn't range-checked here but goes to FindEdge as
// it is.
int Wold_GetVertEdgeWithIdx(void* handle, int vertex, int k) {
  return withMesh("Wold_GetVertEdgeWithIdx", handle, -1, [&](Tessel& mesh) {
    const VertId v(vertex);
    return mesh.Valid(v) ? mesh.FindEdge(v, k).id : -1;
  });
}

// The order of the two vertices matters: swapping them asks for the half-edge running the other
// way. Neither id is tested here.
int Wold_HalfEdgeFromOrgDest(void* handle, int origin, int destination) {
  return withMesh("Wold_HalfEdgeFromOrgDest", handle, -1,
                  [&](Tessel& mesh) { return mesh.HalfEdge(VertId(origin), VertId(destination)).id; });
}

// The four validity tests answer false for a free or out-of-range id and also when the handle is
// unusable, so false alone doesn't say which it was.
bool Wold_IsValidVertex(void* handle, int vertex) {
  return withMesh("Wold_IsValidVertex", handle, false, [&](Tessel& mesh) { return mesh.Valid(VertId(vertex)); });
}
bool Wold_IsValidEdge(void* handle, int edge) {
  return withMesh("Wold_IsValidEdge", handle, false, [&](Tessel& mesh) { return mesh.Valid(EdgeId(edge)); });
}
bool Wold_IsValidHEdge(void* handle, int hedge) {
  return withMesh("Wold_IsValidHEdge", handle, false, [&](Tessel& mesh) { return mesh.Valid(HEdgeId(hedge)); });
}
bool Wold_IsValidFace(void* handle, int face) {
  return withMesh("Wold_IsValidFace", handle, false, [&](Tessel& mesh) { return mesh.Valid(FaceId(face)); });
}

// For the boundary tests false is also the fallback, so it proves an interior element only when
// handle and id are known to be good.
bool Wold_IsBoundaryVertex(void* handle, int vertex) {
  return withMesh("Wold_IsBoundaryVertex", handle, false,
                  [&](Tessel& mesh) { return mesh.IsBoundary(VertId(vertex)); });
}
bool Wold_IsBoundaryEdge(void* handle, int edge) {
  return withMesh("Wold_IsBoundaryEdge", handle, false, [&](Tessel& mesh) { return mesh.IsBoundary(EdgeId(edge)); });
}
bool Wold_IsBoundaryHEdge(void* handle, int hedge) {
  return withMesh("Wold_IsBoundaryHEdge", handle, false,
                  [&](Tessel& mesh) { return mesh.IsBoundary(HEdgeId(hedge)); });
}
bool Wold_IsBoundaryFace(void* handle, int face) {
  return withMesh("Wold_IsBoundaryFace", handle, false, [&](Tessel& mesh) { return mesh.IsBoundary(FaceId(face)); });
}

int Wold_HalfEdgeFromOrgEdge(void* handle, int origin, int edge) {
  return withMesh("Wold_HalfEdgeFromOrgEdge", handle, -1, [&](Tessel& mesh) {
    // Only the edge is tested; the origin goes to HalfEdge as given, and the id found there is
    // returned unchanged.
    return requireValid(mesh, EdgeId(edge)) ? mesh.HalfEdge(EdgeId(edge), VertId(origin)).id : -1;
  });
}

int Wold_HalfEdgeFromFace(void* handle, int face, int k) {
  return withMesh("Wold_HalfEdgeFromFace", handle, -1, [&](Tessel& mesh) {
    if (!requireValid(mesh, FaceId(face))) return -1;
    // The face has three corners, so k must be 0 to 2; a k of 3 is logged and gives -1 instead of
    // wrapping round to corner 0.
    if (k < 0 || k > 2) {
      flatError("corner {} is not 0, 1 or 2.", k);
      return -1;
    }
    return mesh.HalfEdge(FaceId(face), k).id;
  });
}

int Wold_HalfEdgeFromFaceEdge(void* handle, int face, int edge) {
  return withMesh("Wold_HalfEdgeFromFaceEdge", handle, -1, [&](Tessel& mesh) {
    return requireValid(mesh, FaceId(face)) ? mesh.HalfEdge(FaceId(face), EdgeId(edge)).id : -1;
  });
}

CapsaIdTriple Wold_GetFaceHEdges(void* handle, int face) {
  return withMesh("Wold_GetFaceHEdges", handle, kNoTriple, [&](Tessel& mesh) {
    // A negative id is the "no face" answer; any other invalid id is a fault.
    if (face < 0 || !requireValid(mesh, FaceId(face))) return kNoTriple;
    return toTriple(mesh.HETriangleEdges(FaceId(face)));
  });
}

int Wold_HEOrg(void* handle, int hedge) {
  return navigate("Wold_HEOrg", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HEOrg(h); });
}
int Wold_HEDest(void* handle, int hedge) {
  return navigate("Wold_HEDest", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HEDest(h); });
}
CapsaVector3d Wold_HEOrgPos(void* handle, int hedge) {
  return hedgePosition("Wold_HEOrgPos", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HEOrgPos(h); });
}
CapsaVector3d Wold_HEDestPos(void* handle, int hedge) {
  return hedgePosition("Wold_HEDestPos", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HEDestPos(h); });
}
// A host walks a loop by feeding each answer back in. It must stop at -1, since that id fails the
// test in navigate and gives -1 again.
int Wold_HENext(void* handle, int hedge) {
  return navigate("Wold_HENext", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HENext(h); });
}
int Wold_HEPrev(void* handle, int hedge) {
  return navigate("Wold_HEPrev", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HEPrev(h); });
}
int Wold_HENextOneRing(void* handle, int hedge) {
  return navigate("Wold_HENextOneRing", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HENextOneRing(h); });
}
int Wold_HEPrevOneRing(void* handle, int hedge) {
  return navigate("Wold_HEPrevOneRing", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HEPrevOneRing(h); });
}
// A side without a face is a normal result at the boundary, not a fault, so the host has to test
// the answer before using it as a face.
int Wold_HELeft(void* handle, int hedge) {
  return navigate("Wold_HELeft", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HELeft(h); });
}
int Wold_HERight(void* handle, int hedge) {
  return navigate("Wold_HERight", handle, hedge, [](Tessel& m, HEdgeId h) { return m.HERight(h); });
}

CapsaVector3d Wold_MeshHEdgePoint(void* handle, const CapsaEdgePoint* point) {
  return withMesh("Wold_MeshHEdgePoint", handle, kZero, [&](Tessel& mesh) {
    // The order of the tests matters: the second reads point->hedge, so the null test has to come
    // first. The parameter t is passed on without being clamped here.
    if (!requirePointer(point, "edge point") || !requireValid(mesh, HEdgeId(point->hedge))) return kZero;
    return toRecord(mesh.GetEdgePoint(HEdgeId(point->hedge), point->t));
  });
}
