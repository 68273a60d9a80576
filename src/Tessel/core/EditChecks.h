#pragma once

#include <string>

#include "Tessel/core/EdgeRecord.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/WoldAssert.h"

// Checks of the edit code whose reported expression is the text it names.
// The call site's file and line go into the assertion line.
#define WOLD_REQUIRE_LINK(ok, text) ::wold::detail::requireLink((ok), (text), __FILE__, __LINE__)
#define WOLD_EXPECT_LINK(ok, text, message) ::wold::detail::expectLink((ok), (text), (message), __FILE__, __LINE__)

namespace wold::detail {

// Aborts through the always-on assertion when a link in the storage fails.
inline void requireLink(bool ok, const char* text, const char* file, int line) {
  if (!ok) assertFailed(text, file, line);
}

// Reports a failed re-pointing with a message and goes on.
inline void expectLink(bool ok, const char* text, const char* message, const char* file, int line) {
  if (!ok) assertFailedMessage(text, file, line, message);
}

// Edge e is an allocated slot whose record has face f on a side.
inline bool namesFace(const WoldVector<EdgeRecord, EdgeId>& edges, size_t edgeSlots, EdgeId e, FaceId f) {
  if (e.id < 0 || size_t(e.id) >= edgeSlots) return false;
  const EdgeRecord& r = edges[e];
  return r.e1.f == f || r.e2.f == f;
}

inline bool holdsEdge(const WoldVector<Index<EdgeId, 3>, FaceId>& slots, FaceId f, EdgeId e) {
  const Index<EdgeId, 3>& s = slots[f];
  return s[0] == e || s[1] == e || s[2] == e;
}

}  // namespace wold::detail
