#ifndef CAPSA_GEODESICPATH_H
#define CAPSA_GEODESICPATH_H

/* The geodesic-path handle: a path over a mesh surface through control
   points, and for a closed path the two parts of the mesh it divides. The
   handle keeps its own reference to the mesh, so it may outlive the mesh
   handle it was made on; it is freed with Wold_DestroyCapsaGeodesicPath. A
   null handle is answered with nothing, false, null or the all-zero array
   after the error line "<export>: handle is null"; a destroyed or foreign
   address likewise after "<export>: handle is unknown or already
   destroyed.". */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A control point: only the position is used; SetStartEnd refuses id -1. */
typedef struct CPathPoint {
  int32_t id;
  int32_t padding;
  double x;
  double y;
  double z;
} CPathPoint;

CAPSA_CHECK_LAYOUT(CPathPoint, 32);
CAPSA_CHECK_OFFSET(CPathPoint, id, 0);
CAPSA_CHECK_OFFSET(CPathPoint, x, 8);
CAPSA_CHECK_OFFSET(CPathPoint, y, 16);
CAPSA_CHECK_OFFSET(CPathPoint, z, 24);

/* Null, after an error line, for a null or unknown mesh handle. */
CAPSA_API void* Wold_CreateCapsaGeodesicPath(void* mesh);
CAPSA_API void Wold_DestroyCapsaGeodesicPath(void* path);

/* False, leaving the control points as they were, when an id is -1. */
CAPSA_API bool Wold_CapsaGeodesicPath_SetStartEnd(void* path, const CPathPoint* start, const CPathPoint* end);
/* An array of CPathPoint records in path order; false without data or with
   fewer than two points. */
CAPSA_API bool Wold_CapsaGeodesicPath_SetPoints(void* path, const NativeArray* points);
CAPSA_API void Wold_CapsaGeodesicPath_SetExcludeStart(void* path, bool on);
CAPSA_API void Wold_CapsaGeodesicPath_SetExcludeEnd(void* path, bool on);
/* Closes the path back to its first point; needed for the cutting meshes. */
CAPSA_API void Wold_CapsaGeodesicPath_SetLoop(void* path, bool on);
/* Straightening iterations per span, clamped to 0..100 (default 20). */
CAPSA_API void Wold_CapsaGeodesicPath_SetReduceIter(void* path, int iterations);
/* First approximation of each span, clamped to 0..2. */
CAPSA_API void Wold_CapsaGeodesicPath_SetPathFindMethod(void* path, int method);
/* True when a path was found. */
CAPSA_API bool Wold_CapsaGeodesicPath_ComputePath(void* path);
/* The path's points as a library-allocated Vector3d array (typeSize 24). */
CAPSA_API NativeArray Wold_CapsaGeodesicPath_GetPathPoints(void* path);
/* A new mesh handle on the part inside (outside) a closed computed path, the
   cut closed when fillHole is set; null, with an error line, otherwise. */
CAPSA_API void* Wold_CapsaGeodesicPath_GetInsideCuttingMesh(void* path, bool fillHole);
CAPSA_API void* Wold_CapsaGeodesicPath_GetOutsideCuttingMesh(void* path, bool fillHole);

#ifdef __cplusplus
}
#endif

#endif
