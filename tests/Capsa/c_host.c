/* A host written in C: builds a mesh from arrays, queries it, edits it and
   frees everything through the flat interface. Exits with 0 when every check
   holds. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "Capsa/Capsa.h"

/* Raised by CHECK and read at the end of main, which turns any count above 0 into exit code 1. */
static int failures = 0;
/* Log lines received by onLog. main compares it with exact totals, so a new call that logs before
   those comparisons changes the expected numbers. */
static int lines = 0;

/* Carries on after a failure, so one run reports every broken check it reaches. The do/while
   wrapper makes the macro a single statement that takes a semicolon, also under an if. */
#define CHECK(cond)                                                \
  do {                                                             \
    if (!(cond)) {                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                  \
    }                                                              \
  } while (0)

static void onLog(int level, CString text) {
  (void)level;
  /* The length leaves out the terminator, which must sit right behind the text so that a C host
     can print data directly. */
  CHECK(text.data[text.length] == '\0');
  ++lines;
}

/* The dental base records as a C compiler lays them out. */
static void checkDentalBaseRecords(void) {
  CHECK(sizeof(CBaseSetting) == 64);
  CHECK(offsetof(CBaseSetting, d) == 24 && offsetof(CBaseSetting, baseOffset) == 32);
  CHECK(offsetof(CBaseSetting, smoothIterations) == 48 && offsetof(CBaseSetting, smoothDistance) == 56);
}

/* The wax-up family's records as a C compiler lays them out, and the
   failure answers a host sees without a mesh. */
static void checkWaxUpRecords(void) {
  /* With 8-byte pointers the mesh takes 8 bytes and the labels array 16 (a pointer and two 32-bit
     integers), which gives 24. */
  CHECK(sizeof(CapsaWithLabels) == 24 && offsetof(CapsaWithLabels, labels) == 8);
  CHECK(sizeof(CUnionBlockoutSetting) == 56);
  CHECK(offsetof(CUnionBlockoutSetting, retryCount) == 44 && offsetof(CUnionBlockoutSetting, offset) == 48);
  CUnionBlockoutSetting setting;
  memset(&setting, 0, sizeof setting);
  CapsaWithResult united = Wold_MeshUnionWithBlockout(NULL, NULL, &setting, NULL);
  CHECK(united.mesh == NULL && united.code == 1);
  /* The element size is 4 although the array is empty. The failed call has to answer with size 0,
     so its labels are a zeroed record and not a copy of this one. */
  NativeArray none = {NULL, 0, 4};
  CapsaWithLabels watertight = Wold_CreateWaterTightDentalModel(NULL, &none);
  CHECK(watertight.mesh == NULL && watertight.labels.data == NULL && watertight.labels.typeSize == 0);
}

/* Wraps the caller's arrays without copying them, so they must outlive every use of the record.
   Count and size go together: 4 vertices of 24 bytes describe the same kind of data as 12 doubles
   of 8 bytes. The casts drop const because the record's pointers are not const. */
static NativeMeshData meshData(const void* coords, int32_t coordCount, int32_t coordSize, const void* faces,
                               int32_t faceCount, int32_t faceSize) {
  NativeMeshData data;
  data.vertices.data = (void*)coords;
  data.vertices.count = coordCount;
  data.vertices.typeSize = coordSize;
  data.faces.data = (void*)faces;
  data.faces.count = faceCount;
  data.faces.typeSize = faceSize;
  return data;
}

/* The records of the operation exports as a C compiler lays them out, and one
   run of each record through its export on a mesh of its own. */
