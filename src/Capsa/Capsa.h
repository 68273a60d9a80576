#ifndef CAPSA_CAPSA_H
#define CAPSA_CAPSA_H

/* The flat host interface of Capsa: plain records and C functions.

   Handles are untyped pointers returned by the exports and freed once with
   Wold_MeshDestroy. Ids are 32-bit signed (-1 for none), flags one-byte bools.
   Every export checks its handle, ids and records: a null, destroyed or
   unknown handle, a malformed record or an id outside the mesh is answered
   with the export's failure value and one error line through the logger, and
   no exception ever leaves an export. Failure values by result type: null
   handles, false, -1 ids, 0 counts, (0, 0, 0) vectors, the empty box, zero
   records, edit results with ok 0 and every id -1, and empty arrays.

   Threads: any number of host threads may call the exports that only read a
   mesh (counts, positions, normals cached or not, closest points, ray casts,
   bounds, render data, file writes) on one handle at the same time; the caches
   they fill are built once. An export that changes a mesh needs it to itself:
   no other call may use that handle, or another handle of the same mesh,
   until it returns.

   Arrays that the library hands out belong to the host: a NativeArray's data
   goes back through Wold_ArrayDestroy, a VectorArrayOutput through
   Wold_ReleaseVectorArrayOutput, and a VectorArrayOutputList by releasing
   every item and then passing items to Wold_ArrayDestroy. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "Capsa/CapsaApi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records -------------------------------------------------------------- */

/* count elements of typeSize bytes each; data null means no data. */
typedef struct NativeArray {
  void* data;
  int32_t count;
  int32_t typeSize;
} NativeArray;

typedef void (*CapsaReleaseFn)(void* owner);

/* An array handed out with the heap object that keeps it alive. */
typedef struct VectorArrayOutput {
  void* data;
  int32_t count;
  int32_t typeSize;
  void* owner;
  CapsaReleaseFn release;
} VectorArrayOutput;

/* items is a malloc'ed block of count records; the last four bytes are unused. */
typedef struct VectorArrayOutputList {
  VectorArrayOutput* items;
  int32_t count;
  int32_t unused;
} VectorArrayOutputList;

/* UTF-8 text with its byte length (without the terminator); reserved is 0. */
typedef struct CString {
  const char* data;
  int32_t length;
  int32_t reserved;
} CString;

typedef struct CapsaWithResult {
  void* mesh;
  int32_t code;
  int32_t unused;
} CapsaWithResult;

/* Construction reads vertices as Vector3d (24), Vector3f (12), double (8) or
   float (4) and faces as three ints (12) or int (4); extraction hands out
   Vector3d vertices and three-int faces. */
typedef struct NativeMeshData {
  NativeArray vertices;
  NativeArray faces;
} NativeMeshData;

typedef struct MeshInfo {
  uint32_t rawVertexCount;
  uint32_t rawEdgeCount;
  uint32_t rawFaceCount;
  uint32_t validVertexCount;
  uint32_t validEdgeCount;
  uint32_t validFaceCount;
  uint32_t closed;  /* 1 when no edge has exactly one face */
  uint32_t compact; /* 1 when no vertex or face slot is free */
} MeshInfo;

typedef struct MeshInfoSimple {
  uint32_t rawVertexCount;
  uint32_t rawEdgeCount;
  uint32_t rawFaceCount;
  uint32_t validVertexCount;
  uint32_t validEdgeCount;
  uint32_t validFaceCount;
} MeshInfoSimple;

typedef struct CapsaVector3d {
  double x;
  double y;
  double z;
} CapsaVector3d;

/* The empty box has minimum +DBL_MAX and maximum -DBL_MAX. */
typedef struct CapsaBox3d {
  CapsaVector3d min;
  CapsaVector3d max;
} CapsaBox3d;

typedef struct CapsaRay3d {
  CapsaVector3d origin;
  CapsaVector3d direction;
} CapsaRay3d;

/* (1 - t) origin + t destination of the half-edge. */
typedef struct CapsaEdgePoint {
  int32_t hedge;
  double t;
} CapsaEdgePoint;

typedef struct CapsaIdTriple {
  int32_t ids[3];
} CapsaIdTriple;

typedef struct CapsaIdPair {
  int32_t ids[2];
} CapsaIdPair;

