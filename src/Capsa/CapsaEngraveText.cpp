/*
 * Runs the text engraving operator for a host through opaque handles. The host creates a handle on
 * a mesh, sets text, font, sizes and a placement by ray or by start and end points, calls
 * UpdateMesh and then fetches the resulting meshes as new handles. A handle keeps the operator
 * together with the names of the numeric settings whose last value was refused, which the setters
 * and UpdateMesh share. Calls that need the operator alone go through withEngrave; creating,
 * destroying and changing the mesh work on the whole handle.
 */
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaOperatorHandle.h"
#include "Capsa/CapsaOperatorHandles.h"
#include "Capsa/CapsaProgress.h"
#include "Capsa/CapsaText.h"
#include "Tessel/text/MeshEngraveText.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// What an engraving handle stands for. It owns the operator, so the two have the same lifetime.
struct EngraveTextHandle {
  std::unique_ptr<MeshEngraveText> op;
  // Setters whose last value was refused as non-finite; UpdateMesh fails while
  // any is left, as the operator would otherwise clamp or keep an old value.
  std::set<std::string> refused;
};

// The answer for a start or end point when the call fails. Test the half-edge for -1 and not the
// weights, because two zero weights can also belong to a real point at a corner.
constexpr CapsaSurfacePoint kNoPoint{-1, 0.0, 0.0};

CapsaSurfacePoint toRecord(const alg::MeshFacePoint& p) { return {p.hedge.id, p.bary.a, p.bary.b}; }
alg::MeshFacePoint toFacePoint(const CapsaSurfacePoint& p) { return {HEdgeId(p.hedge), {p.a, p.b}}; }

// Gives null, after an error line, for a handle that is not a live one of the EngraveText kind, so
// a handle of another operator family is not taken for this struct.
EngraveTextHandle* engraveHandle(const void* handle) {
  return liveOperatorHandle<EngraveTextHandle>(handle, HandleKind::EngraveText,
                                               [](const char* what) { flatError("handle {}", what); });
}

MeshEngraveText* engraveText(const void* handle) {
  EngraveTextHandle* h = engraveHandle(handle);
  return h ? h->op.get() : nullptr;
}

// Ties withOperator to this family's lookup, so a call passes its name, its handle, a fallback if
// it has a result, and the body. As the function is noexcept, an exception that got this far would
// end the program and not unwind into the host.
template <class... Args>
auto withEngrave(const char* name, const void* handle, Args&&... args) noexcept {
  return withOperator(name, engraveText, handle, std::forward<Args>(args)...);
}

// A destroyed or foreign mesh handle counts as one without a mesh.
bool attachMesh(EngraveTextHandle& h, const void* meshHandle) {
  const Capsa* capsa = Capsa::FromHandle(meshHandle);
  const std::shared_ptr<Tessel> mesh = capsa ? capsa->GetMesh() : nullptr;
  if (!mesh) {
    logError("CapsaEngraveText: engraveText is null.");
    return false;
  }
  // The raycast is marked dirty with each new mesh, because a hit found on the former mesh says
  // nothing about this one. A refused mesh returns earlier and leaves the operator's mesh in
  // place.
  h.op->SetMesh(mesh);
  h.op->SetRaycastDirty();
  return true;
}

// For a numeric setter running inside withEngrave: true when value may be applied.
bool acceptNumber(const void* handle, const char* name, double value) {
  // The handle is looked up a second time because the setter's body receives the operator alone,
  // while the refused names belong to the handle.
  EngraveTextHandle* h = engraveHandle(handle);
  if (!h) return false;
  if (std::isfinite(value)) {
    // A good value clears an earlier refusal: a size of NaN followed by a size of 5 leaves no
    // entry, and UpdateMesh can run again.
    h->refused.erase(name);
    return true;
  }
  flatError("{} {} is not finite.", name, value);
  h->refused.insert(name);
  return false;
}

// Moves the shared pointer into a new handle; the mesh itself is not copied here.
void* wrap(std::shared_ptr<Tessel> mesh) { return Capsa::Create(std::move(mesh), false); }

}  // namespace

