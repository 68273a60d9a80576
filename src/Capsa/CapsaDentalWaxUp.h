#ifndef CAPSA_DENTALWAXUP_H
#define CAPSA_DENTALWAXUP_H

/* Dental wax-ups, the watertight model, block-out and the union with a block-out. */

#include "Capsa/Capsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The watertight model with one label per face slot of it (all 0); every
   field zero when no model could be made. */
typedef struct CapsaWithLabels {
  void* mesh;
  NativeArray labels;
} CapsaWithLabels;

/* Settings of the union with a block-out: the direction along which corners
   count as inside the block-out, how often the union is retried and how far
   the block-out moves out along its normals before each retry. */
typedef struct CUnionBlockoutSetting {
  CapsaVector3d direction;
  uint8_t unused[20];
  int32_t retryCount;
  double offset;
} CUnionBlockoutSetting;

CAPSA_CHECK_LAYOUT(CapsaWithLabels, 24);
CAPSA_CHECK_OFFSET(CapsaWithLabels, labels, 8);
CAPSA_CHECK_LAYOUT(CUnionBlockoutSetting, 56);
CAPSA_CHECK_OFFSET(CUnionBlockoutSetting, unused, 24);
CAPSA_CHECK_OFFSET(CUnionBlockoutSetting, retryCount, 44);
CAPSA_CHECK_OFFSET(CUnionBlockoutSetting, offset, 48);

/* The model with its base kept and the teeth offset out and back by offset
   (voxel size voxelSize); null when no base or no wax rim is found or an
   offset fails. The progress function is not called. */
CAPSA_API void* Wold_AutoWaxUpModel(void* mesh, double offset, double voxelSize, ProgressCallback progress);

/* Remeshes and smooths the faces around two lists of vertex ids (int32). A
   list of another element size, and ids outside the mesh, are skipped with a
   warning; a vertex in both lists counts as gingiva. Null when a strength
   is not a finite number. */
CAPSA_API void* Wold_AutoWaxUpInnerModel(void* mesh, const NativeArray* gingivaVerts,
                                         const NativeArray* interproximalVerts, double gingivaStrength,
                                         double interproximalStrength);

/* Splits the labelled teeth (face labels 1 to 99, int32 per face id; faces
   past a short array count as 0) off a scan, closes each, closes and waxes up
   the rest and unites the teeth back in. A tooth that cannot be closed or
   united is left out with an error line. */
CAPSA_API CapsaWithLabels Wold_CreateWaterTightDentalModel(void* mesh, const NativeArray* faceLabels);
/* Folder for the meshes of teeth that fail in the watertight model, as UTF-8;
   null or empty (the default) writes none. */
CAPSA_API void Wold_SetWaterTightDumpFolder(const char* folder);

/* Thickens the model (with the append meshes) by thickness, keeps its largest
   part, thickens that back by -thickness, turns it inside out, unites the
   unite meshes and decimates toward 200000 faces. Both lists hold mesh
   handles (element size 8); null entries are skipped with a warning. Null
   when a thickening or the part selection gives no mesh. */
CAPSA_API void* Wold_BlockOutDentalMesh(void* mesh, const NativeArray* appendMeshes, const NativeArray* uniteMeshes,
                                        double thickness, double voxelSize, ProgressCallback progress);

/* Unites the model with a block-out after cutting away the model's
   self-intersecting faces inside it; code 1 and no mesh when every attempt
   failed. Both inputs stay unchanged; progress is not called. */
CAPSA_API CapsaWithResult Wold_MeshUnionWithBlockout(void* mesh, void* blockout, const CUnionBlockoutSetting* setting,
                                                     ProgressCallback progress);

#ifdef __cplusplus
}
#endif

#endif