typedef struct RaycastHitRecord {
  CapsaVector3d point;
  CapsaVector3d normal;      /* unit normal of the hit face */
  CapsaVector3d barycentric; /* weights of the face's corners */
  double distance;           /* ray parameter of the hit */
  int32_t face;
  int32_t backFace; /* 1 when direction . normal >= 0 */
} RaycastHitRecord;

/* Edit results: on failure ok is 0 and every id is -1. */
typedef struct FlipEdgeResult {
  bool ok;
  int32_t edge, a, b, c, d, t1, t2;
} FlipEdgeResult;

typedef struct SplitEdgeResult {
  bool ok;
  int32_t t1, t2, newFace1, newFace2, edge, newEdgeToB, newEdgeToC, newEdgeToD, newVertex;
} SplitEdgeResult;

typedef struct CollapseEdgeResult {
  bool ok;
  int32_t edge, keptVertex, removedVertex, removedRightFace, removedLeftFace, removedEdgeToC, removedEdgeToD,
      keptEdgeToC, keptEdgeToD;
} CollapseEdgeResult;

typedef struct DivideFaceResult {
  bool ok;
  int32_t newVertex, face, newFace1, newFace2, newEdgeToA, newEdgeToB, newEdgeToC;
} DivideFaceResult;

/* Host arrays for drawing: positions and normals as three floats, triangles as
   three ints, the face-slot map (drawn index per face slot, -1 when free) and
   the face id of each drawn triangle. */
typedef struct RenderMeshArrays {
  NativeArray positions;
  NativeArray normals;
  NativeArray triangles;
  NativeArray faceSlotMap;
  NativeArray faceIds;
} RenderMeshArrays;

/* Receives each log line: level 1 debug .. 4 error; the text is valid only
   during the call and the function may be called from worker threads. */
typedef void (*LogCallback)(int level, CString text);
typedef void (*ProgressCallback)(float fraction);

#define CAPSA_CHECK_LAYOUT(type, size) CAPSA_STATIC_ASSERT(sizeof(type) == (size), #type " has a fixed size")
#define CAPSA_CHECK_OFFSET(type, field, offset) \
  CAPSA_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " has a fixed offset")

CAPSA_CHECK_LAYOUT(NativeArray, 16);
CAPSA_CHECK_OFFSET(NativeArray, count, 8);
CAPSA_CHECK_OFFSET(NativeArray, typeSize, 12);
CAPSA_CHECK_LAYOUT(VectorArrayOutput, 32);
CAPSA_CHECK_OFFSET(VectorArrayOutput, count, 8);
CAPSA_CHECK_OFFSET(VectorArrayOutput, typeSize, 12);
CAPSA_CHECK_OFFSET(VectorArrayOutput, owner, 16);
CAPSA_CHECK_OFFSET(VectorArrayOutput, release, 24);
CAPSA_CHECK_LAYOUT(VectorArrayOutputList, 16);
CAPSA_CHECK_OFFSET(VectorArrayOutputList, count, 8);
CAPSA_CHECK_LAYOUT(CString, 16);
CAPSA_CHECK_OFFSET(CString, length, 8);
CAPSA_CHECK_OFFSET(CString, reserved, 12);
CAPSA_CHECK_LAYOUT(CapsaWithResult, 16);
CAPSA_CHECK_OFFSET(CapsaWithResult, code, 8);
CAPSA_CHECK_LAYOUT(NativeMeshData, 32);
CAPSA_CHECK_OFFSET(NativeMeshData, faces, 16);
CAPSA_CHECK_LAYOUT(MeshInfo, 32);
CAPSA_CHECK_OFFSET(MeshInfo, closed, 24);
CAPSA_CHECK_OFFSET(MeshInfo, compact, 28);
CAPSA_CHECK_LAYOUT(MeshInfoSimple, 24);
CAPSA_CHECK_LAYOUT(CapsaVector3d, 24);
CAPSA_CHECK_LAYOUT(CapsaBox3d, 48);
CAPSA_CHECK_OFFSET(CapsaBox3d, max, 24);
CAPSA_CHECK_LAYOUT(CapsaRay3d, 48);
CAPSA_CHECK_OFFSET(CapsaRay3d, direction, 24);
CAPSA_CHECK_LAYOUT(CapsaEdgePoint, 16);
CAPSA_CHECK_OFFSET(CapsaEdgePoint, t, 8);
CAPSA_CHECK_LAYOUT(CapsaIdTriple, 12);
CAPSA_CHECK_LAYOUT(CapsaIdPair, 8);
CAPSA_CHECK_LAYOUT(RaycastHitRecord, 88);
CAPSA_CHECK_OFFSET(RaycastHitRecord, normal, 24);
CAPSA_CHECK_OFFSET(RaycastHitRecord, barycentric, 48);
CAPSA_CHECK_OFFSET(RaycastHitRecord, distance, 72);
CAPSA_CHECK_OFFSET(RaycastHitRecord, face, 80);
CAPSA_CHECK_OFFSET(RaycastHitRecord, backFace, 84);
CAPSA_CHECK_LAYOUT(FlipEdgeResult, 32);
CAPSA_CHECK_OFFSET(FlipEdgeResult, edge, 4);
CAPSA_CHECK_OFFSET(FlipEdgeResult, t2, 28);
CAPSA_CHECK_LAYOUT(SplitEdgeResult, 40);
CAPSA_CHECK_OFFSET(SplitEdgeResult, t1, 4);
CAPSA_CHECK_OFFSET(SplitEdgeResult, newVertex, 36);
CAPSA_CHECK_LAYOUT(CollapseEdgeResult, 40);
CAPSA_CHECK_OFFSET(CollapseEdgeResult, edge, 4);
CAPSA_CHECK_OFFSET(CollapseEdgeResult, keptEdgeToD, 36);
CAPSA_CHECK_LAYOUT(DivideFaceResult, 32);
CAPSA_CHECK_OFFSET(DivideFaceResult, newVertex, 4);
CAPSA_CHECK_OFFSET(DivideFaceResult, newEdgeToC, 28);
CAPSA_CHECK_LAYOUT(RenderMeshArrays, 80);
CAPSA_CHECK_OFFSET(RenderMeshArrays, normals, 16);
CAPSA_CHECK_OFFSET(RenderMeshArrays, faceIds, 64);

