#pragma once

#include <array>
#include <random>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "support/MeshBuilders.h"

// Face and vertex ids of the generated grid and sphere, and holes cut into
// them, for tests of rims and regions.
namespace testmesh {

// The lower and upper face of square (i, j) of grid(n).
inline std::array<wold::FaceId, 2> gridSquare(int n, int i, int j) {
  const int f = 2 * (j * n + i);
  return {wold::FaceId(f), wold::FaceId(f + 1)};
}
inline wold::VertId gridVert(int n, int i, int j) { return wold::VertId(j * (n + 1) + i); }

// The two faces of quad s of band r (1 <= r <= rings - 2) of sphere(rings, segments).
inline std::array<wold::FaceId, 2> sphereQuad(int segments, int r, int s) {
  const int f = segments + 2 * ((r - 1) * segments + s);
  return {wold::FaceId(f), wold::FaceId(f + 1)};
}

inline void removeFaces(wold::Tessel& mesh, const std::vector<wold::FaceId>& faces) {
  for (wold::FaceId f : faces) mesh.RemoveFace(f);
}
inline void removeSquare(wold::Tessel& mesh, const std::array<wold::FaceId, 2>& square) {
  removeFaces(mesh, {square[0], square[1]});
}

// grid(n) with `holes` random faces removed: rims with bowtie vertices,
// vertices of three fans and faceless corners (fixed seed per call).
inline wold::Tessel raggedGrid(int n, int holes, unsigned seed) {
  wold::Tessel mesh = testmesh::grid(n);
  std::mt19937 rng(seed);
  for (int k = 0; k < holes; ++k) mesh.RemoveFace(wold::FaceId(int(rng() % mesh.RawFaceCount())));
  return mesh;
}

}  // namespace testmesh
