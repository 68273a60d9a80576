#pragma once

#include <cstdint>

#include "Tessel/math/Id.h"

namespace wold {

// Result of a topological edit. Only Ok has a name; any other value is the
// number of the first failed precondition (see the edits in Tessel.h), and
// a refused edit changes nothing.
enum class MeshResult : int32_t { Ok = 0 };

constexpr int toInt(MeshResult r) noexcept { return static_cast<int>(r); }
constexpr int format_as(MeshResult r) noexcept { return toInt(r); }

// The records below name what an edit created, changed or freed. Every field
// starts at -1; an edit writes only the fields of its case and a refused edit
// writes nothing.

// Names as before the flip: edge a-b between t1 = (a, b, c) and t2 = (b, a, d)
// becomes c-d; both faces keep their ids and sides.
struct FlipEdgeInfo {
  EdgeId eid;
  VertId a;
  VertId b;
  VertId c;
  VertId d;
  FaceId t1;
  FaceId t2;
};

// a-b split at s. Interior: t1 = (a, s, c), t2 = (s, a, d) kept, new faces
// newT1 = (s, b, c), newT2 = (s, d, b). Boundary: the only face t1 (either
// side) kept and newT1. Without faces only eid, esb and s are written.
struct SplitEdgeInfo {
  FaceId t1;
  FaceId t2;
  FaceId newT1;
  FaceId newT2;
  EdgeId eid;
  EdgeId esb;
  EdgeId esc;
  EdgeId esd;
  VertId s;
};

// vRemove merged into vKeep; tLeft and tRight are the faces left and right of
// the half-edge keep -> remove, with opposite corners d and c. Freed: eid,
// vRemove, tLeft, tRight, eac, ead. Kept: ebc, ebd (they take over the
// faces beyond eac and ead).
struct CollapseEdgeInfo {
  EdgeId eid;
  VertId vKeep;
  VertId vRemove;
  FaceId tRight;
  FaceId tLeft;
  EdgeId eac;
  EdgeId ead;
  EdgeId ebc;
  EdgeId ebd;
};

// Face tid = (a, b, c) divided at the new vertex s: tid becomes (a, b, s),
// newT1 = (s, b, c), newT2 = (c, a, s).
struct DivideFaceInfo {
  VertId s;
  FaceId tid;
  FaceId newT1;
  FaceId newT2;
  EdgeId esa;
  EdgeId ebs;
  EdgeId ecs;
};

// Face removal also takes selections (declared with the selections).
template <class Tag>
class MeshBaseSelection;

}  // namespace wold
