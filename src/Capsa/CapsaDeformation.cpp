/*
 * Lets a host deform a mesh by moving control vertices, with the operator behind the handle
 * keeping the state between calls. Calls other than create and destroy go through withDeformation,
 * with false as the fallback where a bool is returned. Moves and positions share setTriples, and
 * the float and double outputs share updateVertices. Both helpers check the host's record before
 * handing its memory to the operator as a raw pointer and an int count.
 */
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaOperatorHandle.h"
#include "Capsa/CapsaOperatorHandles.h"
#include "Tessel/smooth/MeshDeformation.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// SetControlVertexIndex views host ids as VertId in place, so the size must match a 4-byte int.
static_assert(sizeof(VertId) == sizeof(int32_t) && std::is_trivially_copyable_v<VertId>);

MeshDeformation* deformation(const void* handle) {
  MeshOperatorHandle* h = liveOperatorHandle<MeshOperatorHandle>(
      handle, HandleKind::Deformation, [](const char* what) { flatError("handle {}", what); });
  // The cast is sound only because the lookup matched HandleKind::Deformation, the kind that
  // Wold_CreateCapsaDeformation stores with a MeshDeformation.
  return h ? static_cast<MeshDeformation*>(h->op.get()) : nullptr;
}

template <class... Args>
auto withDeformation(const char* name, const void* handle, Args&&... args) noexcept {
  return withOperator(name, deformation, handle, std::forward<Args>(args)...);
}

// The operator counts in int.
template <class T>
bool fitsInt(const NativeArrayBridge<const T>& view, size_t perElement) {
  // Dividing the limit avoids a multiply that could overflow. With three values per element, up to
  // 715,827,882 elements pass, and three times that is 2,147,483,646, which still fits an int.
  if (view.size() <= size_t(std::numeric_limits<int>::max()) / perElement) return true;
  flatError("input is too large.");
  return false;
}

template <class T>
bool updateVertices(const char* name, void* handle, NativeArray* output) {
  return withDeformation(name, handle, false, [&](MeshDeformation& op) {
    // A null record or null data returns false without an error line, unlike the malformed record
    // below.
    if (!output || !output->data) return false;
    // The solve writes count whole vectors: a record of any other element
    // size or a negative count would let it write past the host's block.
    if (output->typeSize != int32_t(sizeof(Vector3<T>)) || output->count < 0) {
      flatError("output must hold count elements of {} bytes.", sizeof(Vector3<T>));
      return false;
    }
    // The result goes straight into the host's block. T fixes the element at 12 bytes for float or
    // 24 for double, and count is in vectors, not scalars.
    return op.UpdateVertices(static_cast<Vector3<T>*>(output->data), output->count, {})->IsSuccess();
  });
}

// One xyz triple per control vertex, as doubles.
template <class Set>
bool setTriples(const char* name, void* handle, const NativeArray* input, Set&& set) {
  return withDeformation(name, handle, false, [&](MeshDeformation& op) {
    if (!requirePointer(input, "input")) return false;
    // Any element size is accepted if the bytes divide by 24: six plain doubles are read as two
    // triples. Null data or a malformed record gives an empty view, which reaches the operator
    // with a count of 0.
    const NativeArrayBridge<const Vector3d> triples = toInputBridge<Vector3d>(*input);
    if (!fitsInt(triples, 3)) return false;
    // The solve would spread a non-finite target over the whole free region.
    for (size_t i = 0; i < triples.size(); ++i)
      if (!triples.data[i].isFinite()) {
        // The whole input is tested before set is called, so a refused array leaves the operator's
        // earlier targets untouched.
        flatError("input element {} is not finite.", i);
        return false;
      }
    // The operator takes a flat run of doubles, so the count is in scalars: two triples are passed
    // as 6. The cast needs Vector3d to be exactly three packed doubles, 24 bytes.
    return set(op, reinterpret_cast<const double*>(triples.data), int(3 * triples.size()));
  });
}

}  // namespace

