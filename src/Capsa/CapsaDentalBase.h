#ifndef CAPSA_DENTALBASE_H
#define CAPSA_DENTALBASE_H

/* Dental model base: base detection, base generation, hollowing and the inner model. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Model base detection -------------------------------------------------- */

/* The faces of the model's base: part 0 the underside and the walls, 1 the
   underside only, 2 the walls only (below 0 counts as 0, above 2 as 2). An
   underside smaller than minBottomArea is no base. Ascending int ids; no
   faces gives a null data pointer with count 0. */
CAPSA_API NativeArray Wold_FindTeethModelBaseFaces(void* mesh, double minBottomArea, int part);
/* The corner vertices of those faces, ascending; no vertices gives a
   zero-length block that still goes back through Wold_ArrayDestroy. */
CAPSA_API NativeArray Wold_FindTeethModelBaseVerts(void* mesh, double minBottomArea, int part);

#ifdef __cplusplus
}
#endif

#endif
