#ifndef CAPSA_DENTALBASE_H
#define CAPSA_DENTALBASE_H

/* Dental model base: base detection, base generation, hollowing and the inner model. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records -------------------------------------------------------------- */

/* A flat base: the model is cut by the plane normal . x = d (the part with
   more faces is kept), the band within smoothDistance of the cut's rim is
   smoothed, and the rim is extended to the base plane, the cut plane moved
   baseOffset along the unit normal. Any non-zero normal length will do. */
typedef struct CBaseSetting {
  CapsaVector3d normal;
  double d;
  double baseOffset;
  double smoothFactor;
  int32_t smoothIterations;
  int32_t padding;
  double smoothDistance;
} CBaseSetting;

CAPSA_CHECK_LAYOUT(CBaseSetting, 64);
CAPSA_CHECK_OFFSET(CBaseSetting, d, 24);
CAPSA_CHECK_OFFSET(CBaseSetting, baseOffset, 32);
CAPSA_CHECK_OFFSET(CBaseSetting, smoothFactor, 40);
CAPSA_CHECK_OFFSET(CBaseSetting, smoothIterations, 48);
CAPSA_CHECK_OFFSET(CBaseSetting, smoothDistance, 56);

/* ---- Model base detection -------------------------------------------------- */

/* The faces of the model's base: part 0 the underside and the walls, 1 the
   underside only, 2 the walls only (below 0 counts as 0, above 2 as 2). An
   underside smaller than minBottomArea is no base. Ascending int ids; no
   faces gives a null data pointer with count 0. */
CAPSA_API NativeArray Wold_FindTeethModelBaseFaces(void* mesh, double minBottomArea, int part);
/* The corner vertices of those faces, ascending; no vertices gives a
   zero-length block that still goes back through Wold_ArrayDestroy. */
CAPSA_API NativeArray Wold_FindTeethModelBaseVerts(void* mesh, double minBottomArea, int part);

/* ---- Base generation -------------------------------------------------------- */

/* A new handle with the based model, code 0; the host's mesh is not changed.
   Codes without a handle: 1 no mesh, no setting or a zero normal; 2 nothing
   kept by the cut, or its rim is missing or has fewer than 100 half-edges;
   3 the bottom could not be closed; 4 the rim projected onto the base plane
   still crosses itself after five smoothings. */
CAPSA_API CapsaWithResult Wold_GenerateBase(void* mesh, const CBaseSetting* setting);

/* ---- Hollowing and the inner model ------------------------------------------ */

/* A new handle on the model made hollow: walls of the given thickness, the
   cavity open through the flat base (an underside of at least 100 is
   needed); parts that hang on the rest only through the base stay solid.
   Null on failure, with a log line. The progress function is not called. */
CAPSA_API void* Wold_HollowTeethModelBase(void* mesh, double thickness, ProgressCallback progress);
/* A new handle on the inner sheet at innerOffset of the model's offset by
   outerOffset (both at least 0.1, voxels at least 0.01); with openBase its
   faces lying on the flat base are cut away. Null when there is no inner
   sheet. The progress function is not called. */
CAPSA_API void* Wold_GenerateInnerDentalModel(void* mesh, double outerOffset, double innerOffset, double voxelSize,
                                              bool openBase, ProgressCallback progress);

#ifdef __cplusplus
}
#endif

#endif