void* Wold_CreateCapsaDeformation(void* mesh) {
  return guard("Wold_CreateCapsaDeformation", static_cast<void*>(nullptr), [&]() -> void* {
    if (!mesh) {
      flatError("mesh is null.");
      return nullptr;
    }
    return createMeshOperatorHandle<MeshDeformation>(mesh, HandleKind::Deformation);
  });
}

void Wold_DestroyCapsaDeformation(void* handle) {
  guard("Wold_DestroyCapsaDeformation", [&] { destroyMeshOperatorHandle(handle); });
}

bool Wold_CapsaDeformation_PrepareMesh(void* handle) {
  return withDeformation("Wold_CapsaDeformation_PrepareMesh", handle, false,
                         [](MeshDeformation& op) { return op.PrepareMesh(); });
}

bool Wold_CapsaDeformation_HasDegenerateFaces(void* handle) {
  // False is also the fallback for a handle that cannot be used, so it proves there are no
  // degenerate faces only when the handle is live.
  return withDeformation("Wold_CapsaDeformation_HasDegenerateFaces", handle, false,
                         [](MeshDeformation& op) { return op.HasDegenerateFaces(); });
}

void Wold_CapsaDeformation_SetIgnoreDegenerateFaces(void* handle, bool ignore) {
  withDeformation("Wold_CapsaDeformation_SetIgnoreDegenerateFaces", handle,
                  [&](MeshDeformation& op) { op.SetIgnoreDegenerateFaces(ignore); });
}

bool Wold_CapsaDeformation_SetControlVertexIndex(void* handle, const NativeArray* ids) {
  return withDeformation("Wold_CapsaDeformation_SetControlVertexIndex", handle, false, [&](MeshDeformation& op) {
    if (!requirePointer(ids, "ids")) return false;
    const NativeArrayBridge<const VertId> view = toInputBridge<VertId>(*ids);
    // One id per element, so the limit is INT_MAX ids. The view counts 4-byte ids whatever the
    // element size: five 12-byte elements are read as 15 ids.
    if (!fitsInt(view, 1)) return false;
    return op.SetControlVertex(view.data, int(view.size()));
  });
}

bool Wold_CapsaDeformation_Precompute(void* handle) {
  return withDeformation("Wold_CapsaDeformation_Precompute", handle, false,
                         [](MeshDeformation& op) { return op.Precompute(); });
}

bool Wold_CapsaDeformation_SetControlVertexMove(void* handle, const NativeArray* moves) {
  return setTriples("Wold_CapsaDeformation_SetControlVertexMove", handle, moves,
                    [](MeshDeformation& op, const double* values, int count) {
                      return op.SetVertexMoveD(values, count);
                    });
}

bool Wold_CapsaDeformation_SetControlVertexPosition(void* handle, const NativeArray* positions) {
  return setTriples("Wold_CapsaDeformation_SetControlVertexPosition", handle, positions,
                    [](MeshDeformation& op, const double* values, int count) {
                      // The checks and the scalar count are the same as for moves; only the
                      // operator call that receives the values differs.
                      return op.SetVertexMovedPositionD(values, count);
                    });
}

bool Wold_CapsaDeformation_UpdateMesh(void* handle) {
  // Only success is passed on; the status text is dropped and not logged here.
  return withDeformation("Wold_CapsaDeformation_UpdateMesh", handle, false,
                         [](MeshDeformation& op) { return op.Update({})->IsSuccess(); });
}

bool Wold_CapsaDeformation_UpdateVerticesF(void* handle, NativeArray* output) {
  return updateVertices<float>("Wold_CapsaDeformation_UpdateVerticesF", handle, output);
}

bool Wold_CapsaDeformation_UpdateVerticesD(void* handle, NativeArray* output) {
  return updateVertices<double>("Wold_CapsaDeformation_UpdateVerticesD", handle, output);
}

void Wold_CapsaDeformation_ResetPosition(void* handle) {
  withDeformation("Wold_CapsaDeformation_ResetPosition", handle, [](MeshDeformation& op) { op.ResetPosition(); });
}
