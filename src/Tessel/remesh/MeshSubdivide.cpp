/*
 * Refines a mesh by taking the longest edge from a heap, halving it, flipping edges around the new
 * vertex and queuing the edges that meet there. Heap entries are not removed when the mesh changes
 * under them; they are recognised as stale when popped. Optional per-face aspect marks can end the
 * loop early or hold edges back, so they must be updated after the flips and before new edges are
 * queued. Once splitting ends without cancellation, the new interior vertices may be projected
 * onto a copy of the starting surface and then smoothed.
 */
#include "Tessel/remesh/MeshSubdivide.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Progress.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/AABBTree.h"
#include "Tessel/geometry/MeshCreases.h"
#include "Tessel/geometry/MeshProjection.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/VertexWalk.h"
#include "Tessel/remesh/DeloneFlips.h"
#include "Tessel/smooth/Laplacian.h"
#include "Tessel/smooth/PositionVertsSmoothly.h"

namespace wold::alg {

namespace {

// A heap entry with the squared length its edge had when queued. That length doubles as a version
// stamp, which split() compares with the current one.
struct Candidate {
  double lengthSq;
  int edge;
  // Max-heap order: longest first, then the larger id.
  friend bool operator<(const Candidate& a, const Candidate& b) {
    return a.lengthSq != b.lengthSq ? a.lengthSq < b.lengthSq : a.edge < b.edge;
  }
};

// The state of one run. It holds references to the mesh and the settings, so both must outlive it,
// and run() is meant to be called once per object.
class Subdivision {
 public:
  Subdivision(Tessel& mesh, const SubdivideSettings& s) : mesh_(mesh), s_(s) {}

  int run();

 private:
  // With no region given, every existing face counts as inside. The size test treats faces beyond
  // the end of the caller's set as outside.
  bool inRegion(FaceId f) const {
    return f.isValid() && (!s_.region || (size_t(f.id) < s_.region->size() && s_.region->test(f)));
  }
  std::optional<Candidate> candidate(EdgeId e) const;
  void push(EdgeId e) {
    if (const auto c = candidate(e)) {
      heap_.push_back(*c);
      std::push_heap(heap_.begin(), heap_.end());
    }
  }
  // Brings the aspect marks of the faces around v up to date.
  void updateMarks(VertId v);
  // The new vertex, or -1 when the element was stale, vetoed or refused.
  VertId split(const Candidate& c);
  // Projection and smoothing; false when cancelled.
  bool finish();

