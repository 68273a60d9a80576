#ifndef CAPSA_OPERATORHANDLES_H
#define CAPSA_OPERATORHANDLES_H

/* The brushing, engrave-text and deformation handles. Each keeps one operator
   between calls on the mesh of the mesh handle it was created from; the
   operator holds its own reference, so the mesh lives on after its mesh
   handle is destroyed, until the operator handle is. Every export tests its
   handle: a null, destroyed or foreign handle is logged and answered with
   the export's failure value. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A point inside the face on the left of half-edge `hedge`: weights a and b
   of the half-edge's destination and of the face's third corner (the origin
   weighs 1 - a - b). The point not set is {-1, 0, 0}. */
typedef struct CapsaSurfacePoint {
  int32_t hedge;
  double a;
  double b;
} CapsaSurfacePoint;

CAPSA_CHECK_LAYOUT(CapsaSurfacePoint, 24);
CAPSA_CHECK_OFFSET(CapsaSurfacePoint, a, 8);
CAPSA_CHECK_OFFSET(CapsaSurfacePoint, b, 16);

/* ---- Brushing --------------------------------------------------------------
   Sculpts the mesh in place, one brush step per RunBrush between StartBrush
   and StopBrush. Modes: 1 relax, 2 raise, 3 dig, 4 raise to a plane, 5 dig to
   a plane; any other value relaxes and reads back as 1. */

/* Null for a null mesh handle (silently) or a destroyed one. */
CAPSA_API void* Wold_CreateCapsaBrushing(void* mesh);
/* Frees a brushing or a deformation handle, as Wold_DestroyCapsaDeformation
   does; null and any other address are left alone, silently. */
CAPSA_API void Wold_DestroyCapsaBrushing(void* handle);
CAPSA_API void Wold_CapsaBrushing_SetRay(void* handle, const CapsaRay3d* ray);
CAPSA_API void Wold_CapsaBrushing_SetBrushRadius(void* handle, double radius);
CAPSA_API void Wold_CapsaBrushing_SetBrushPower(void* handle, double power);
CAPSA_API void Wold_CapsaBrushing_SetBrushMode(void* handle, int32_t mode);
CAPSA_API double Wold_CapsaBrushing_GetBrushRadius(void* handle);
CAPSA_API double Wold_CapsaBrushing_GetBrushPower(void* handle);
CAPSA_API int32_t Wold_CapsaBrushing_GetBrushMode(void* handle);
CAPSA_API void Wold_CapsaBrushing_StartBrush(void* handle);
CAPSA_API void Wold_CapsaBrushing_StopBrush(void* handle);
/* Whether the step succeeded; a failed step logs the operator's status. */
CAPSA_API bool Wold_CapsaBrushing_RunBrush(void* handle);

/* ---- Engrave text ----------------------------------------------------------
   Places a text on the surface and joins it to a copy of the mesh: embossed
   for a thickness of zero or more, engraved for a negative one. The text
   follows the geodesic between the start and end points, or, while they are
   unset, a path shot from the ray's hit in the text direction; the first
   successful shot sets both points. The mesh itself is never changed; every
   mesh getter answers a new handle sharing the operator's result, or null. */

CAPSA_API void* Wold_CreateCapsaEngraveText(void* mesh);
CAPSA_API void Wold_DestroyCapsaEngraveText(void* handle);
CAPSA_API bool Wold_CapsaEngraveText_SetMesh(void* handle, void* mesh);
CAPSA_API void Wold_CapsaEngraveText_SetRay(void* handle, const CapsaRay3d* ray, const CapsaVector3d* textDirection);
/* UTF-8; malformed text becomes the empty text. */
CAPSA_API void Wold_CapsaEngraveText_SetText(void* handle, const char* text);
CAPSA_API void Wold_CapsaEngraveText_SetSize(void* handle, double size);
CAPSA_API void Wold_CapsaEngraveText_SetThickness(void* handle, double thickness);
CAPSA_API void Wold_CapsaEngraveText_SetDepth(void* handle, double depth);
/* 0 places each character whole, 1 bends the text vertex by vertex. */
CAPSA_API void Wold_CapsaEngraveText_SetPlacementMode(void* handle, int32_t mode);
CAPSA_API void Wold_CapsaEngraveText_SetMaxPenetration(void* handle, double penetration);
/* A UTF-8 font file path; a text set before is generated again only after
   the next text, size or thickness change. */
CAPSA_API void Wold_CapsaEngraveText_LoadFont(void* handle, const char* path);
CAPSA_API bool Wold_CapsaEngraveText_UpdateMesh(void* handle, ProgressCallback progress);
CAPSA_API void Wold_CapsaEngraveText_ClearPoints(void* handle);
CAPSA_API void Wold_CapsaEngraveText_SetStartEndPoints(void* handle, const CapsaSurfacePoint* start,
                                                       const CapsaSurfacePoint* end);
CAPSA_API CapsaSurfacePoint Wold_CapsaEngraveText_GetStartPoint(void* handle);
CAPSA_API CapsaSurfacePoint Wold_CapsaEngraveText_GetEndPoint(void* handle);
CAPSA_API void* Wold_CapsaEngraveText_GetEngravedMesh(void* handle);
CAPSA_API void* Wold_CapsaEngraveText_GetTextMesh(void* handle);
CAPSA_API void* Wold_CapsaEngraveText_GetTextMeshByIndex(void* handle, int32_t index);
/* The text placed on the surface. */
CAPSA_API void* Wold_CapsaEngraveText_GetHitTextMesh(void* handle);

/* ---- Deformation -----------------------------------------------------------
   Drags control vertices and lets the rest follow smoothly. Order of calls:
   create, PrepareMesh, SetControlVertexIndex (ids as int, typeSize 4),
   Precompute, SetControlVertexMove or SetControlVertexPosition (one Vector3d
   per control id, typeSize 24), then UpdateMesh (into the mesh) or
   UpdateVerticesF / UpdateVerticesD (into an array of one Vector3f (typeSize
   12) or Vector3d (typeSize 24) per vertex slot). Failures answer false. */

CAPSA_API void* Wold_CreateCapsaDeformation(void* mesh);
/* The same as Wold_DestroyCapsaBrushing. */
CAPSA_API void Wold_DestroyCapsaDeformation(void* handle);
CAPSA_API bool Wold_CapsaDeformation_PrepareMesh(void* handle);
CAPSA_API bool Wold_CapsaDeformation_HasDegenerateFaces(void* handle);
CAPSA_API void Wold_CapsaDeformation_SetIgnoreDegenerateFaces(void* handle, bool ignore);
CAPSA_API bool Wold_CapsaDeformation_SetControlVertexIndex(void* handle, const NativeArray* ids);
CAPSA_API bool Wold_CapsaDeformation_Precompute(void* handle);
CAPSA_API bool Wold_CapsaDeformation_SetControlVertexMove(void* handle, const NativeArray* moves);
CAPSA_API bool Wold_CapsaDeformation_SetControlVertexPosition(void* handle, const NativeArray* positions);
CAPSA_API bool Wold_CapsaDeformation_UpdateMesh(void* handle);
CAPSA_API bool Wold_CapsaDeformation_UpdateVerticesF(void* handle, NativeArray* output);
CAPSA_API bool Wold_CapsaDeformation_UpdateVerticesD(void* handle, NativeArray* output);
CAPSA_API void Wold_CapsaDeformation_ResetPosition(void* handle);

#ifdef __cplusplus
}
#endif

#endif