void* Wold_CreateCapsaEngraveText(void* mesh) {
  return guard("Wold_CreateCapsaEngraveText", static_cast<void*>(nullptr), [&]() -> void* {
    if (!mesh) {
      flatError("mesh is null.");
      return nullptr;
    }
    const Capsa* capsa = Capsa::FromHandle(mesh);
    auto handle = std::make_unique<EngraveTextHandle>();
    // For an unknown mesh handle the operator is built on null and attachMesh then refuses it.
    // Enrolling comes last, so on that path the unique_ptr frees everything and no handle reaches
    // the host.
    handle->op = std::make_unique<MeshEngraveText>(capsa ? capsa->GetMesh() : nullptr);
    if (!attachMesh(*handle, mesh)) return nullptr;
    return OperatorHandles::enroll(std::move(handle), HandleKind::EngraveText);
  });
}

void Wold_DestroyCapsaEngraveText(void* handle) {
  guard("Wold_DestroyCapsaEngraveText", [&] {
    // The check comes first, so a handle that is not live is reported and does not reach retire.
    if (engraveHandle(handle)) OperatorHandles::retire<EngraveTextHandle>(handle, HandleKind::EngraveText);
  });
}

bool Wold_CapsaEngraveText_SetMesh(void* handle, void* mesh) {
  return guard("Wold_CapsaEngraveText_SetMesh", false, [&] {
    if (!mesh) {
      flatError("mesh is null.");
      return false;
    }
    // Works on the whole handle, as attachMesh needs it, and so uses guard and not withEngrave.
    EngraveTextHandle* h = engraveHandle(handle);
    return h && attachMesh(*h, mesh);
  });
}

void Wold_CapsaEngraveText_SetRay(void* handle, const CapsaRay3d* ray, const CapsaVector3d* textDirection) {
  withEngrave("Wold_CapsaEngraveText_SetRay", handle, [&](MeshEngraveText& op) {
    if (requirePointer(ray, "ray") && requirePointer(textDirection, "text direction"))
      op.SetRay(toVector(ray->origin), toVector(ray->direction), toVector(*textDirection));
  });
}

void Wold_CapsaEngraveText_SetText(void* handle, const char* text) {
  // From UTF-8 to UTF-32, so the operator sees one element per code point and not per byte: the
  // two bytes of an é arrive as one.
  withEngrave("Wold_CapsaEngraveText_SetText", handle,
              [&](MeshEngraveText& op) { op.SetText(ConvertUTF8ToUTF32(text)); });
}

void Wold_CapsaEngraveText_SetSize(void* handle, double size) {
  withEngrave("Wold_CapsaEngraveText_SetSize", handle, [&](MeshEngraveText& op) {
    // The name is both the word in the error line and the key among the refused names, so it has
    // to differ from setting to setting.
    if (acceptNumber(handle, "size", size)) op.SetSize(size);
  });
}

void Wold_CapsaEngraveText_SetThickness(void* handle, double thickness) {
  withEngrave("Wold_CapsaEngraveText_SetThickness", handle, [&](MeshEngraveText& op) {
    if (acceptNumber(handle, "thickness", thickness)) op.SetThickness(thickness);
  });
}

void Wold_CapsaEngraveText_SetDepth(void* handle, double depth) {
  withEngrave("Wold_CapsaEngraveText_SetDepth", handle, [&](MeshEngraveText& op) {
    if (acceptNumber(handle, "depth", depth)) op.SetDepth(depth);
  });
}

void Wold_CapsaEngraveText_SetPlacementMode(void* handle, int32_t mode) {
  // The number becomes the enum value directly, so the host's numbers have to match those of
  // TextPlacementMode.
  withEngrave("Wold_CapsaEngraveText_SetPlacementMode", handle,
              [&](MeshEngraveText& op) { op.SetPlacementMode(TextPlacementMode(mode)); });
}

