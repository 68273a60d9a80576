/*
 * Keeps the name of the running export in a thread-local pointer and prefixes it to the error
 * lines built here. The guard templates open an ExportScope, then resolve the host's address
 * through liveHandle; the require functions check ids and pointers afterwards. A failed check logs
 * one line and returns null or false, leaving the failure value to the caller.
 */
#include "Capsa/CapsaGuard.h"

namespace wold::capsa {

namespace {
thread_local const char* runningExport = nullptr;
}

const char* currentExport() noexcept { return runningExport ? runningExport : "Capsa"; }

// Stores the pointer, not a copy, so the name must outlive the scope. Saving the previous name
// lets scopes nest: when an inner export ends, later lines carry the outer name again.
ExportScope::ExportScope(const char* name) noexcept : previous_(runningExport) { runningExport = name; }
ExportScope::~ExportScope() { runningExport = previous_; }

void flatError(const std::string& text) noexcept {
  try {
    logError("{}: {}", currentExport(), text);
  } catch (...) {
  }
}

void reportException(const std::exception* e) noexcept {
  if (e)
    flatError("failed with an exception: {}", e->what());
  else
    flatError("failed with an unknown exception.");
}

Capsa* liveHandle(const void* handle) {
  if (!handle) {
    flatError("handle is null.");
    return nullptr;
  }
  Capsa* capsa = Capsa::FromHandle(handle);
  if (!capsa) {
    flatError("handle is unknown or already destroyed.");
    return nullptr;
  }
  // Tested here so that withMesh can dereference the mesh without a check of its own.
  if (!capsa->GetMesh()) {
    flatError("handle is null.");
    return nullptr;
  }
  return capsa;
}

namespace {

template <class Tag>
bool valid(const Tessel& mesh, Id<Tag> id, const char* kind) {
  if (mesh.Valid(id)) return true;
  flatError("invalid {} {}.", kind, id);
  return false;
}

template <class Tag>
bool slot(Id<Tag> id, size_t slots, const char* kind) {
  if (id.id >= 0 && size_t(id.id) < slots) return true;
  flatError("{} {} is outside the mesh.", kind, id);
  return false;
}

}  // namespace

bool requireValid(const Tessel& mesh, VertId v) { return valid(mesh, v, "vertex"); }
bool requireValid(const Tessel& mesh, EdgeId e) { return valid(mesh, e, "edge"); }
bool requireValid(const Tessel& mesh, FaceId f) { return valid(mesh, f, "face"); }
bool requireValid(const Tessel& mesh, HEdgeId h) { return valid(mesh, h, "half-edge"); }
bool requireSlot(const Tessel& mesh, VertId v) { return slot(v, mesh.RawVertexCount(), "vertex"); }
bool requireSlot(const Tessel& mesh, EdgeId e) { return slot(e, mesh.RawEdgeCount(), "edge"); }
bool requireSlot(const Tessel& mesh, FaceId f) { return slot(f, mesh.RawFaceCount(), "face"); }

bool requirePointer(const void* pointer, const char* what) {
  if (pointer) return true;
  flatError("{} is null.", what);
  return false;
}

}  // namespace wold::capsa
