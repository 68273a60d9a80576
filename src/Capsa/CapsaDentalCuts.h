#ifndef CAPSA_DENTALCUTS_H
#define CAPSA_DENTALCUTS_H

/* Based dental models, curve transfer and plane cuts. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The plane normal . x = offset; its positive side is where the normal points. */
typedef struct CapsaPlane3d {
  CapsaVector3d normal;
  double offset;
} CapsaPlane3d;

CAPSA_CHECK_LAYOUT(CapsaPlane3d, 32);
CAPSA_CHECK_OFFSET(CapsaPlane3d, offset, 24);

/* Joins the part of the target model on the side of the closed curve that the
   direction points to with the part of the study model on the other side, and
   stitches the two cut borders. The curve (Vector3d points, typeSize 24) is
   drawn on the target model; it is carried over to the study model by rays.
   The direction is normalised first. Codes: 0 success, 1 the target cut
   failed (also for a missing or zero direction), 2 the study cut failed,
   3 the two parts leave fewer than two borders to stitch, 4 the stitched
   model is not closed and manifold (a result comes back only closed). unused is not read;
   progress may be null and is never called. Neither input mesh is changed. */
CAPSA_API CapsaWithResult Wold_CreateBasedDentalModel(void* target, const NativeArray* curve, const void* unused,
                                                      void* study, const double* direction,
                                                      ProgressCallback progress);

/* A new handle on the part of the mesh on the plane's positive side, with the
   border edges of the cut shorter than tinyEdgeLength collapsed; null when
   nothing lies on that side. The input mesh is not changed. */
CAPSA_API void* Wold_MeshCutWithPlane(void* handle, const CapsaPlane3d* plane, double tinyEdgeLength);

#ifdef __cplusplus
}
#endif

#endif