static void checkOperationRecords(void) {
  CHECK(sizeof(CRemeshSetting) == 4 && offsetof(CRemeshSetting, boundaryMode) == 0);
  CHECK(sizeof(CTransformRows) == 96);
  CHECK(sizeof(CAppendResult) == 32 && offsetof(CAppendResult, faceMap) == 16);

  /* A tetrahedron. */
  const double coords[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  /* Each triangle is wound to face outward and each edge appears once in either direction, so the
     mesh is closed. */
  const int faces[] = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
  const NativeMeshData data = meshData(coords, 4, 24, faces, 4, 12);
  void* a = Wold_CreateMesh1(&data);
  void* b = Wold_CreateMesh1(&data);
  CHECK(a != NULL && b != NULL);

  const CRemeshSetting setting = {7};
  CHECK(Wold_MeshRemesh(NULL, &setting, NULL) == 1);
  /* Three rows of four doubles, the last column being the move. The shifted corner (0.25, 0.2,
     0.15) has a coordinate sum of 0.6, below the 1 of the slanted face, so the two surfaces cross
     in a single loop. */
  const CTransformRows shift = {{{1, 0, 0, 0.25}, {0, 1, 0, 0.2}, {0, 0, 1, 0.15}}};
  VectorArrayOutputList loops = Wold_MeshIntersectionLoopsWithTrs(a, b, &shift);
  CHECK(loops.count == 1 && loops.items[0].typeSize == 24);
  /* The loops go before the array that holds their records; the other order would read freed
     memory. */
  for (int i = 0; i < loops.count; ++i) Wold_ReleaseVectorArrayOutput(&loops.items[i]);
  Wold_ArrayDestroy(loops.items);

  CAppendResult maps = Wold_MeshAppend(a, b, 0);
  /* The map leads from b's vertices to their new places in a. They follow a's own four, so vertex
     3 becomes 4 + 3 = 7. */
  CHECK(maps.vertexMap.count == 4 && maps.vertexMap.typeSize == 4 && ((int*)maps.vertexMap.data)[3] == 7);
  CHECK(maps.faceMap.count == 4 && maps.faceMap.typeSize == 4);
  Wold_ArrayDestroy(maps.vertexMap.data);
  Wold_ArrayDestroy(maps.faceMap.data);
  /* Appending b leaves its handle alive, so both meshes still have to be destroyed. */
  CHECK(Wold_MeshDestroy(a) && Wold_MeshDestroy(b));
}

/* The shell settings as a C compiler lays them out, and the answers of the
   volume exports to a null handle. */
static void checkVolumeRecords(void) {
  CShellSetting setting;
  CapsaWithResult shell;
  CHECK(sizeof(CShellSetting) == 36 && offsetof(CShellSetting, innerCellSize) == 0);
  CHECK(offsetof(CShellSetting, autoCellSize) == 8 && offsetof(CShellSetting, gap) == 12);
  CHECK(offsetof(CShellSetting, boundarySmoothIterations) == 20 && offsetof(CShellSetting, shellMode) == 32);
  /* A local record starts with indeterminate bytes in C, so it is cleared before the export can
     read it. */
  memset(&setting, 0, sizeof setting);
  shell = Wold_GenerateShell(NULL, &setting, NULL);
  CHECK(shell.mesh == NULL && shell.code == 1);
  CHECK(Wold_GenerateThick(NULL, 1.0f, 0.1f, false, NULL) == NULL);
}

/* The operator handles from C: created on a mesh, read back, destroyed. */
static void checkOperatorHandles(void* mesh) {
  void* engrave = Wold_CreateCapsaEngraveText(mesh);
  CapsaSurfacePoint start = {2, 0.25, 0.5}, end = {5, 0.125, 0.25};
  CapsaSurfacePoint got;
  void* brushing = Wold_CreateCapsaBrushing(mesh);
  void* deformation = Wold_CreateCapsaDeformation(mesh);
  CHECK(engrave != NULL && brushing != NULL && deformation != NULL);
  /* Before any point is set, the handle reports half-edge -1 with zero weights. */
  got = Wold_CapsaEngraveText_GetStartPoint(engrave);
  CHECK(got.hedge == -1 && got.a == 0 && got.b == 0);
  Wold_CapsaEngraveText_SetStartEndPoints(engrave, &start, &end);
  got = Wold_CapsaEngraveText_GetEndPoint(engrave);
  /* Exact comparison works because 0.125 and 0.25 have exact binary forms. */
  CHECK(got.hedge == 5 && got.a == 0.125 && got.b == 0.25);
  Wold_CapsaBrushing_SetBrushMode(brushing, 3);
  CHECK(Wold_CapsaBrushing_GetBrushMode(brushing) == 3);
  CHECK(Wold_CapsaDeformation_PrepareMesh(deformation));
  /* Each handle has its own destroy call. The mesh stays with main, which goes on using it. */
  Wold_DestroyCapsaEngraveText(engrave);
  Wold_DestroyCapsaBrushing(brushing);
  Wold_DestroyCapsaDeformation(deformation);
}

/* The plane cut and the geodesic-path handle through their C records. */
static void checkDentalCuts(void* mesh) {
  CapsaPlane3d top;
  top.normal.x = 0;
  top.normal.y = 0;
  top.normal.z = 1;
  top.offset = 0.5;
  void* part = Wold_MeshCutWithPlane(mesh, &top, 0.01);
  /* The part above the plane is kept. The side edges rise from z = 0 to the apex at z = 1, so they
     are cut at their midpoints and the lowest z is exactly 0.5. */
  CHECK(part != NULL && Wold_GetBounds(part).min.z == 0.5);
  CHECK(Wold_MeshDestroy(part));

  /* The two ends are opposite corners of the missing base, vertex 0 at (0, 0, 0) and vertex 2 at
     (1, 1, 0), so the path has to climb over the sides. */
  CPathPoint ends[2] = {{0, 0, 0.0, 0.0, 0.0}, {2, 0, 1.0, 1.0, 0.0}};
  void* path = Wold_CreateCapsaGeodesicPath(mesh);
  CHECK(path != NULL);
  CHECK(Wold_CapsaGeodesicPath_SetStartEnd(path, &ends[0], &ends[1]));
  CHECK(Wold_CapsaGeodesicPath_ComputePath(path));
  NativeArray points = Wold_CapsaGeodesicPath_GetPathPoints(path);
  CHECK(points.count >= 2 && points.typeSize == 24);
  Wold_ArrayDestroy(points.data);
  Wold_DestroyCapsaGeodesicPath(path);
}

int main(void) {
  checkDentalBaseRecords();
  /* A square pyramid without its base: five vertices, four faces. */
  const float coords[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 0.5f, 1};
  const int faces[] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
  const NativeMeshData data = meshData(coords, 15, 4, faces, 12, 4);

  Wold_SetInterceptLogCallback(onLog);
  void* mesh = Wold_CreateMesh8(&data);
  CHECK(mesh != NULL);

  MeshInfo info = Wold_MeshInfo(mesh);
  /* Four base edges and four edges to the apex make 8. Without the base the mesh is open. */
  CHECK(info.validVertexCount == 5 && info.validFaceCount == 4 && info.validEdgeCount == 8);
  CHECK(info.closed == 0 && info.compact == 1);

  CapsaBox3d box = Wold_GetBounds(mesh);
  CHECK(box.min.x == 0 && box.max.z == 1);
  CapsaVector3d apex = Wold_GetVertexPos(mesh, 4);
  CHECK(apex.x == 0.5 && apex.z == 1);
  CapsaIdTriple corners = Wold_GetFaceVerts(mesh, 1);
  CHECK(corners.ids[0] == 1 && corners.ids[1] == 2 && corners.ids[2] == 4);

  int h = Wold_HalfEdgeFromOrgDest(mesh, 0, 1);
  CHECK(Wold_HEOrg(mesh, h) == 0 && Wold_HELeft(mesh, h) == 0);
  /* Three steps around a triangle lead back to the starting half-edge. */
  CHECK(Wold_HENext(mesh, Wold_HENext(mesh, Wold_HENext(mesh, h))) == h);

  VectorArrayOutputList loops = Wold_GetBoundaryLoops(mesh, false);
  CHECK(loops.count == 1 && loops.items[0].count == 4 && loops.items[0].typeSize == 4);
  for (int i = 0; i < loops.count; ++i) Wold_ReleaseVectorArrayOutput(&loops.items[i]);
  Wold_ArrayDestroy(loops.items);

  /* The two half-edges of an edge are numbered in pairs, so h / 2 names their edge. The new vertex
     follows the existing 0 to 4. */
  SplitEdgeResult split = Wold_SplitEdge(mesh, h / 2);
  CHECK(split.ok && split.newVertex == 5);
  FlipEdgeResult refused = Wold_FlipEdge(mesh, 1000);
  CHECK(!refused.ok && refused.edge == -1);
  CHECK(lines == 1); /* the out-of-range edge */
  checkOperatorHandles(mesh);
  checkDentalCuts(mesh);
  /* The operator handles and cuts must not have logged anything. */
  CHECK(lines == 1);

  NativeMeshData out = Wold_ExtractMeshData(mesh);
  CHECK(out.vertices.count == 6 && out.vertices.typeSize == 24 && out.faces.count == 5); /* a boundary edge splits one face */
  Wold_ArrayDestroy(out.vertices.data);
  Wold_ArrayDestroy(out.faces.data);

  CHECK(Wold_MeshDestroy(mesh));
  /* Destroying the same handle again is refused and logs the second line. */
  CHECK(!Wold_MeshDestroy(mesh));
  CHECK(lines == 2);
  checkOperationRecords();
  checkVolumeRecords();
  Wold_SetInterceptLogCallback(NULL);

  /* The calls with null meshes run with logging off, and it is switched back on afterwards. */
  Wold_SetLogging(false);
  checkWaxUpRecords();
  Wold_SetLogging(true);

  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
