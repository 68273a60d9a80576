#ifndef CAPSA_VOLUME_H
#define CAPSA_VOLUME_H

/* Volume exports: offsets, thick meshes, shells and dental shells. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Dental shell ---------------------------------------------------------- */

/* A new handle on a closed shell over the part of the model that the closed
   curve (24-byte points, three doubles each) encloses: an inner surface `gap`
   from the model, an outer one `thickness` further out, both cut along the
   curve and joined by a rounded rim. Of each cut surface the part whose mass
   centre lies farther along direction (three doubles) is kept. cellSize is
   the voxel size of the offsets; rimShift (0 to 1) moves the rim outward
   across the border, rimRadiusRatio (0.1 to 1) sets its radius as a share of
   half the thickness, innerTrim and outerTrim (0 to 1.5) cut the surfaces back
   from their borders first. progress (may be null) receives fractions from
   0 to 1 and cannot stop the build. Null when the build fails (its reason is
   logged) and, after an error line, for a null or meshless handle, a null
   curve or direction, or a malformed curve record. */
CAPSA_API void* Wold_GenerateShellFromDentalModel(void* mesh, const NativeArray* curve, double thickness, double gap,
                                                  double cellSize, double rimShift, double rimRadiusRatio,
                                                  double innerTrim, double outerTrim, const double* direction,
                                                  ProgressCallback progress);

#ifdef __cplusplus
}
#endif

#endif