/* ---- Handles -------------------------------------------------------------- */

/* True when the handle was live and is now freed. */
CAPSA_API bool Wold_MeshDestroy(void* handle);
/* A new handle on a copy that keeps every id, free slots included. */
CAPSA_API void* Wold_MeshDeepCopy(void* handle);
CAPSA_API void* Wold_CreateEmptyMesh(void);

/* ---- Arrays --------------------------------------------------------------- */

/* malloc of count x typeSize bytes; null for a negative count, a type size
   below 1 or an exhausted heap. */
CAPSA_API void* Wold_ArrayAllocate(int count, int typeSize);
CAPSA_API void Wold_MemCpy(const void* source, void* destination, int count, int typeSize);
CAPSA_API void Wold_ArrayDestroy(void* data);
/* Calls the record's release function once and zeroes the record, so a
   second release does nothing. */
CAPSA_API void Wold_ReleaseVectorArrayOutput(VectorArrayOutput* array);

/* ---- Construction and extraction ------------------------------------------ */

/* vertices / faces typeSize: 1: 24 / 12, 2: 24 / 4, 3: 12 / 12, 4: 12 / 4,
   5: 8 / 12, 6: 8 / 4, 7: 4 / 12, 8: 4 / 4. Triangles that cannot be added
   are skipped; counts that are not whole triangles give an empty mesh. */
CAPSA_API void* Wold_CreateMesh1(const NativeMeshData* data);
CAPSA_API void* Wold_CreateMesh2(const NativeMeshData* data);
CAPSA_API void* Wold_CreateMesh3(const NativeMeshData* data);
CAPSA_API void* Wold_CreateMesh4(const NativeMeshData* data);
CAPSA_API void* Wold_CreateMesh5(const NativeMeshData* data);
CAPSA_API void* Wold_CreateMesh6(const NativeMeshData* data);
CAPSA_API void* Wold_CreateMesh7(const NativeMeshData* data);
CAPSA_API void* Wold_CreateMesh8(const NativeMeshData* data);
/* A new mesh of the listed faces (int ids; invalid and repeated ones skipped). */
CAPSA_API void* Wold_CreateMeshWithFaces(void* handle, const NativeArray* faces);
/* The valid part of the mesh as compact library-allocated arrays. */
CAPSA_API NativeMeshData Wold_ExtractMeshData(void* handle);

/* ---- Editing -------------------------------------------------------------- */