  Tessel& mesh_;
  const SubdivideSettings& s_;
  // A squared length, compared with squared edge lengths; run() may raise it above maxEdgeLen
  // squared.
  double threshold_ = 0;
  FaceBitSet badFaces_, unsplittable_;
  bool withBad_ = false, withUnsplittable_ = false;
  // Number of set bits in badFaces_, kept in step so that the loop can test for completion without
  // counting the set again.
  int64_t badCount_ = 0;
  std::vector<Candidate> heap_;
  VertBitSet newInterior_;
  std::optional<Tessel> original_;
};

std::optional<Candidate> Subdivision::candidate(EdgeId e) const {
  const EdgeRecord& r = mesh_.EdgeRecords()[e];
  const FaceId f0 = r.e1.f, f1 = r.e2.f;
  const bool in0 = inRegion(f0), in1 = inRegion(f1);
  // An edge with one face in the region passes only with subdivideBoundary; otherwise both sides
  // must be inside, which also leaves out the mesh's open boundary.
  if (s_.subdivideBoundary ? !(in0 || in1) : !(in0 && in1)) return std::nullopt;
  const double l = mesh_.GetEdgeLengthSqUnsafe(e);
  // Negated so that a NaN length is turned away as well.
  if (!(l >= threshold_)) return std::nullopt;
  if (withUnsplittable_) {
    auto marked = [&](FaceId f) { return f.isValid() && size_t(f.id) < unsplittable_.size() && unsplittable_.test(f); };
    if (marked(f0) || marked(f1)) return std::nullopt;
  }
  return Candidate{l, e.id};
}

// Visits just the faces around v, since a midpoint split leaves each face it touches with v as a
// corner. Call it after the ring flips, when those faces have their final shape.
void Subdivision::updateMarks(VertId v) {
  forEachOutgoing(mesh_, v, [&](HEdgeId n) {
    const FaceId f = mesh_.HELeft(n);
    if (!inRegion(f)) return;
    const double r = mesh_.GetTriangleAspectRatio(f);
    if (withBad_) {
      const bool bad = r > s_.maxTriAspectRatio;
      if (badFaces_.test(f) != bad) {
        badFaces_.set(f, bad);
        badCount_ += bad ? 1 : -1;
      }
    }
    if (withUnsplittable_) {
      const bool skinny = r > s_.maxSplittableTriAspectRatio;
      if (unsplittable_.test(f) != skinny) {
        unsplittable_.set(f, skinny);
        // The edge opposite v may have been held back while this face was skinny, so it gets
        // another chance here. The edges at v itself are queued by run() afterwards.
        if (!skinny) push(edgeOf(mesh_.HENext(n)));
      }
    }
  });
}

VertId Subdivision::split(const Candidate& c) {
  const EdgeId e(c.edge);
  // An edge can sit in the heap several times. Once it is split or flipped its length normally
  // differs from the stored one, so older entries drop out here; the exact comparison works
  // because unmoved ends give the same value again.
  if (!mesh_.Valid(e) || mesh_.GetEdgeLengthSqUnsafe(e) != c.lengthSq) return VertId();
  if (s_.beforeEdgeSplit && !s_.beforeEdgeSplit(e)) return VertId();
  // Copied, not referenced: the split rewrites the edge's record, and the old ends are needed
  // after it.
  const EdgeRecord before = mesh_.EdgeRecords()[e];
  const bool interior = before.e1.f.isValid() && before.e2.f.isValid();
  // The surface to project onto is copied at the first change: a run that
  // splits nothing needs no copy, and one that adds no interior vertex no
  // tree.
  if (s_.projectOnOriginalMesh && !original_) original_.emplace(mesh_);
  SplitEdgeInfo info;
  if (mesh_.SplitEdge(before.e1.v, before.e2.v, info, 0.5) != MeshResult::Ok) return VertId();
  const VertId v = info.s;
  mesh_.SetVertex(v, 0.5 * mesh_.GetVertex(before.e1.v) + 0.5 * mesh_.GetVertex(before.e2.v));
  // The split faces grow the marks too: they are new face slots.
  if (withBad_) badFaces_.resize(mesh_.RawFaceCount());
  if (withUnsplittable_) unsplittable_.resize(mesh_.RawFaceCount());
  if (s_.region) {
    if (inRegion(info.t1) && info.newT1.isValid()) s_.region->setGrowing(info.newT1, true);
    if (inRegion(info.t2) && info.newT2.isValid()) s_.region->setGrowing(info.newT2, true);
  }
  // Vertices on the open boundary are left out, so they stay at their midpoints during projection
  // and smoothing.
  if ((s_.smoothMode || s_.projectOnOriginalMesh) && interior) newInterior_.setGrowing(v, true);
  if (s_.newVerts) s_.newVerts->setGrowing(v, true);
  if (s_.onVertCreated) s_.onVertCreated(v);
  if (s_.onEdgeSplit) s_.onEdgeSplit(info);
  if (s_.notFlippable && size_t(e.id) < s_.notFlippable->size() && s_.notFlippable->test(e))
    s_.notFlippable->setGrowing(info.esb, true);
  return v;
}

int Subdivision::run() {
  threshold_ = s_.maxEdgeLen * s_.maxEdgeLen;
  // Interior edges are not split much shorter than the longest edge that
  // must stay whole.
  if (!s_.subdivideBoundary)
    for (size_t i = 0; i < mesh_.RawEdgeCount(); ++i) {
      const EdgeId e{int(i)};
      if (!mesh_.Valid(e)) continue;
      const EdgeRecord& r = mesh_.EdgeRecords()[e];
      // Squared lengths are halved here. With maxEdgeLen 1 and a fixed edge of length 2, the
      // threshold becomes max(1, 0.5 * 4) = 2, so interior edges shorter than about 1.41 stay
      // whole.
      if (inRegion(r.e1.f) != inRegion(r.e2.f)) threshold_ = std::max(threshold_, 0.5 * mesh_.GetEdgeLengthSqUnsafe(e));
    }
  if (s_.region) *s_.region &= mesh_.GetValidFaces();

  withBad_ = s_.maxTriAspectRatio >= 1;
  withUnsplittable_ = s_.maxSplittableTriAspectRatio < DBL_MAX;
  if (withBad_ || withUnsplittable_) {
    if (withBad_) badFaces_ = FaceBitSet(mesh_.RawFaceCount());
    if (withUnsplittable_) unsplittable_ = FaceBitSet(mesh_.RawFaceCount());
    const FaceBitSet& faces = s_.region ? *s_.region : mesh_.GetValidFaces();
    // Each task owns whole words of both sets.
    BitSetParallelFor(faces, [&](FaceId f) {
      const double r = mesh_.GetTriangleAspectRatio(f);
      if (withBad_ && r > s_.maxTriAspectRatio) badFaces_.set(f);
      if (withUnsplittable_ && r > s_.maxSplittableTriAspectRatio) unsplittable_.set(f);
    });
    if (withBad_) badCount_ = int64_t(badFaces_.count());
  }

  const size_t edgeSlots = mesh_.RawEdgeCount();
  // One slot per edge lets the tasks write without locking, and edge -1 marks a slot with no
  // candidate.
  std::vector<Candidate> initial(edgeSlots, Candidate{-1, -1});
  Parallel::For(size_t(0), edgeSlots, Parallel::CallSimplyMaker{}, [&](size_t i) {
    const EdgeId e{int(i)};
    if (!mesh_.Valid(e)) return;
    if (const auto c = candidate(e)) initial[i] = *c;
  });
  for (const Candidate& c : initial)
    if (c.edge >= 0) heap_.push_back(c);
  std::make_heap(heap_.begin(), heap_.end());

  const ProgressFn& progress = s_.progressCallback;
  if (!reportProgress(progress, 0.25f)) return 0;
  // With both projection and smoothing on, splitting reports 0.25 to 0.625, projection 0.625 to
  // 0.75, and smoothing starts at 0.75.
  const ProgressFn s1 = subprogress(progress, 0.25f, s_.smoothMode ? 0.75f : 1.0f);
  const ProgressFn s2 = subprogress(s1, 0.0f, s_.projectOnOriginalMesh ? 0.75f : 1.0f);

  DeloneSettings flips;
  flips.maxDeviationAfterFlip = s_.maxDeviationAfterFlip;
  flips.maxAngleChange = s_.maxAngleChangeAfterFlip;
  flips.criticalTriAspectRatio = s_.criticalAspectRatioFlip;
  flips.region = s_.region;
  flips.notFlippable = s_.notFlippable;

  int count = 0, lastReport = 0;
  if (s_.maxEdgeSplits >= 1)
    while (!heap_.empty()) {
      if (withBad_ && badCount_ == 0) break;
      if (progress && count >= lastReport + 1000) {
        // Stopping here skips finish(), so the splits already made remain unprojected and
        // unsmoothed.
        if (!s2(float(count) / float(s_.maxEdgeSplits))) return 0;
        lastReport = count;
      }
      std::pop_heap(heap_.begin(), heap_.end());
      const Candidate top = heap_.back();
      heap_.pop_back();
      const VertId created = split(top);
      if (!created.isValid()) continue;
      ++count;
      makeDeloneOriginRing(mesh_, mesh_.HalfEdge(EdgeId(top.edge), created), flips);
      if (withBad_ || withUnsplittable_) updateMarks(created);
      // Covers both halves and the new spokes. With a limit of 1.5, an edge of length 4 gives
      // halves of 2 that are queued, while their halves of 1 are rejected by candidate().
      forEachOutgoing(mesh_, created, [&](HEdgeId n) { push(edgeOf(n)); });
      if (count >= s_.maxEdgeSplits) break;
    }
  return finish() ? count : 0;
}

bool Subdivision::finish() {
  const ProgressFn& progress = s_.progressCallback;
  const ProgressFn s1 = subprogress(progress, 0.25f, s_.smoothMode ? 0.75f : 1.0f);
  // The set has grown only as far as the last interior vertex added, so it is brought up to the
  // mesh's full vertex count.
  newInterior_.resize(mesh_.RawVertexCount());
  if (s_.projectOnOriginalMesh && original_ && newInterior_.any()) {
    const AABBTree& tree = original_->GetAlgAABBTree(false);
    // Results go into a copy while the tasks read the mesh. Vertices outside the set, or without a
    // valid projection, keep their positions.
    VertPositions projected = mesh_.VertRecords();
    const bool done = BitSetParallelFor(
        newInterior_,
        [&](VertId v) {
          const MeshProjectionResult r = findProjectionOnMesh(mesh_.GetVertexUnsafe(v), *original_, tree);
          if (r.valid()) projected[v] = r.point;
        },
        subprogress(s1, 0.75f, 1.0f));
    mesh_.SwapVertexVec(projected);  // what was projected before a stop stays
    if (!done) return false;
  }
  if (s_.smoothMode) {
    if (!reportProgress(progress, 0.75f)) return false;
    if (s_.minSharpDihedralAngle < std::numbers::pi) {
      // Creases are looked for after projection, so the angles come from the positions that
      // smoothing starts from.
      const EdgeBitSet creases = math::findCreaseEdges(mesh_, s_.minSharpDihedralAngle);
      if (!reportProgress(progress, 0.76f)) return false;
      const VertBitSet sharp = getIncidentVerts(mesh_, creases);
      if (!reportProgress(progress, 0.77f)) return false;
      positionVertsSmoothly(mesh_, newInterior_, EdgeWeights::Cotan, VertexMass::Unit, &sharp);
    } else {
      Laplacian laplacian(mesh_);
      laplacian.init(newInterior_, EdgeWeights::Cotan, VertexMass::Unit, Laplacian::RememberShape::No);
      laplacian.apply();
    }
  }
  return true;
}

}  // namespace

int subdivideMesh(Tessel& mesh, const SubdivideSettings& settings) {
  // A NaN length splits nothing; a non-finite vertex makes every edge it
  // touches the longest, split after split.
  if (!requireParameter("subdivideMesh", nonNegativeFault("maxEdgeLen", settings.maxEdgeLen))) return 0;
  if (!requireFinitePositions(mesh, "subdivideMesh")) return 0;
  return Subdivision(mesh, settings).run();
}

}  // namespace wold::alg
