/*
 * C entry points that offset a mesh in place, build a shell or thick mesh in a new handle, and set
 * or read the byte limit of volume builds. The mesh operations widen their float settings to
 * double, run with the host's progress callback and report the outcome as a log line, a status
 * code or a null pointer. The limit functions need no handle and run under guard alone.
 */
#include "Capsa/CapsaVolume.h"

#include <memory>

#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaProgress.h"
#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"
#include "Tessel/volume/MeshOffset.h"
#include "Tessel/volume/MeshShellGenerator.h"
#include "Tessel/volume/ThickOffset.h"

using namespace wold;
using namespace wold::capsa;

void Wold_SetVolumeByteLimit(uint64_t bytes) {
  guard("Wold_SetVolumeByteLimit", [&] { setVolumeByteLimit(bytes); });
}

uint64_t Wold_GetVolumeByteLimit(void) {
  return guard("Wold_GetVolumeByteLimit", uint64_t(0), [] { return volumeByteLimit(); });
}

void Wold_MeshSimpleOffset(void* handle, float offset, ProgressCallback progress) {
  withHandle("Wold_MeshSimpleOffset", handle, [&](Capsa& capsa) {
    MeshOffset op(capsa.GetMesh());
    op.SetOffset(double(offset));
    const auto status = op.Update(toProgressCallback(progress));
    // The export returns nothing, so the log line is what reports a failed status.
    if (status->IsFailed()) logError("Mesh offset failed: {}", status->ToString());
  });
}

CapsaWithResult Wold_GenerateShell(void* handle, const CShellSetting* setting, ProgressCallback progress) {
  // Code 1 keeps a call that never reached the generator from reading as success, which is 0.
  const CapsaWithResult failed{nullptr, 1, 0};
  return withHandle("Wold_GenerateShell", handle, failed, [&](Capsa& capsa) -> CapsaWithResult {
    if (!requirePointer(setting, "setting")) return failed;
    MeshShellGenerator gen(capsa.GetMesh());
    gen.SetInnerCellSize(double(setting->innerCellSize));
    gen.SetOuterCellSize(double(setting->outerCellSize));
    gen.SetCellSizeAuto(setting->autoCellSize != 0);
    gen.SetGap(double(setting->gap));
    gen.SetThickness(double(setting->thickness));
    gen.SetBoundarySmooth(setting->boundarySmoothIterations, double(setting->boundarySmoothValue));
    gen.SetEdgeSlideLength(double(setting->edgeSlideLength));
    gen.SetShellMode(setting->shellMode);
    // Update has to run after the setters and before GetShell. Its code decides whether a handle
    // is made and is also passed on unchanged.
    const int code = gen.Update(toProgressCallback(progress))->code;
    // A failed run leaves an empty or unstitched shell, which is no result.
    void* shell = code == 0 ? Capsa::Create(gen.GetShell(), false) : nullptr;
    return {shell, code, 0};
  });
}

void* Wold_GenerateThick(void* handle, float thickness, float voxelSize, bool matchEdgeLength,
                         ProgressCallback progress) {
  return withMesh("Wold_GenerateThick", handle, static_cast<void*>(nullptr), [&](Tessel& mesh) -> void* {
    auto thick = generateThick(mesh, double(thickness), double(voxelSize), matchEdgeLength,
                               toProgressCallback(progress));
    // Ownership of the new mesh moves into the Capsa; without a mesh no handle is created.
    return thick ? Capsa::Create(std::move(thick), false) : nullptr;
  });
}
