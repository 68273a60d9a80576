#include "Tessel/volume/ThickOffset.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/MeshComponents.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/volume/InnerShell.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/ProgressLatch.h"
#include "Tessel/volume/ShellSurface.h"

namespace wold {

namespace {

// The edge-connected part of the most faces (the first of equal ones), as
// the face groups order them, kept in place: a copy of a voxel-sized offset,
// or a selection of its faces, would hold it twice for a moment. False
// without faces.
bool keepLargestPart(Tessel& mesh) {
  const auto [component, count] = alg::MeshComponents::getFaceComponentMap(RegionMesh<FaceTag>(mesh));
  if (count <= 0) return false;
  std::vector<size_t> faces(size_t(count), 0);
  for (const int c : component)
    if (c >= 0) ++faces[size_t(c)];
  const int largest = int(std::max_element(faces.begin(), faces.end()) - faces.begin());
  FaceBitSet others(mesh.RawFaceCount());
  for (const FaceId f : mesh.FaceIndexIter())
    if (component[size_t(f.id)] != largest) others.set(f);
  mesh.RemoveFaces(others, false);
  return mesh.ValidFaceCount() > 0;
}

}  // namespace

std::shared_ptr<Tessel> generateThick(const Tessel& mesh, double thickness, double voxelSize, bool matchEdgeLength,
                                      ProgressFn progress) {
  if (!requireParameter("generateThick", finiteFault("thickness", thickness))) return nullptr;
  if (mesh.GetValidFaces().none()) {
    logError("generateThick: mesh has no faces");
    return nullptr;
  }
  // Shares of the time measured on a scan at 0.1 mm: the offset 30 %, the
  // division 20 %, the edge-length pass the rest; without that pass the
  // first two fill the range.
  const volume::ProgressLatch latch(std::move(progress));
  const float offsetEnd = matchEdgeLength ? 0.3f : 0.6f, divideEnd = matchEdgeLength ? 0.5f : 1.0f;
  const bool single = isSingleComponent(mesh);
  auto result = volume::offsetOpenMesh(mesh, float(thickness), float(voxelSize), latch.range(0, offsetEnd));
  if (!result || latch.stopped()) return nullptr;
  divideMesh(mesh, *result, thickness, 0.0, true, latch.range(offsetEnd, divideEnd));
  if (latch.stopped()) return nullptr;
  // An offset that divideMesh emptied has no part to keep.
  if (!single && !keepLargestPart(*result)) return nullptr;
  if (!latch.report(divideEnd)) return nullptr;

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
