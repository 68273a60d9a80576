#pragma once

#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {
class Tessel;

// Whether an edit would fold the surface: the shared test of every flip,
// collapse and vertex move of the refiners, the decimators and the smoothers.
// A face "turns over" when its normal turns 90 degrees or more from the face
// it replaces, or becomes degenerate.

// The quadrangle of the edge a-b with the faces (a, b, c) and (b, a, d), in
// that orientation: true when flipping to c-d would fold, i.e. when the
// quadrangle is not strictly convex in its own plane (the plane of the mean
// unit normal of the two faces) or when a new face turns over against either
// old one.
TESSEL_API bool flipWouldFold(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d);
// The same for an edge of the mesh; true for a boundary or invalid edge.
TESSEL_API bool flipWouldFold(const Tessel& mesh, EdgeId e);

// Whether collapsing `removed` into `kept`, the kept vertex then moving to p,
// turns over a face that survives the collapse. A face that was degenerate
// before is measured against the mean normal of the two one-rings.
TESSEL_API bool collapseWouldFold(const Tessel& mesh, VertId kept, VertId removed, const Vector3d& p);

// Whether the faces an edit makes would pass through each other or through
// the faces next to them (those touching a corner of a new face, and those one
// edge further when a new face swings more than 45 degrees): the folds the
// normal tests miss, such as needle faces swinging through a neighbour. The
// move test looks at the nearer faces only; it also serves after the move.
TESSEL_API bool flipWouldCross(const Tessel& mesh, EdgeId e);
// With `walked`, the collapse test appends every vertex whose ring it read:
// its answer can only change when one of them, or a neighbour's position,
// changes.
TESSEL_API bool collapseWouldCross(const Tessel& mesh, VertId kept, VertId removed, const Vector3d& p,
                                   std::vector<VertId>* walked = nullptr);
TESSEL_API bool moveWouldCross(const Tessel& mesh, VertId v, const Vector3d& p);

// Whether moving v to p turns over a face of its ring.
TESSEL_API bool moveWouldFold(const Tessel& mesh, VertId v, const Vector3d& p);

// The positions of vertices before a pass that moves many at once, by id.
class TESSEL_API VertexSnapshot {
 public:
  // A vertex already held keeps its first position.
  void add(VertId v, const Vector3d& before);

 protected:
  // The vertex's place in verts_, or -1.
  int slotOf(VertId v) const { return size_t(v.id) < index_.size() ? index_[size_t(v.id)] : -1; }
  // Where it was; a vertex outside the snapshot is where it is.
  Vector3d before(const Tessel& mesh, VertId v) const;

  std::vector<VertId> verts_;
  std::vector<Vector3d> positions_;
  std::vector<int> index_;  // by vertex id: place in verts_, or -1
};

// Positions taken before a pass that moves vertices at once (smoothing,
// projection); `undo` then pulls back the moves that turned faces over:
// halving the step of every moved corner of such a face a few times, then
// returning it to where it was, until no face around a moved vertex is turned
// over against its state before the pass. Vertices outside the snapshot are
// taken as unmoved.
class TESSEL_API FoldGuard : public VertexSnapshot {
 public:
  FoldGuard() = default;
  // Every valid vertex.
  explicit FoldGuard(const Tessel& mesh);
  FoldGuard(const Tessel& mesh, const std::vector<VertId>& verts);

  // Answers the number of vertices whose move was shortened or undone.
  int undo(Tessel& mesh) const;
};

}  // namespace wold
