// Makes a small labelled scan from a large one, through the flat interface:
// the scan is decimated to about the given face count with its open rim kept,
// compacted, and every kept vertex takes the label of the nearest vertex of
// the original scan. Writes the OBJ (vertices in id order, so line i of the
// labels is vertex i) and the labels, one integer a line.
//
//   tessel_decimate_scan SCAN.obj LABELS.txt FACES OUT.obj OUT_LABELS.txt
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Capsa/Capsa.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s SCAN.obj LABELS.txt FACES OUT.obj OUT_LABELS.txt\n", argv[0]);
    return 2;
  }
  void* original = Wold_ReadMesh(argv[1]);
  if (!original) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<int> labels;
  {
    std::ifstream in(argv[2]);
    for (int l; in >> l;) labels.push_back(l);
  }
  if (int(labels.size()) != Wold_RawVertexCount(original)) {
    std::fprintf(stderr, "%s has %zu labels for %d vertices\n", argv[2], labels.size(), Wold_RawVertexCount(original));
    return 1;
  }
  const int faces = std::atoi(argv[3]);
  if (faces < 4) {
    std::fprintf(stderr, "a face count of at least 4 is needed\n");
    return 2;
  }

  void* small = Wold_MeshDeepCopy(original);
  // The rim's vertices stay where they are so the rim stays in its plane.
  Wold_MeshDecimation(small, 0, faces, false, true, nullptr);
  Wold_Compact(small);
  const NativeMeshData data = Wold_ExtractMeshData(small);
  const double* xyz = static_cast<const double*>(data.vertices.data);
  const int* corners = static_cast<const int*>(data.faces.data);

  FILE* obj = std::fopen(argv[4], "w");
  std::ofstream out(argv[5]);
  if (!obj || !out) {
    std::fprintf(stderr, "cannot write %s or %s\n", argv[4], argv[5]);
    return 1;
  }
  for (int v = 0; v < data.vertices.count; ++v) {
    const double* p = xyz + 3 * v;
    std::fprintf(obj, "v %.4f %.4f %.4f\n", p[0], p[1], p[2]);
    out << labels[size_t(Wold_ClosestVertex(original, p))] << '\n';
  }
  for (int f = 0; f < data.faces.count; ++f) {
    const int* c = corners + 3 * f;
    std::fprintf(obj, "f %d %d %d\n", c[0] + 1, c[1] + 1, c[2] + 1);
  }
  std::fclose(obj);
  std::printf("%d vertices, %d faces\n", data.vertices.count, data.faces.count);
  Wold_ArrayDestroy(data.vertices.data);
  Wold_ArrayDestroy(data.faces.data);
  Wold_MeshDestroy(small);
  Wold_MeshDestroy(original);
  return 0;
}
