#ifndef CAPSA_DENTALLINES_H
#define CAPSA_DENTALLINES_H

/* Dental lines: teeth outline, trimline and cutting line. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A trimline request. vertFlags: one int32 tooth label per vertex slot (FDI
   number, 0 for gum and base; 98 and 99 are taken by the end teeth; labels
   outside 0..99 read as 0); faceFlags: one int32 per face slot, checked for
   count only. Distances are along the surface. */
typedef struct TrimlineParams {
  NativeArray vertFlags;
  NativeArray faceFlags;
  double outerOffset;
  double innerOffset;
  double outerGapClose;
  double innerGapClose;
  double bridgeGrow;
  /* Fraction of each end tooth, from its mesial side, that stays tooth. */
  double endToothKeep;
  int32_t smoothIterations;
  int32_t reserved;
  double smoothFactor;
} TrimlineParams;

/* A point of a cutting line: a face, the weights of its three corners in
   stored order (summing to 1) and the position they give. */
typedef struct CuttingLinePoint {
  int32_t face;
  int32_t reserved;
  double weights[3];
  CapsaVector3d position;
} CuttingLinePoint;

CAPSA_CHECK_LAYOUT(TrimlineParams, 96);
CAPSA_CHECK_OFFSET(TrimlineParams, faceFlags, 16);
CAPSA_CHECK_OFFSET(TrimlineParams, outerOffset, 32);
CAPSA_CHECK_OFFSET(TrimlineParams, endToothKeep, 72);
CAPSA_CHECK_OFFSET(TrimlineParams, smoothIterations, 80);
CAPSA_CHECK_OFFSET(TrimlineParams, smoothFactor, 88);
CAPSA_CHECK_LAYOUT(CuttingLinePoint, 56);
CAPSA_CHECK_OFFSET(CuttingLinePoint, weights, 8);
CAPSA_CHECK_OFFSET(CuttingLinePoint, position, 32);

/* The closed line around the labelled teeth: along the outer side of the
   arch, behind one end tooth, back along the inner side and behind the other;
   points of 24 bytes (x, y, z doubles). Empty when the label counts differ
   from the raw vertex and face counts, when no permanent tooth is labelled or
   when the line cannot be split at the end teeth. */
CAPSA_API VectorArrayOutput Wold_FindDentalModelTrimline(void* handle, const TrimlineParams* params);
/* The first line at the given surface distance from the vertices, as
   CuttingLinePoint records (an open line loses its last point). Ids outside
   the vertex slots are skipped with a warning; no line gives an empty array. */
CAPSA_API VectorArrayOutput Wold_FindDentalModelCuttingline(void* handle, const NativeArray* vertices,
                                                            double distance);

#ifdef __cplusplus
}
#endif

#endif
