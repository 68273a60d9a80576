#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "Capsa/CapsaHandle.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/core/WoldLogger.h"

// The one safety rule of the flat exports: every export body runs inside
// guard, withHandle or withMesh. A null, destroyed or meshless handle is
// answered with the export's failure value after one error line, and an
// exception raised below becomes one error line and the failure value, so
// nothing crosses the C boundary.
namespace wold::capsa {

// Name of the export running on this thread ("Capsa" outside any), so that
// helpers can say where a fault was found.
const char* currentExport() noexcept;

class ExportScope {
 public:
  explicit ExportScope(const char* name) noexcept;
  ~ExportScope();
  ExportScope(const ExportScope&) = delete;
  ExportScope& operator=(const ExportScope&) = delete;

 private:
  const char* previous_;
};

// "<export>: <text>" at error level; a failure to log is swallowed.
void flatError(const std::string& text) noexcept;
template <class... Args>
void flatError(fmt::format_string<Args...> f, Args&&... args) noexcept {
  try {
    flatError(fmt::format(f, std::forward<Args>(args)...));
  } catch (...) {
  }
}

void reportException(const std::exception* e) noexcept;

template <class R, class Body>
R guard(const char* name, R failure, Body&& body) noexcept {
  const ExportScope scope(name);
  try {
    return body();
  } catch (const std::exception& e) {
    reportException(&e);
  } catch (...) {
    reportException(nullptr);
  }
  return failure;
}

template <class Body>
void guard(const char* name, Body&& body) noexcept {
  const ExportScope scope(name);
  try {
    body();
  } catch (const std::exception& e) {
    reportException(&e);
  } catch (...) {
    reportException(nullptr);
  }
}

// The live handle object at this address, or null after an error line.
Capsa* liveHandle(const void* handle);

template <class R, class Body>
R withHandle(const char* name, const void* handle, R failure, Body&& body) noexcept {
  return guard(name, failure, [&]() -> R {
    Capsa* capsa = liveHandle(handle);
    return capsa ? body(*capsa) : failure;
  });
}

template <class R, class Body>
R withMesh(const char* name, const void* handle, R failure, Body&& body) noexcept {
  return withHandle(name, handle, failure, [&](Capsa& capsa) -> R {
    const std::shared_ptr<Tessel> mesh = capsa.GetMesh();
    return body(*mesh);
  });
}

template <class Body>
void withHandle(const char* name, const void* handle, Body&& body) noexcept {
  guard(name, [&] {
    if (Capsa* capsa = liveHandle(handle)) body(*capsa);
  });
}

template <class Body>
void withMesh(const char* name, const void* handle, Body&& body) noexcept {
  withHandle(name, handle, [&](Capsa& capsa) {
    const std::shared_ptr<Tessel> mesh = capsa.GetMesh();
    body(*mesh);
  });
}

// Host ids and pointers: true when usable, otherwise one error line.
bool requireValid(const Tessel& mesh, VertId v);
bool requireValid(const Tessel& mesh, EdgeId e);
bool requireValid(const Tessel& mesh, FaceId f);
bool requireValid(const Tessel& mesh, HEdgeId h);
// The slot exists, free or not.
bool requireSlot(const Tessel& mesh, VertId v);
bool requireSlot(const Tessel& mesh, EdgeId e);
bool requireSlot(const Tessel& mesh, FaceId f);
bool requirePointer(const void* pointer, const char* what);

}  // namespace wold::capsa
