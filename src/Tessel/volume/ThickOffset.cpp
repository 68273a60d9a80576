#include "Tessel/volume/ThickOffset.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/UnionFind.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/volume/InnerShell.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/ProgressLatch.h"
#include "Tessel/volume/ShellSurface.h"

namespace wold {

namespace {

// The part of the most faces (the first of equal ones, by first triangle),
// its parts joined through shared corners, kept in place. False without
// triangles.
bool keepLargestSoupPart(TesselSimple& soup) {
  alg::UnionFind<VertId> uf(soup.points.size());
  for (const Index<VertId, 3>& t : soup.triangles) {
    uf.join(t[0], t[1]);
    uf.join(t[0], t[2]);
  }
  std::vector<int> number(soup.points.size(), -1);
  std::vector<size_t> faces;
  for (const Index<VertId, 3>& t : soup.triangles) {
    int& n = number[size_t(uf.findRoot(t[0]).id)];
    if (n < 0) {
      n = int(faces.size());
      faces.push_back(0);
    }
    ++faces[size_t(n)];
  }
  if (faces.empty()) return false;
  const int largest = int(std::max_element(faces.begin(), faces.end()) - faces.begin());
  size_t kept = 0;
  for (const Index<VertId, 3>& t : soup.triangles)
    if (number[size_t(uf.findRoot(t[0]).id)] == largest) soup.triangles[kept++] = t;
  soup.triangles.resize(kept);
  soup.triangles.shrink_to_fit();
  return kept > 0;
}

// The offset in [0, offsetEnd] of the latch's range, the division up to
// divideEnd. Empty when a single-part input's division leaves nothing.
std::optional<TesselSimple> thickSoup(const Tessel& mesh, double thickness, double voxelSize,
                                      const volume::ProgressLatch& latch, float offsetEnd, float divideEnd) {
  if (!requireParameter("generateThick", finiteFault("thickness", thickness))) return std::nullopt;
  if (mesh.GetValidFaces().none()) {
    logError("generateThick: mesh has no faces");
    return std::nullopt;
  }
  // Finite sizes are clamped into range; a NaN or infinite one is no size.
  if (!std::isfinite(voxelSize)) {
    logError("Failed to offset mesh: invalid voxelSize value");
    return std::nullopt;
  }
  const bool single = isSingleComponent(mesh);
  const float a = std::abs(float(thickness));
  auto soup = volume::offsetRegionAsTriMesh(RegionMesh<FaceTag>(mesh), a, volume::openMeshVoxelSize(a, float(voxelSize)),
                                            latch.range(0, offsetEnd));
  if (!soup) {
    logError("Failed to offset mesh: {}", soup.error());
    return std::nullopt;
  }
  if (latch.stopped()) return std::nullopt;
  if (!divideSoup(mesh, *soup, thickness, true, latch.range(offsetEnd, divideEnd)) || latch.stopped())
    return std::nullopt;
  // An offset that the division emptied has no part to keep.
  if (!single && !keepLargestSoupPart(*soup)) return std::nullopt;
  if (!latch.report(divideEnd)) return std::nullopt;
  return std::move(*soup);
}

}  // namespace

std::optional<TesselSimple> generateThickSoup(const Tessel& mesh, double thickness, double voxelSize,
                                              ProgressFn progress) {
  const volume::ProgressLatch latch(std::move(progress));
  return thickSoup(mesh, thickness, voxelSize, latch, 0.6f, 1);
}

std::shared_ptr<Tessel> generateThick(const Tessel& mesh, double thickness, double voxelSize, bool matchEdgeLength,
                                      ProgressFn progress) {
  // Shares of the time measured on a scan at 0.1 mm: the offset 30 %, the
  // division 20 %, the edge-length pass the rest; without that pass the
  // first two fill the range.
  const volume::ProgressLatch latch(std::move(progress));
  const float offsetEnd = matchEdgeLength ? 0.3f : 0.6f, divideEnd = matchEdgeLength ? 0.5f : 1.0f;
  std::optional<TesselSimple> soup = thickSoup(mesh, thickness, voxelSize, latch, offsetEnd, divideEnd);
  if (!soup) return nullptr;
  // Only the kept side becomes a mesh, its triangles handed over.
  std::vector<Vector3d> points(soup->points.begin(), soup->points.end());
  std::vector<Vector3f>().swap(soup->points);
  auto result = std::make_shared<Tessel>(std::move(points), std::move(soup->triangles));
  soup.reset();

  if (matchEdgeLength) {
    const double e = MeshUtils::FindEdgeLengthPercentile(mesh, 0.5);
    if (voxelSize < e) {
      decimateToEdgeLength(result, e, latch.range(divideEnd, 1));
    } else {
      remeshWithProjection(result, e, latch.range(divideEnd, 0.75f));
      if (latch.stopped()) return nullptr;
      decimateShortEdges(result, latch.range(0.75f, 1));
    }
    if (!latch.report(1)) return nullptr;
  }
  return result;
}

std::shared_ptr<Tessel> generateOffset(const Tessel& mesh, double offset, double voxelSize, bool decimate,
                                       ProgressFn progress) {
  const volume::ProgressLatch latch(std::move(progress));
  auto result = volume::offsetMesh(mesh, float(offset), float(voxelSize), latch.range(0, decimate ? 0.5f : 1));
  if (!result || latch.stopped()) return nullptr;
  if (decimate) {
    decimateToEdgeLength(result, 1.3 * meanEdgeLength(mesh), latch.range(0.5f, 1));
    if (!latch.report(1)) return nullptr;
  }
  return result;
}

}  // namespace wold
