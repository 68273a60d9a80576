/*
 * Finds the flat underside of a model and the walls around it by growing face regions, and offers
 * checks and repairs for borders. findModelBase computes the unit normals once and shares them
 * with both searches. The bottom search also returns a seed face, whose normal is the direction
 * the side search measures against, so the bottom has to be found first. closedManifoldFault and
 * zipBorders stand apart from this search.
 */
#include "Capsa/ModelBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshAutoFixer.h"
#include "Tessel/repair/RegionGrow.h"

namespace wold::capsa {

namespace {

// A sliver's normal says nothing, so it joins whatever region reaches it.
constexpr double kSliverAspect = 10000.0;
// |n . r - 1| within this: about 2.56 degrees apart.
constexpr double kFlatTolerance = 0.001;
// Faces that still look the bottom's way: within 85 degrees of it.
constexpr double kFacingAngle = 1.4835298641951802;
// Walls: n . r strictly inside (-kWallTolerance, kWallTolerance).
constexpr double kWallTolerance = 0.001;
constexpr size_t kFrontReserve = 30;

FaceNormals unitFaceNormals(const Tessel& mesh) {
  // Sized to the raw slots so that a face id indexes it directly. Slots without a valid face keep
  // a zero vector.
  FaceNormals normals(mesh.RawFaceCount(), Vector3d(0, 0, 0));
  for (FaceId f : mesh.GetValidFaces()) normals[f] = mesh.GetFaceNormalUnsafe(f, true);
  return normals;
}

int neighboursIn(const Tessel& mesh, FaceId f, const FaceBitSet& faces) {
  int n = 0;
  for (FaceId g : mesh.GetFaceFaces(f)) n += faces.test(g);
  return n;
}

}  // namespace

FaceBitSet findModelBaseBottom(const Tessel& mesh, const FaceNormals& faceNormals, double minBottomArea,
                               FaceId& seed) {
  const size_t slots = mesh.RawFaceCount();
  WoldVector<double, FaceId> aspect(slots, 0.0);
  for (FaceId f : mesh.GetValidFaces()) aspect[f] = mesh.GetTriangleAspectRatioUnsafe(f);
  // Compares with the normal of the region's first face, not of the neighbour, so a gently curved
  // surface cannot drift away step by step. At 2.5 degrees the difference is about 0.00095 and
  // passes; at 3 degrees it is 0.00137 and fails.
  auto accepts = [&](FaceId h, const Vector3d& r) {
    return aspect[h] > kSliverAspect || std::abs(dot(faceNormals[h], r) - 1.0) <= kFlatTolerance;
  };

  // Shared by all regions, so a face counts towards one area only. A refused face is not marked
  // and can still join or start another region.
  FaceBitSet visited(slots);
  std::vector<FaceId> layer, next;
  layer.reserve(kFrontReserve);
  next.reserve(kFrontReserve);
  double bestArea = 0.0;
  for (FaceId f : mesh.GetValidFaces()) {
    if (visited.test(f)) continue;
    visited.set(f);
    const Vector3d r = faceNormals[f];
    double area = mesh.GetTriangleAreaUnsafe(f);
    layer.assign(1, f);
    while (!layer.empty()) {
      next.clear();
      for (FaceId g : layer)
        for (EdgeId e : mesh.GetFaceEdgesUnsafe(g)) {
          if (!e.isValid()) continue;
          const FaceId h = mesh.GetEdgeOtherTid(e, g);
          if (!h.isValid() || visited.test(h) || !accepts(h, r)) continue;
          visited.set(h);
          next.push_back(h);
          area += mesh.GetTriangleAreaUnsafe(h);
        }
      layer.swap(next);
    }
    // Strictly larger: on equal areas the region found first stays.
    if (area > bestArea) {
      bestArea = area;
      seed = f;
    }
  }

  FaceBitSet bottom(slots);
  // Covers a mesh where no region had a positive area. The seed has already been written by then,
  // even when the region is too small.
  if (!mesh.Valid(seed) || bestArea < minBottomArea) return bottom;
  // Regrown from the seed alone, so it is the seed's region whatever the scan
  // order left visited.
  bottom.set(seed);
  const Vector3d r = faceNormals[seed];
  alg::expandFacesFunc(mesh, bottom, -1, [&](FaceId h) { return accepts(h, r); });
  // The second pass ignores normals: a tilted face with two neighbours in the bottom is taken in
  // as a notch.
  alg::expandFacesFunc(mesh, bottom, -1, [&](FaceId h) { return neighboursIn(mesh, h, bottom) >= 2; });
  return bottom;
}

FaceBitSet findModelBaseSide(const Tessel& mesh, const FaceBitSet& bottom, FaceId seed,
                             const FaceNormals& faceNormals) {
  FaceBitSet side(mesh.RawFaceCount());
  // An underside that was too small arrives as an empty set with a valid seed, so both are tested.
  if (bottom.none() || !mesh.Valid(seed)) return side;
  const Vector3d r = faceNormals[seed];
  FaceBitSet limit = mesh.GetValidFaces();
  limit -= bottom;

  // The cosine of 85 degrees is about 0.087: a face 80 degrees off the bottom (0.174) joins, one
  // at 88 degrees (0.035) does not.
  const double facing = std::cos(kFacingAngle);
  // The bottom is added only as the place to grow from and is taken off again afterwards.
  side |= bottom;
  alg::expandFacesFunc(mesh, side, -1, [&](FaceId h) { return dot(faceNormals[h], r) > facing; }, nullptr, &limit);
  side -= bottom;

  // Starts from the bottom plus the faces just found, so walls behind a bevelled edge are reached
  // too. The tolerance of 0.001 allows about 0.06 degrees off perpendicular.
  side |= bottom;
  alg::expandFacesFunc(
      mesh, side, -1,
      [&](FaceId h) {
        const double d = dot(faceNormals[h], r);
        return -kWallTolerance < d && d < kWallTolerance;
      },
      nullptr, &limit);
  side -= bottom;
  pruneFaceRegion(mesh, side);
  return side;
}

void pruneFaceRegion(const Tessel& mesh, FaceBitSet& faces) {
  std::vector<FaceId> queue, next;
  queue.reserve(kFrontReserve);
  next.reserve(kFrontReserve);
  for (FaceId f : faces)
    if (neighboursIn(mesh, f, faces) < 2) queue.push_back(f);
  // Each removal can leave neighbours short, so they are queued in turn. A plain strip of
  // triangles is eaten from both ends until nothing is left, while a closed ring stays, as each of
  // its faces has two neighbours.
  while (!queue.empty()) {
    next.clear();
    for (FaceId f : queue) {
      // A face may be queued twice or still have enough neighbours, so it is tested again here.
      if (!faces.test(f) || neighboursIn(mesh, f, faces) >= 2) continue;
      faces.reset(f);
      for (FaceId g : mesh.GetFaceFaces(f))
        if (faces.test(g)) next.push_back(g);
    }
    queue.swap(next);
  }
}

FaceBitSet findModelBase(const Tessel& mesh, double minBottomArea, int part) {
  const FaceNormals normals = unitFaceNormals(mesh);
  FaceId seed;
  FaceBitSet bottom = findModelBaseBottom(mesh, normals, minBottomArea, seed);
  if (part == 1) return bottom;
  FaceBitSet side = findModelBaseSide(mesh, bottom, seed, normals);
  if (part == 2) return side;
  bottom |= side;
  return bottom;
}

std::string closedManifoldFault(const Tessel& mesh) {
  // Tested first, because a mesh without faces has no open borders and would otherwise pass as
  // closed.
  if (mesh.ValidFaceCount() == 0) return "no faces";
  if (const size_t open = findBounaryLoops(mesh, false).size(); open > 0) return fmt::format("{} open borders", open);
  // The fixer takes a shared mesh; its search only reads it.
  const std::shared_ptr<Tessel> view(const_cast<Tessel*>(&mesh), [](Tessel*) {});
  if (const size_t bad = MeshAutoFixer(view).FindNonManifoldVertices().size(); bad > 0)
    return fmt::format("{} non-manifold vertices", bad);
  return {};
}

// Builds a strip of n + m triangles between the borders, each using up one edge of one border.
bool zipBorders(Tessel& mesh, const std::vector<HEdgeId>& a, const std::vector<HEdgeId>& b) {
  const size_t n = a.size(), m = b.size();
  if (n < 2 || m < 2) return false;
  std::vector<VertId> va(n), vb(m);
  for (size_t i = 0; i < n; ++i) va[i] = mesh.HEOrg(a[i]);
  for (size_t j = 0; j < m; ++j) vb[j] = mesh.HEOrg(b[j]);
  auto gap = [&](VertId x, VertId y) { return (mesh.GetVertex(x) - mesh.GetVertex(y)).lengthSq(); };
  size_t i0 = 0, j0 = 0;
  double best = DBL_MAX;
  // The start only needs to be close: past 2e7 pairs the second border is
  // sampled, so very long borders cost no more.
  const size_t step = std::max<size_t>(1, n * m / 20000000);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < m; j += step)
      if (const double g = gap(va[i], vb[j]); g < best) best = g, i0 = i, j0 = j;
  auto atA = [&](size_t k) { return va[(i0 + k) % n]; };
  // Walks backward and wraps round: with m = 5 and j0 = 1, k = 2 gives corner 4, and k = m is back
  // at the start, which closes the strip.
  auto atB = [&](size_t k) { return vb[(j0 + m - k % m) % m]; };
  std::vector<FaceId> added;
  added.reserve(n + m);
  for (size_t i = 0, j = 0; i < n || j < m;) {
    // Squared lengths are enough for comparing. Once one border is used up, the other supplies the
    // remaining steps.
    const bool preferA = j == m || (i < n && gap(atA(i + 1), atB(j)) <= gap(atA(i), atB(j + 1)));
    FaceId f;
    // Where the preferred step would repeat an edge, the other one.
    for (const bool alongA : {preferA, !preferA}) {
      if ((alongA && i == n) || (!alongA && j == m)) continue;
      // Both kinds of triangle run along their border edge in its own direction, which keeps the
      // strip's winding consistent.
      f = alongA ? mesh.AppendFace(atA(i), atA(i + 1), atB(j)) : mesh.AppendFace(atB(j + 1), atB(j), atA(i));
      if (f.isValid()) {
        (alongA ? i : j) += 1;
        break;
      }
    }
    if (!f.isValid()) {
      // Takes back the faces added so far, so a refusal leaves no partial strip.
      for (FaceId g : added) mesh.RemoveFace(g);
      return false;
    }
    added.push_back(f);
  }
  return true;
}


}  // namespace wold::capsa
