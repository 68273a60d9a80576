// Builds a mesh of about a million faces from generated arrays and reports
// what the mesh core knows about it.
#include <chrono>
#include <cstdio>

#include "Tessel/core/Tessel.h"
#include "support/GeneratedMeshes.h"

int main() {
  const auto arrays = generated::sphere(500, 1000);
  const auto t0 = std::chrono::steady_clock::now();
  wold::Tessel mesh(arrays.coords, arrays.indices);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  size_t boundaryEdges = 0;
  for (size_t e = 0; e < mesh.RawEdgeCount(); ++e) boundaryEdges += mesh.IsBoundary(wold::EdgeId(e));
  std::printf("generated sphere: %zu vertices, %zu edges, %zu faces\n", mesh.ValidVertexCount(),
              mesh.ValidEdgeCount(), mesh.ValidFaceCount());
  std::printf("boundary edges: %zu, closed: %s, consistent: %s\n", boundaryEdges, mesh.IsClosed() ? "yes" : "no",
              mesh.ValidMesh() ? "yes" : "no");
  std::printf("build time: %.3f s (%.2f M faces/s)\n", seconds, double(mesh.ValidFaceCount()) / seconds / 1e6);
  return mesh.ValidFaceCount() == arrays.indices.size() / 3 ? 0 : 1;
}