void Wold_CapsaEngraveText_SetMaxPenetration(void* handle, double penetration) {
  withEngrave("Wold_CapsaEngraveText_SetMaxPenetration", handle, [&](MeshEngraveText& op) {
    if (acceptNumber(handle, "penetration", penetration)) op.SetMaxPenetration(penetration);
  });
}

void Wold_CapsaEngraveText_LoadFont(void* handle, const char* path) {
  withEngrave("Wold_CapsaEngraveText_LoadFont", handle,
              [&](MeshEngraveText& op) { op.LoadFont(ConvertUTF8ToANSI(path)); });
}

bool Wold_CapsaEngraveText_UpdateMesh(void* handle, ProgressCallback progress) {
  return withEngrave("Wold_CapsaEngraveText_UpdateMesh", handle, false, [&](MeshEngraveText& op) {
    // Refused settings stop the call before any work. One name is reported, the first in
    // alphabetical order as the set is sorted: with size and depth both refused the line names
    // depth, and size after depth has been set right.
    if (const EngraveTextHandle* h = engraveHandle(handle); h && !h->refused.empty()) {
      flatError("{} was refused; nothing engraved.", *h->refused.begin());
      return false;
    }
    const std::unique_ptr<MeshOperatorStatus> status = op.Update(toProgressCallback(progress));
    if (!status->IsSuccess()) logError("CapsaEngraveText: EngraveText failed with code: {}", status->ToString());
    return status->IsSuccess();
  });
}

void Wold_CapsaEngraveText_ClearPoints(void* handle) {
  withEngrave("Wold_CapsaEngraveText_ClearPoints", handle, [](MeshEngraveText& op) { op.ClearStartEnd(); });
}

void Wold_CapsaEngraveText_SetStartEndPoints(void* handle, const CapsaSurfacePoint* start,
                                             const CapsaSurfacePoint* end) {
  withEngrave("Wold_CapsaEngraveText_SetStartEndPoints", handle, [&](MeshEngraveText& op) {
    // Both points have to be there; with one missing, the operator keeps the pair it had.
    if (requirePointer(start, "start point") && requirePointer(end, "end point"))
      op.SetStartEnd(toFacePoint(*start), toFacePoint(*end));
  });
}

CapsaSurfacePoint Wold_CapsaEngraveText_GetStartPoint(void* handle) {
  return withEngrave("Wold_CapsaEngraveText_GetStartPoint", handle, kNoPoint,
                     [](MeshEngraveText& op) { return toRecord(op.GetStartPoint()); });
}

CapsaSurfacePoint Wold_CapsaEngraveText_GetEndPoint(void* handle) {
  return withEngrave("Wold_CapsaEngraveText_GetEndPoint", handle, kNoPoint,
                     [](MeshEngraveText& op) { return toRecord(op.GetEndPoint()); });
}

void* Wold_CapsaEngraveText_GetEngravedMesh(void* handle) {
  // Update is not called here, so the host calls UpdateMesh before it asks for the result.
  return withEngrave("Wold_CapsaEngraveText_GetEngravedMesh", handle, static_cast<void*>(nullptr),
                     [](MeshEngraveText& op) { return wrap(op.GetEngravedMesh()); });
}

void* Wold_CapsaEngraveText_GetTextMesh(void* handle) {
  return withEngrave("Wold_CapsaEngraveText_GetTextMesh", handle, static_cast<void*>(nullptr),
                     [](MeshEngraveText& op) { return wrap(op.GetTextMesh()); });
}

void* Wold_CapsaEngraveText_GetTextMeshByIndex(void* handle, int32_t index) {
  // The index goes to the operator as the host gave it, with no shift or mapping.
  return withEngrave("Wold_CapsaEngraveText_GetTextMeshByIndex", handle, static_cast<void*>(nullptr),
                     [&](MeshEngraveText& op) { return wrap(op.GetTextMesh(index)); });
}

void* Wold_CapsaEngraveText_GetHitTextMesh(void* handle) {
  return withEngrave("Wold_CapsaEngraveText_GetHitTextMesh", handle, static_cast<void*>(nullptr),
                     [](MeshEngraveText& op) { return wrap(op.GetHitTextMesh()); });
}
