#include "Capsa/CapsaGuard.h"

namespace wold::capsa {

namespace {
thread_local const char* runningExport = nullptr;
}

const char* currentExport() noexcept { return runningExport ? runningExport : "Capsa"; }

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
  if (!capsa->GetMesh()) {
    flatError("handle is null.");
    return nullptr;
  }
  return capsa;
}

bool requireValid(const Tessel& mesh, VertId v) {
  if (mesh.Valid(v)) return true;
  flatError("invalid vertex {}.", v);
  return false;
}

bool requireValid(const Tessel& mesh, EdgeId e) {
  if (mesh.Valid(e)) return true;
  flatError("invalid edge {}.", e);
  return false;
}

bool requireValid(const Tessel& mesh, FaceId f) {
  if (mesh.Valid(f)) return true;
  flatError("invalid face {}.", f);
  return false;
}

bool requireValid(const Tessel& mesh, HEdgeId h) {
  if (mesh.Valid(h)) return true;
  flatError("invalid half-edge {}.", h);
  return false;
}

bool requireSlot(const Tessel& mesh, VertId v) {
  if (v.id >= 0 && size_t(v.id) < mesh.RawVertexCount()) return true;
  flatError("vertex {} is outside the mesh.", v);
  return false;
}

bool requireSlot(const Tessel& mesh, EdgeId e) {
  if (e.id >= 0 && size_t(e.id) < mesh.RawEdgeCount()) return true;
  flatError("edge {} is outside the mesh.", e);
  return false;
}

bool requireSlot(const Tessel& mesh, FaceId f) {
  if (f.id >= 0 && size_t(f.id) < mesh.RawFaceCount()) return true;
  flatError("face {} is outside the mesh.", f);
  return false;
}

bool requirePointer(const void* pointer, const char* what) {
  if (pointer) return true;
  flatError("{} is null.", what);
  return false;
}

}  // namespace wold::capsa
