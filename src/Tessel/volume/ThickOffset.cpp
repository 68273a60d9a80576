#include "Tessel/volume/ThickOffset.h"

#include <utility>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/volume/InnerShell.h"
#include "Tessel/volume/OffsetMesh.h"
#include "Tessel/volume/ShellSurface.h"

namespace wold {

std::shared_ptr<Tessel> generateThick(const Tessel& mesh, double thickness, double voxelSize, bool matchEdgeLength,
                                      ProgressFn progress) {
  if (!requireParameter("generateThick", finiteFault("thickness", thickness))) return nullptr;
  if (mesh.GetValidFaces().none()) {
    logError("generateThick: mesh has no faces");
    return nullptr;
  }
  const bool single = isSingleComponent(mesh);
  auto result = volume::offsetOpenMesh(mesh, float(thickness), float(voxelSize), subprogress(progress, 0.0f, 0.5f));
  if (!result) return nullptr;
  divideMesh(mesh, *result, thickness, 0.0, true);
  // An offset that divideMesh emptied has no part to keep.
  if (!single && !(result = extractLargestPart(result))) return nullptr;
  reportProgress(progress, 0.6f);

  if (matchEdgeLength) {
    const double e = MeshUtils::FindEdgeLengthPercentile(mesh, 0.5);
    if (voxelSize < e) {
      decimateToEdgeLength(result, e, subprogress(progress, 0.6f, 1.0f));
    } else {
      remeshWithProjection(result, e, subprogress(progress, 0.6f, 0.8f));
      decimateShortEdges(result, subprogress(progress, 0.8f, 1.0f));
    }
  }
  return result;
}

std::shared_ptr<Tessel> generateOffset(const Tessel& mesh, double offset, double voxelSize, bool decimate,
                                       ProgressFn progress) {
  auto result = volume::offsetMesh(mesh, float(offset), float(voxelSize), progress);
  if (decimate && result) decimateToEdgeLength(result, 1.3 * meanEdgeLength(mesh), std::move(progress));
  return result;
}

}  // namespace wold
