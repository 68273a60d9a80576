#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/geometry/FoldGuard.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;

// Positions taken before a pass that moves many vertices at once (smoothing,
// projection); `undo` then pulls back the moves that spoil the surface: a face
// around a moved vertex that turns over against its state before the pass, or
// that passes through any face of the mesh it did not pass through before,
// near or far (thin parts, the other side of a narrow gap). Each such face's
// moved corners have their step halved a few times, then go back, until no
// face is spoilt. One box tree over the faces, each box holding the face both
// before and after the pass, serves every round: a pulled corner stays on the
// segment between its two positions. Vertices outside the snapshot count as
// unmoved.
class TESSEL_API MoveGuard : public VertexSnapshot {
 public:
  MoveGuard() = default;
  // Slots for vertex ids below `vertexSlots` (more grow on demand).
  explicit MoveGuard(size_t vertexSlots) { index_.assign(vertexSlots, -1); }

  // Answers the number of vertices whose move was shortened or undone.
  int undo(Tessel& mesh) const;
};

}  // namespace wold
