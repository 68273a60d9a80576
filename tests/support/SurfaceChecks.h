#pragma once

#include <algorithm>
#include <cfloat>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/repair/MeshComponents.h"

// Measures of a simplified surface against its input, shared by the
// decimation tests and benchmark.
namespace surfacecheck {

// Faces above this aspect ratio are slivers whose normals are noise.
inline constexpr double kSliverAspect = 100;

// One side of the Hausdorff distance: the farthest vertex of `from` from the
// surface of `to`.
inline double farthestVertex(const wold::Tessel& from, const wold::Tessel& to) {
  const wold::WoldAABBTree& tree = to.GetAABBTree(true);
  double worst = 0;
  for (wold::VertId v(0); v.id < int(from.RawVertexCount()); ++v.id)
    if (from.Valid(v)) worst = std::max(worst, distance(from.GetVertex(v), tree.Project(from.GetVertex(v))));
  return worst;
}

inline double hausdorff(const wold::Tessel& a, const wold::Tessel& b) {
  return std::max(farthestVertex(a, b), farthestVertex(b, a));
}

// The connected components that are not closed manifolds: a boundary edge,
// or a vertex whose faces do not form one fan that the one-ring walk closes.
inline int openOrNonManifoldComponents(const wold::Tessel& m) {
  using namespace wold;
  const auto [component, count] = alg::MeshComponents::getFaceComponentMap(m);
  std::vector<bool> bad(size_t(count), false);
  for (FaceId f(0); f.id < int(m.RawFaceCount()); ++f.id) {
    if (!m.Valid(f) || bad[size_t(component[size_t(f.id)])]) continue;
    for (const HEdgeId h : m.HETriangleEdges(f)) {
      const int valence = m.GetVertexEdgesCount(m.HEOrg(h));
      int steps = 0;
      HEdgeId g = h;
      do {
        g = m.HENextOneRing(g);
        ++steps;
      } while (g.isValid() && g != h && steps <= valence);
      if (!m.HERight(h).isValid() || g != h || steps != valence) bad[size_t(component[size_t(f.id)])] = true;
    }
  }
  return int(std::count(bad.begin(), bad.end(), true));
}

// Non-sliver faces whose normal opposes the input's normal at the nearest
// point of the same input component (touching parts may intersect, so the
// nearest input face may belong to another one). Kept vertices keep their
// ids, which gives each result face its input component.
inline int flippedFaces(const wold::Tessel& result, const wold::Tessel& input) {
  using namespace wold;
  const auto [inputComponent, count] = alg::MeshComponents::getFaceComponentMap(input);
  const WoldAABBTree& tree = input.GetAABBTree(true);
  auto opposes = [&](FaceId f, FaceId near) {
    return dot(result.GetFaceNormalUnsafe(f, true), input.GetFaceNormalUnsafe(near, true)) < 0;
  };
  int flipped = 0;
  for (FaceId f(0); f.id < int(result.RawFaceCount()); ++f.id) {
    if (!result.Valid(f) || result.GetTriangleAspectRatio(f) > kSliverAspect) continue;
    const Vector3d c = result.GetFaceCenter(f);
    FaceId near;
    tree.Project(c, near);
    if (!opposes(f, near)) continue;
    int own = -1;
    for (const FaceId g : input.VertexFaceIter(result.GetFaceVerts(f)[0]))
      if (g.isValid()) own = inputComponent[size_t(g.id)];
    double best = DBL_MAX;
    for (FaceId g(0); g.id < int(input.RawFaceCount()); ++g.id) {
      if (!input.Valid(g) || inputComponent[size_t(g.id)] != own) continue;
      if (const double d = input.TrianglePointSquaredDistance(g, c); d < best) best = d, near = g;
    }
    flipped += opposes(f, near);
  }
  return flipped;
}

}  // namespace surfacecheck
