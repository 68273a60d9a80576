#ifndef CAPSA_VOLUME_H
#define CAPSA_VOLUME_H

/* Volume exports: offsets, thick meshes, shells and dental shells. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Settings of Wold_GenerateShell. The cell sizes are the voxel sizes of the
   inner and outer surfaces when automatic cell size is 0 (otherwise each is
   0.7 of its offset distance). Gap and thickness are raised to at least 0.01,
   the edge slide length to 0.1, the shell mode clamped to 0..3: 0 both
   surfaces from the model, 1 outer to inner, 2 inner to outer, 3 outer to
   inner with the inner surface stopping the slide length short of the rim. */
typedef struct CShellSetting {
  float innerCellSize;
  float outerCellSize;
  int32_t autoCellSize; /* non-zero: on */
  float gap;
  float thickness;
  int32_t boundarySmoothIterations;
  float boundarySmoothValue;
  float edgeSlideLength;
  int32_t shellMode;
} CShellSetting;

CAPSA_CHECK_LAYOUT(CShellSetting, 36);
CAPSA_CHECK_OFFSET(CShellSetting, outerCellSize, 4);
CAPSA_CHECK_OFFSET(CShellSetting, autoCellSize, 8);
CAPSA_CHECK_OFFSET(CShellSetting, gap, 12);
CAPSA_CHECK_OFFSET(CShellSetting, thickness, 16);
CAPSA_CHECK_OFFSET(CShellSetting, boundarySmoothIterations, 20);
CAPSA_CHECK_OFFSET(CShellSetting, boundarySmoothValue, 24);
CAPSA_CHECK_OFFSET(CShellSetting, edgeSlideLength, 28);
CAPSA_CHECK_OFFSET(CShellSetting, shellMode, 32);

/* Moves every vertex along its normal by offset, in place; a failure is
   logged as "Mesh offset failed: " and the status text. */
CAPSA_API void Wold_MeshSimpleOffset(void* handle, float offset, ProgressCallback progress);
/* A closed shell around the mesh in a new handle, with the generator's status
   code; the handle is null whenever the code is not 0 (1 for a bad handle or
   a null settings record). */
CAPSA_API CapsaWithResult Wold_GenerateShell(void* handle, const CShellSetting* setting, ProgressCallback progress);
/* The one-sided volume offset by thickness (outside when positive) in a new
   handle; with matchEdgeLength brought to the mesh's median edge length.
   Null on failure. */
CAPSA_API void* Wold_GenerateThick(void* handle, float thickness, float voxelSize, bool matchEdgeLength,
                                   ProgressCallback progress);

/* Every volume build refuses, with an error line and before allocating, a
   voxel grid of more than 2^31 voxels or one that needs more bytes than this
   limit; 0 restores the default, half the physical memory. Process-wide. */
CAPSA_API void Wold_SetVolumeByteLimit(uint64_t bytes);
CAPSA_API uint64_t Wold_GetVolumeByteLimit(void);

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
