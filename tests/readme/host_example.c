/* The smallest host: read a mesh, clean it up, write it as binary STL. */
#include <stdio.h>

#include "Capsa/Capsa.h"

static void onLog(int level, CString text) {
  if (level >= 3) fprintf(stderr, "%.*s\n", text.length, text.data);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s input.obj output.stl\n", argv[0]);
    return 2;
  }
  Wold_SetInterceptLogCallback(onLog); /* library errors arrive here */

  void* mesh = Wold_ReadMesh(argv[1]); /* STL, OBJ, PLY or VTM by UTF-8 path */
  if (!mesh) return 1;

  int code = Wold_MeshClean(mesh, NULL); /* 0 is success; no progress function */
  MeshInfo info = Wold_MeshInfo(mesh);
  printf("clean: code %d, %u vertices, %u faces, closed %u\n", code, info.validVertexCount,
         info.validFaceCount, info.closed);

  int written = code == 0 && Wold_WriteSTL(mesh, argv[2], true);
  Wold_MeshDestroy(mesh); /* every handle is freed once */
  Wold_SetInterceptLogCallback(NULL);
  return written ? 0 : 1;
}
