#pragma once

#include <string>

#include "Tessel/core/EdgeRecord.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/WoldAssert.h"

// Checks of the edit code whose reported expression is the text it names.
// The call site's file and line go into the assertion line. Below them, the
// row-level reads and rewrites that the edits and the storage's own
// re-pointing members share.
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

// The corner of a face that is neither a nor b; unsigned arithmetic wraps
// like the 32-bit sum without overflow traps.
inline VertId thirdCorner(const Index<VertId, 3>& k, VertId a, VertId b) {
  return VertId(int(unsigned(k[0].id) + unsigned(k[1].id) + unsigned(k[2].id) - unsigned(a.id) - unsigned(b.id)));
}

// Replaces the first entry of a face row equal to x by y; its position, -1
// without one.
template <class IdType>
int replaceFirst(Index<IdType, 3>& row, IdType x, IdType y) {
  for (int k = 0; k < 3; ++k)
    if (row[k] == x) {
      row[k] = y;
      return k;
    }
  return -1;
}

// Replaces field x of the first side of an edge record that holds it by y;
// 0 or 1 for the side, -1 without one.
template <class T>
int replaceOnSide(EdgeRecord& r, T EdgeSide::*field, T x, T y) {
  for (int k = 0; k < 2; ++k)
    if (r.side(k).*field == x) {
      r.side(k).*field = y;
      return k;
    }
  return -1;
}

// Replaces end x of an edge record by y.
inline int replaceEnd(EdgeRecord& r, VertId x, VertId y) { return replaceOnSide(r, &EdgeSide::v, x, y); }

// Moves an edge record's side from face f to face g.
inline int swapFace(EdgeRecord& r, FaceId f, FaceId g) { return replaceOnSide(r, &EdgeSide::f, f, g); }

}  // namespace wold::detail
