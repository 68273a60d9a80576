/*
 * Keeps the table of live operator handles, an address-to-family map behind one mutex that enroll,
 * find and retire share.
 */
#include "Capsa/CapsaOperatorHandle.h"

namespace wold::capsa {

void* OperatorHandles::lookup(const void* address, HandleKind kind, bool erase) {
  if (!address) return nullptr;
  const std::lock_guard<std::mutex> lock(mutex());
  const auto it = live().find(address);
  // A kind mismatch leaves the entry in place, so destroyMeshOperatorHandle can try Brushing and
  // then Deformation on one address.
  if (it == live().end() || it->second != kind) return nullptr;
  if (erase) live().erase(it);
  return const_cast<void*>(address);
}

void destroyMeshOperatorHandle(const void* handle) {
  if (OperatorHandles::retire<MeshOperatorHandle>(handle, HandleKind::Brushing)) return;
  OperatorHandles::retire<MeshOperatorHandle>(handle, HandleKind::Deformation);
}

// Never destroyed, so handles freed during static destruction still find it.
std::mutex& OperatorHandles::mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Read and changed only with mutex() held.
absl::flat_hash_map<const void*, HandleKind>& OperatorHandles::live() {
  static auto* map = new absl::flat_hash_map<const void*, HandleKind>;
  return *map;
}

}  // namespace wold::capsa
