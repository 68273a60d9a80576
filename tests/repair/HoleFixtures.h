#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "support/GeneratedMeshes.h"

namespace holes {

// A UV sphere with its north pole (vertex 0) and/or south pole (the last
// vertex) removed: one or two holes of `segments` edges.
inline wold::Tessel openSphere(int rings, int segments, bool north, bool south, double radius = 1.0) {
  const auto flat = generated::sphere(rings, segments, radius);
  wold::Tessel mesh(flat.coords, flat.indices);
  const wold::VertId last(int(mesh.RawVertexCount()) - 1);
  if (south) mesh.RemoveVertex(last);
  if (north) mesh.RemoveVertex(wold::VertId(0));
  return mesh;
}

// The first half-edge (lowest id) without a face on its left, or -1.
inline wold::HEdgeId firstHoleHalfEdge(const wold::Tessel& mesh, wold::HEdgeId after = wold::HEdgeId()) {
  for (int h = after.id + 1; h < int(mesh.RawHEdgeCount()); ++h)
    if (mesh.Valid(wold::HEdgeId(h)) && !mesh.HELeft(wold::HEdgeId(h)).isValid() &&
        mesh.HERight(wold::HEdgeId(h)).isValid())
      return wold::HEdgeId(h);
  return wold::HEdgeId();
}

// The hole rim from h by the mesh's boundary step.
inline std::vector<wold::HEdgeId> rimOf(const wold::Tessel& mesh, wold::HEdgeId h) {
  std::vector<wold::HEdgeId> rim;
  wold::HEdgeId x = h;
  do {
    rim.push_back(x);
    x = mesh.HEPrevOneRing(twin(x));
  } while (x.isValid() && x != h && rim.size() <= mesh.RawHEdgeCount());
  return rim;
}

// One hole half-edge on each of the first two holes (by lowest id); the
// second is -1 when there is one hole only.
inline std::pair<wold::HEdgeId, wold::HEdgeId> twoHoleHalfEdges(const wold::Tessel& mesh) {
  const wold::HEdgeId a = firstHoleHalfEdge(mesh);
  const std::vector<wold::HEdgeId> rim = rimOf(mesh, a);
  wold::HEdgeId b = a;
  while ((b = firstHoleHalfEdge(mesh, b)).isValid())
    if (std::find(rim.begin(), rim.end(), b) == rim.end()) break;
  return {a, b};
}

inline int boundaryEdgeCount(const wold::Tessel& mesh) {
  int n = 0;
  for (wold::EdgeId e : mesh.EdgeIndicesIter()) n += mesh.IsBoundary(e);
  return n;
}

// Two spheres side by side in one mesh, each with its north pole removed:
// holes of `segmentsA` and `segmentsB` edges facing the same way.
inline wold::Tessel twoOpenSpheres(int segmentsA, int segmentsB) {
  const auto a = generated::sphere(3, segmentsA), b = generated::sphere(3, segmentsB);
  std::vector<double> coords = a.coords;
  std::vector<int> indices;
  const int offset = int(a.coords.size() / 3);
  for (size_t i = 0; i < b.coords.size(); ++i) coords.push_back(b.coords[i] + (i % 3 == 0 ? 3.0 : 0.0));
  // Drop the faces at each north pole (vertex 0 of each sphere).
  for (size_t f = 0; f + 2 < a.indices.size(); f += 3)
    if (a.indices[f] != 0 && a.indices[f + 1] != 0 && a.indices[f + 2] != 0)
      indices.insert(indices.end(), a.indices.begin() + long(f), a.indices.begin() + long(f) + 3);
  for (size_t f = 0; f + 2 < b.indices.size(); f += 3)
    if (b.indices[f] != 0 && b.indices[f + 1] != 0 && b.indices[f + 2] != 0)
      for (int k = 0; k < 3; ++k) indices.push_back(b.indices[f + size_t(k)] + offset);
  return wold::Tessel(coords, indices);
}

}  // namespace holes