CAPSA_API int Wold_AddVertex(void* handle, const double* position);
CAPSA_API int Wold_AddFace(void* handle, int a, int b, int c);
CAPSA_API void Wold_SetVertexPosition(void* handle, int vertex, const double* position);
CAPSA_API bool Wold_DeleteVertex(void* handle, int vertex);
/* The flag keeps the vertices' reference counts as they were. */
CAPSA_API int Wold_DeleteEdge(void* handle, int edge, bool keepVertexCounts);
CAPSA_API bool Wold_DeleteFace(void* handle, int face, bool keepVertexCounts);
CAPSA_API int Wold_DeleteFaces(void* handle, const NativeArray* faces, bool keepVertexCounts);
/* 16 doubles by rows; the last row is not used. */
CAPSA_API void Wold_Transform(void* handle, const double* matrix);
CAPSA_API void Wold_FlipMesh(void* handle);
CAPSA_API void Wold_ReverseFaceNormal(void* handle);
CAPSA_API void Wold_RemoveDuplicateVertices(void* handle);
/* Squeezes free slots out whenever a vertex or face slot is free. */
CAPSA_API void Wold_Compact(void* handle);
/* As Wold_Compact; the maps receive library-allocated int arrays (old id ->
   new id, -1 for a removed element) of the raw counts before compacting. */
CAPSA_API void Wold_CompactWithMap(void* handle, NativeArray* vertexMap, NativeArray* faceMap);
CAPSA_API FlipEdgeResult Wold_FlipEdge(void* handle, int edge);
CAPSA_API SplitEdgeResult Wold_SplitEdge(void* handle, int edge);
CAPSA_API CollapseEdgeResult Wold_CollapseEdge(void* handle, int edge);
CAPSA_API DivideFaceResult Wold_SplitFace(void* handle, int face);
CAPSA_API DivideFaceResult Wold_SplitFaceWithPosition(void* handle, int face, const double* position);

/* ---- Queries -------------------------------------------------------------- */

CAPSA_API MeshInfo Wold_MeshInfo(void* handle);
CAPSA_API MeshInfoSimple Wold_MeshInfoSimple(void* handle);
/* The edit counter: grows with every change of the mesh. */
CAPSA_API int Wold_ShapeTime(void* handle);
CAPSA_API CapsaBox3d Wold_GetBounds(void* handle);
CAPSA_API bool Wold_IsCompact(void* handle);
CAPSA_API int Wold_RawVertexCount(void* handle);
CAPSA_API int Wold_RawEdgeCount(void* handle);
CAPSA_API int Wold_RawFaceCount(void* handle);
CAPSA_API int Wold_ValidVertexCount(void* handle);
CAPSA_API int Wold_ValidEdgeCount(void* handle);
CAPSA_API int Wold_ValidFaceCount(void* handle);

CAPSA_API CapsaVector3d Wold_GetVertexPos(void* handle, int vertex);
CAPSA_API CapsaVector3d Wold_GetVertexNormal(void* handle, int vertex, bool cached);
CAPSA_API CapsaVector3d Wold_GetFaceNormal(void* handle, int face);
CAPSA_API CapsaVector3d Wold_GetPseudoNormal(void* handle, int face, const double* point);
CAPSA_API CapsaIdTriple Wold_GetFaceVerts(void* handle, int face);
CAPSA_API CapsaIdTriple Wold_GetFaceEdges(void* handle, int face);
CAPSA_API CapsaIdTriple Wold_GetFaceNeigborFaces(void* handle, int face);
CAPSA_API CapsaIdPair Wold_GetEdgeFaces(void* handle, int edge);
CAPSA_API int Wold_GetVertEdgeCount(void* handle, int vertex);
CAPSA_API int Wold_GetVertEdgeWithIdx(void* handle, int vertex, int k);
CAPSA_API int Wold_HalfEdgeFromOrgDest(void* handle, int origin, int destination);
CAPSA_API bool Wold_IsValidVertex(void* handle, int vertex);
CAPSA_API bool Wold_IsValidEdge(void* handle, int edge);
CAPSA_API bool Wold_IsValidHEdge(void* handle, int hedge);
CAPSA_API bool Wold_IsValidFace(void* handle, int face);
CAPSA_API bool Wold_IsBoundaryVertex(void* handle, int vertex);
CAPSA_API bool Wold_IsBoundaryEdge(void* handle, int edge);
CAPSA_API bool Wold_IsBoundaryHEdge(void* handle, int hedge);
CAPSA_API bool Wold_IsBoundaryFace(void* handle, int face);

/* ---- Half-edge navigation (ids that are not valid: -1 and an error line) --- */

