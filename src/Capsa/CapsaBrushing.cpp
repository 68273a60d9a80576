/*
 * Drives a mesh brush for a host through an opaque handle that carries the operator and its
 * settings between calls. Apart from create and destroy, the exports go through withBrushing,
 * which pairs the handle lookup with the body to run and, for exports that return something, a
 * fallback value. Host numbers are checked or mapped here before the operator sees them, and
 * RunBrush is the call that asks it for an update.
 */
#include <cmath>
#include <memory>
#include <utility>

#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaOperatorHandle.h"
#include "Capsa/CapsaOperatorHandles.h"
#include "Tessel/smooth/MeshBrushing.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// Host modes are one more than the operator's.
MeshBrushing::BrushMode toBrushMode(int32_t hostMode) {
  // Host 3 becomes operator mode 2. Anything outside 1 to 5, such as 0 or 6, becomes Relax, so no
  // out-of-range number is cast to the enum.
  return hostMode >= 1 && hostMode <= 5 ? MeshBrushing::BrushMode(hostMode - 1) : MeshBrushing::Relax;
}

// The inverse of toBrushMode. A mode outside 0 to 4 is reported as 1, so the result stays within 1
// to 5.
int32_t toHostMode(MeshBrushing::BrushMode mode) { return mode >= 0 && mode <= 4 ? int32_t(mode) + 1 : 1; }

MeshBrushing* brushing(const void* handle) {
  MeshOperatorHandle* h = liveOperatorHandle<MeshOperatorHandle>(
      handle, HandleKind::Brushing, [](const char* what) { logError("Error: CapsaBrushing handle {}", what); });
  // The cast itself checks nothing. It relies on the kind match above, since
  // Wold_CreateCapsaBrushing stores a MeshBrushing under HandleKind::Brushing.
  return h ? static_cast<MeshBrushing*>(h->op.get()) : nullptr;
}

template <class... Args>
auto withBrushing(const char* name, const void* handle, Args&&... args) noexcept {
  return withOperator(name, brushing, handle, std::forward<Args>(args)...);
}

}  // namespace

void* Wold_CreateCapsaBrushing(void* mesh) {
  return guard("Wold_CreateCapsaBrushing", static_cast<void*>(nullptr), [&]() -> void* {
    if (!mesh) return nullptr;
    return createMeshOperatorHandle<MeshBrushing>(mesh, HandleKind::Brushing);
  });
}

void Wold_DestroyCapsaBrushing(void* handle) {
  guard("Wold_DestroyCapsaBrushing", [&] { destroyMeshOperatorHandle(handle); });
}

void Wold_CapsaBrushing_SetRay(void* handle, const CapsaRay3d* ray) {
  withBrushing("Wold_CapsaBrushing_SetRay", handle, [&](MeshBrushing& op) {
    if (!requirePointer(ray, "ray")) return;
    // Both vectors are tested before SetRay, so a refused ray leaves the operator's earlier one in
    // place.
    if (!toVector(ray->origin).isFinite() || !toVector(ray->direction).isFinite()) {
      flatError("ray is not finite.");
      return;
    }
    op.SetRay(toVector(ray->origin), toVector(ray->direction));
  });
}

void Wold_CapsaBrushing_SetBrushRadius(void* handle, double radius) {
  withBrushing("Wold_CapsaBrushing_SetBrushRadius", handle, [&](MeshBrushing& op) {
    // Only NaN and infinities are stopped here; zero and negative values go on to the operator.
    if (std::isfinite(radius))
      op.SetRadius(radius);
    else
      flatError("radius {} is not finite.", radius);
  });
}

void Wold_CapsaBrushing_SetBrushPower(void* handle, double power) {
  withBrushing("Wold_CapsaBrushing_SetBrushPower", handle, [&](MeshBrushing& op) {
    if (std::isfinite(power))
      op.SetPower(power);
    else
      flatError("power {} is not finite.", power);
  });
}

void Wold_CapsaBrushing_SetBrushMode(void* handle, int32_t mode) {
  withBrushing("Wold_CapsaBrushing_SetBrushMode", handle, [&](MeshBrushing& op) { op.SetMode(toBrushMode(mode)); });
}

double Wold_CapsaBrushing_GetBrushRadius(void* handle) {
  return withBrushing("Wold_CapsaBrushing_GetBrushRadius", handle, 0.0,
                      [](MeshBrushing& op) { return op.GetRaidus(); });
}

double Wold_CapsaBrushing_GetBrushPower(void* handle) {
  return withBrushing("Wold_CapsaBrushing_GetBrushPower", handle, 0.0, [](MeshBrushing& op) { return op.GetPower(); });
}

int32_t Wold_CapsaBrushing_GetBrushMode(void* handle) {
  // The fallback 0 lies outside the host modes 1 to 5, so a host can tell it from a real mode.
  return withBrushing("Wold_CapsaBrushing_GetBrushMode", handle, int32_t(0),
                      [](MeshBrushing& op) { return toHostMode(op.GetMode()); });
}

void Wold_CapsaBrushing_StartBrush(void* handle) {
  withBrushing("Wold_CapsaBrushing_StartBrush", handle, [](MeshBrushing& op) { op.StartBrushing(); });
}

void Wold_CapsaBrushing_StopBrush(void* handle) {
  withBrushing("Wold_CapsaBrushing_StopBrush", handle, [](MeshBrushing& op) { op.StopBrushing(); });
}

bool Wold_CapsaBrushing_RunBrush(void* handle) {
  return withBrushing("Wold_CapsaBrushing_RunBrush", handle, false, [](MeshBrushing& op) {
    const std::unique_ptr<MeshOperatorStatus> status = op.Update({});
    // The status carries the reason for a failure, which goes to the log because the host receives
    // only the bool.
    if (!status->IsSuccess()) logError("MeshBrushing Update failed: {}", status->ToString());
    return status->IsSuccess();
  });
}
