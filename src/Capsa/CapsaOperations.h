#ifndef CAPSA_OPERATIONS_H
#define CAPSA_OPERATIONS_H

/* Operation exports: clean-up, remeshing, relaxation, hole filling, decimation, booleans, appends, geodesic shooting and intersection loops. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* boundaryMode 1 lets the remesher move edges next to the boundary but keeps
   boundary vertices; any other value keeps both. The target edge length is
   always the remesher's default, 0.001. */
typedef struct CRemeshSetting {
  int32_t boundaryMode;
} CRemeshSetting;

/* The upper three rows of a 4x4 matrix by rows: p' = (r0 . p + r0[3], ...). */
typedef struct CTransformRows {
  double rows[3][4];
} CTransformRows;

/* Entry i: the target id of source slot i (-1 where nothing was appended).
   Both arrays are all zero when the append failed. */
typedef struct CAppendResult {
  NativeArray vertexMap;
  NativeArray faceMap;
} CAppendResult;

CAPSA_CHECK_LAYOUT(CRemeshSetting, 4);
CAPSA_CHECK_OFFSET(CRemeshSetting, boundaryMode, 0);
CAPSA_CHECK_LAYOUT(CTransformRows, 96);
CAPSA_CHECK_LAYOUT(CAppendResult, 32);
CAPSA_CHECK_OFFSET(CAppendResult, faceMap, 16);

/* The operator exports answer the operator's status code (0 success) and log
   a failure as "<what> failed: <status text>"; an unusable handle, or a run
   that broke off with an exception, gives 1. */
CAPSA_API int Wold_MeshClean(void* handle, ProgressCallback progress);
CAPSA_API int Wold_MeshRemesh(void* handle, const CRemeshSetting* setting, ProgressCallback progress);

/* Each iteration moves the vertices force x (one-ring mean - position).
   Fixed ids stay; with targets only those move. Ids are read as int32 from
   any record whose byte length is a multiple of 4; ids outside the vertex
   slots are skipped with one warning, a malformed record relaxes nothing. */
CAPSA_API void Wold_MeshRelax(void* handle, int iterations, double force, ProgressCallback progress);
CAPSA_API void Wold_MeshRelaxWithFixed(void* handle, int iterations, double force, const NativeArray* fixedVerts,
                                       ProgressCallback progress);
CAPSA_API void Wold_MeshRelaxWithTarget(void* handle, int iterations, double force, const NativeArray* targetVerts,
                                        ProgressCallback progress);

/* Fill types: 0 planned triangulation, 1 refined, 2 refined and smoothed,
   3 refined and smoothed with its surroundings (others as 0). Metrics 0 to 4:
   universal, circumscribed, minimal area, fallback, minimal angle (others
   as 0). */
CAPSA_API int Wold_HoleFillWithHEdge(void* handle, int hedge, int fillType, int metric, ProgressCallback progress);
CAPSA_API int Wold_HoleFillWithEdge(void* handle, int edge, int fillType, int metric, ProgressCallback progress);
CAPSA_API int Wold_StitchHoleFillWithHEdge(void* handle, int hedgeA, int hedgeB, int fillType, int metric,
                                           ProgressCallback progress);
CAPSA_API int Wold_StitchHoleFillWithEdge(void* handle, int edgeA, int edgeB, int fillType, int metric,
                                          ProgressCallback progress);

/* Modes: 0 keep value faces, 1 keep value vertices, 2 remove at most value
   faces, 3 remove at most value vertices, others: the decimator's defaults.
   Answers removed vertices in the low and removed faces in the high 32 bits. */
CAPSA_API uint64_t Wold_MeshDecimation(void* handle, int mode, int value, bool touchBoundaryVerts,
                                       bool touchNearBoundaryEdges, ProgressCallback progress);

/* Operations 0 A inside B, 1 B inside A, 2 A outside B, 3 B outside A,
   4 union, 5 intersection, 6 B minus A, 7 A minus B; others: union. Codes:
   0 a new handle, 1 an unusable handle, 2 the boolean failed. Both inputs
   stay as they were. */
CAPSA_API CapsaWithResult Wold_MeshBoolean(void* meshA, void* meshB, int operation);

/* Appends the source into the target (mode 0 as is, 1 sharing vertices at
   identical positions). */
CAPSA_API CAppendResult Wold_MeshAppend(void* target, void* source, int appendMode);

/* The points where a straight walk from start (in face) along direction for
   length crosses edges, as three doubles each (typeSize 24); empty for an
   invalid face and when the walk fails. */
CAPSA_API NativeArray Wold_MeshFindGeodesicShooting(void* handle, int face, const double* start,
                                                    const double* direction, double length);

/* The loops where the two surfaces cross, one Vector3d list (typeSize 24)
   each; B is first moved by the transform in the second form. */
CAPSA_API VectorArrayOutputList Wold_MeshIntersectionLoops(void* meshA, void* meshB);
CAPSA_API VectorArrayOutputList Wold_MeshIntersectionLoopsWithTrs(void* meshA, void* meshB,
                                                                  const CTransformRows* transformB);

#ifdef __cplusplus
}
#endif

#endif
