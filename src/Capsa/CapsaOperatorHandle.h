#pragma once

#include <memory>
#include <mutex>

#include <absl/container/flat_hash_map.h>

#include "Capsa/CapsaGuard.h"
#include "Tessel/core/WoldOperator.h"

namespace wold::capsa {

// The handle object of the brushing and deformation families: the mesh
// handle it was made from (not owned) and the operator, freed through its
// virtual destructor.
struct MeshOperatorHandle {
  void* mesh = nullptr;
  std::unique_ptr<WoldOperator> op;
};

// Which family made a live operator handle. Hosts hold these handles as
// plain addresses, so every export looks its address up here before touching
// it: a destroyed handle, or one of another family, is never dereferenced.
enum class HandleKind { Brushing, Deformation, EngraveText, GeodesicPath };

class OperatorHandles {
 public:
  // Takes ownership of a new handle object.
  template <class H>
  static H* enroll(std::unique_ptr<H> handle, HandleKind kind) {
    H* raw = handle.get();
    const std::lock_guard<std::mutex> lock(mutex());
    live().emplace(raw, kind);
    handle.release();
    return raw;
  }
  // The live handle of that family at this address, else null.
  template <class H>
  static H* find(const void* address, HandleKind kind) {
    return static_cast<H*>(lookup(address, kind, false));
  }
  // Hands the handle back for deletion and forgets it; null when the address
  // is no live handle of that family, so a second destroy is harmless.
  template <class H>
  static std::unique_ptr<H> retire(const void* address, HandleKind kind) {
    return std::unique_ptr<H>(static_cast<H*>(lookup(address, kind, true)));
  }

 private:
  static void* lookup(const void* address, HandleKind kind, bool erase);
  static std::mutex& mutex();
  static absl::flat_hash_map<const void*, HandleKind>& live();
};

// A new brushing or deformation handle with an operator on the mesh of a
// live mesh handle; null (after liveHandle's line) for any other address.
template <class Op>
void* createMeshOperatorHandle(void* mesh, HandleKind kind) {
  Capsa* capsa = liveHandle(mesh);
  if (!capsa) return nullptr;
  auto handle = std::make_unique<MeshOperatorHandle>();
  handle->mesh = mesh;
  handle->op = std::make_unique<Op>(capsa->GetMesh());
  return OperatorHandles::enroll(std::move(handle), kind);
}

// Frees a live brushing or deformation handle. The two families share one
// handle layout, so the destroy export of either frees a handle of both;
// null and any other address are left alone.
void destroyMeshOperatorHandle(const void* handle);

// The live handle of that family at this address; otherwise null after
// `report` got "is null." or "is unknown or already destroyed.".
template <class H, class Report>
H* liveOperatorHandle(const void* address, HandleKind kind, Report&& report) {
  if (!address) {
    report("is null.");
    return nullptr;
  }
  H* h = OperatorHandles::find<H>(address, kind);
  if (!h) report("is unknown or already destroyed.");
  return h;
}

// The export bodies of the operator families, as withHandle for meshes:
// `find` answers the handle's operator or null (after its log line).
template <class R, class Find, class Body>
R withOperator(const char* name, Find&& find, const void* handle, R failure, Body&& body) noexcept {
  return guard(name, failure, [&]() -> R {
    auto* op = find(handle);
    return op ? body(*op) : failure;
  });
}

template <class Find, class Body>
void withOperator(const char* name, Find&& find, const void* handle, Body&& body) noexcept {
  guard(name, [&] {
    if (auto* op = find(handle)) body(*op);
  });
}

}  // namespace wold::capsa