CAPSA_API int Wold_HalfEdgeFromOrgEdge(void* handle, int origin, int edge);
CAPSA_API int Wold_HalfEdgeFromFace(void* handle, int face, int k);
CAPSA_API int Wold_HalfEdgeFromFaceEdge(void* handle, int face, int edge);
CAPSA_API CapsaIdTriple Wold_GetFaceHEdges(void* handle, int face);
CAPSA_API int Wold_HEOrg(void* handle, int hedge);
CAPSA_API int Wold_HEDest(void* handle, int hedge);
CAPSA_API CapsaVector3d Wold_HEOrgPos(void* handle, int hedge);
CAPSA_API CapsaVector3d Wold_HEDestPos(void* handle, int hedge);
CAPSA_API int Wold_HENext(void* handle, int hedge);
CAPSA_API int Wold_HEPrev(void* handle, int hedge);
CAPSA_API int Wold_HENextOneRing(void* handle, int hedge);
CAPSA_API int Wold_HEPrevOneRing(void* handle, int hedge);
CAPSA_API int Wold_HELeft(void* handle, int hedge);
CAPSA_API int Wold_HERight(void* handle, int hedge);
CAPSA_API CapsaVector3d Wold_MeshHEdgePoint(void* handle, const CapsaEdgePoint* point);

/* ---- Spatial queries ------------------------------------------------------ */

CAPSA_API int Wold_ClosestFace(void* handle, const double* point);
CAPSA_API int Wold_ClosestVertex(void* handle, const double* point);
CAPSA_API CapsaVector3d Wold_ProjectedPoint(void* handle, const double* point);
/* On a hit fills the record and answers true; a miss leaves it untouched. */
CAPSA_API bool Wold_Raycast(void* handle, const CapsaRay3d* ray, RaycastHitRecord* hit, double maxDistance);
CAPSA_API bool Wold_RaycastBruteForce(void* handle, const CapsaRay3d* ray, RaycastHitRecord* hit, double maxDistance);
/* Half-edge ids (typeSize 4); empty when there is no such loop or path. */
CAPSA_API VectorArrayOutput Wold_GetBoundaryLoop(void* handle, int hedge, bool direction);
CAPSA_API VectorArrayOutputList Wold_GetBoundaryLoops(void* handle, bool faceSide);
CAPSA_API VectorArrayOutput Wold_FindDijkstraPath(void* handle, int start, int end);

/* ---- Render data ---------------------------------------------------------- */

/* Modes 0 shared vertices, 1 with vertex normals, 2 three vertices per face,
   3 with smoothed corner normals; mirror negates z and reverses the winding.
   Every array the mode writes is checked first: false, nothing written, when
   one is missing, malformed or too small. */
CAPSA_API bool Wold_FillRenderMeshData(void* handle, RenderMeshArrays* arrays, int mode, bool mirror);

/* ---- Logging -------------------------------------------------------------- */

/* The interceptor receives the messages in place of the console; null
   removes it. The second output receives every message in addition. */
CAPSA_API void Wold_SetInterceptLogCallback(LogCallback callback);
CAPSA_API void Wold_SetSecondOutputLogCallback(LogCallback callback);
/* Switches the console output on or off. */
CAPSA_API void Wold_SetLogging(bool on);

/* ---- Files (UTF-8 paths) -------------------------------------------------- */

CAPSA_API void* Wold_ReadMesh(const char* path);
CAPSA_API void* Wold_ReadSTL(const char* path);
CAPSA_API void* Wold_ReadOBJ(const char* path);
CAPSA_API void* Wold_ReadPLY(const char* path);
CAPSA_API void* Wold_ReadVTM(const char* path);
CAPSA_API bool Wold_WriteMesh(void* handle, const char* path, bool overwrite);
CAPSA_API bool Wold_WriteSTL(void* handle, const char* path, bool overwrite);
CAPSA_API bool Wold_WriteOBJ(void* handle, const char* path, bool overwrite);
CAPSA_API bool Wold_WritePLY(void* handle, const char* path, bool overwrite);
CAPSA_API bool Wold_WriteVTM(void* handle, const char* path, bool overwrite);

#ifdef __cplusplus
}
#endif

/* The export families, each in a header of its own. */
#include "Capsa/CapsaOperations.h"
#include "Capsa/CapsaVolume.h"
#include "Capsa/CapsaDentalBase.h"
#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaDentalLines.h"
#include "Capsa/CapsaDentalCuts.h"
#include "Capsa/CapsaGeodesicPath.h"
#include "Capsa/CapsaOperatorHandles.h"

#endif
