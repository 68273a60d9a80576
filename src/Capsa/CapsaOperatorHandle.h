#pragma once

#include <memory>
#include <mutex>

#include <absl/container/flat_hash_map.h>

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
enum class HandleKind { Brushing, Deformation, EngraveText };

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

}  // namespace wold::capsa
