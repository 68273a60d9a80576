#include "Capsa/BlockOut.h"
#include "Capsa/ModelBase.h"

#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/CapsaProgress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/remesh/TesselDecimation.h"
#include "Tessel/repair/MeshAppend.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshUtils.h"
#include "Tessel/volume/ThickOffset.h"

namespace wold::capsa {

namespace {

std::shared_ptr<Tessel> largestPart(const std::shared_ptr<Tessel>& mesh, ProgressFn progress) {
  MeshConnectivity connectivity(mesh);
  connectivity.Update(std::move(progress));
  return connectivity.GetLargestAreaMesh();
}

}  // namespace

std::shared_ptr<Tessel> BlockOutDentalMesh(const Tessel& model, const std::vector<std::shared_ptr<Tessel>>& appendMeshes,
                                           const std::vector<std::shared_ptr<Tessel>>& uniteMeshes, double thickness,
                                           double voxelSize, ProgressFn progress) {
  auto merged = std::make_shared<Tessel>(model);
  if (!appendMeshes.empty()) {
    MeshAppend append(merged);
    append.SetAppendMode(MeshAppend::Simple);
    for (const auto& mesh : appendMeshes)
      if (mesh) append.AddAppendMesh(mesh);
    append.Update({});
  }

  std::shared_ptr<Tessel> result = generateThick(*merged, thickness, voxelSize, true, subprogress(progress, 0.1f, 0.4f));
  if (result) result = largestPart(result, subprogress(progress, 0.4f, 0.5f));
  if (result) result = generateThick(*result, -thickness, voxelSize, true, subprogress(progress, 0.5f, 0.8f));
  if (!result) {
    logError("Block-out: the thickening gave no mesh");
    return nullptr;
  }
  result->FlipNormal();

  const ProgressFn unite = subprogress(progress, 0.8f, 1.0f);
  const float n = float(uniteMeshes.size());
  for (size_t i = 0; i < uniteMeshes.size(); ++i) {
    const std::shared_ptr<Tessel>& mesh = uniteMeshes[i];
    if (!mesh) continue;
    std::shared_ptr<Tessel> united;
    if (MeshUtils::BooleanUnion(result, mesh, united, nullptr, subprogress(unite, float(i) / n, float(i + 1) / n)) &&
        united)
      result = std::move(united);
    else
      logWarn("Block-out: the union with mesh {} failed; it is left out", i);
  }
  if (unite) unite(1.0f);

  TesselDecimation decimation(result);
  decimation.SetReduceTargetFaceCount(200000);
  decimation.SetStrategy(MinimizeError);
  decimation.SetMaxError(voxelSize * 0.5);
  decimation.Update({});
  if (const std::string fault = closedManifoldFault(*result); !fault.empty()) {
    logError("Block-out: the blocked-out model is not closed and manifold ({})", fault);
    return nullptr;
  }
  return result;
}

namespace {

// The meshes of a host list of handles; null and unknown handles are left
// out with a warning.
std::vector<std::shared_ptr<Tessel>> hostMeshes(const NativeArray& list, const char* what) {
  std::vector<std::shared_ptr<Tessel>> meshes;
  if (list.count == 0) return meshes;
  if (list.typeSize != int32_t(sizeof(void*))) {
    logWarn("{}: {} of element size {} skipped", currentExport(), what, list.typeSize);
    return meshes;
  }
  for (void* const handle : toInputBridge<void*>(list)) {
    if (const Capsa* capsa = Capsa::FromHandle(handle))
      meshes.push_back(capsa->GetMesh());
    else
      logWarn("{}: a {} entry is not a mesh handle and is skipped", currentExport(), what);
  }
  return meshes;
}

}  // namespace

}  // namespace wold::capsa

using namespace wold;
using namespace wold::capsa;

void* Wold_BlockOutDentalMesh(void* mesh, const NativeArray* appendMeshes, const NativeArray* uniteMeshes,
                              double thickness, double voxelSize, ProgressCallback progress) {
  return withMesh("Wold_BlockOutDentalMesh", mesh, static_cast<void*>(nullptr), [&](Tessel& model) -> void* {
    if (!requirePointer(appendMeshes, "append list") || !requirePointer(uniteMeshes, "unite list")) return nullptr;
    return Capsa::Create(BlockOutDentalMesh(model, hostMeshes(*appendMeshes, "append list"),
                                            hostMeshes(*uniteMeshes, "unite list"), thickness, voxelSize,
                                            toProgressCallback(progress)),
                         false);
  });
}
