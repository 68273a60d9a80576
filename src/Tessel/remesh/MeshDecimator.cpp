/*
 * Simplifies a triangle mesh by taking the cheapest edge from a heap again and again and
 * collapsing it, or flipping it where that costs less. decimate() checks the limits and hands over
 * to MeshDecimator::run(), which needs initialize() first for the forms, the summed normals, the
 * candidates and the queue. Heap elements may be outdated: inQueue_ tells whether an edge still
 * has a live one, dirty_ marks those whose surroundings changed, and a popped element is priced
 * again before use. With foresight_ on, pops are evaluated and checked ahead in parallel batches,
 * and changedAt_ decides whether such a result still holds.
 */
#include "Tessel/remesh/MeshDecimator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "Tessel/core/FiniteChecks.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/geometry/FoldGuard.h"
#include "Tessel/math/MathFunctions.h"
#include "Tessel/math/Segment.h"
#include "Tessel/paths/AlgRegionBoundary.h"
#include "Tessel/paths/RegionPredicates.h"
#include "Tessel/paths/VertexWalk.h"
#include "Tessel/repair/MeshCompact.h"

namespace wold::alg {

namespace {

using Operation = MeshDecimator::Operation;

constexpr size_t kBatchQueueSize = 1024;
// Elements evaluated ahead in one parallel batch, and the pops after a batch
// before a miss may start the next: a miss soon after a batch is mostly an
// element that the last collapses queued, not a batch used up.
constexpr size_t kForesightBatch = 1024;
constexpr size_t kPopsBetweenBatches = 128;

bool inSet(const EdgeBitSet* set, EdgeId e) { return set && set->test(e); }

double segmentDistanceSq(const Vector3d& q, const Vector3d& a, const Vector3d& b) {
  return distanceSq(q, Segment3d(a, b).NearestPoint(q));
}

// Form of one vertex: the planes of the faces around it and the lines of its
// boundary and crease edges.
QuadraticForm3d vertexPlaneForm(const Tessel& mesh, VertId v, bool angleWeighted, const FaceBitSet* region,
                                const EdgeBitSet* creases) {
  // Each plane and line passes through v, so the form is relative to v: only A is filled here, and
  // eval takes an offset from v. A line with direction u adds I - uu^T, the squared distance from
  // it: for u = (1, 0, 0) an offset of (5, 3, 4) costs 9 + 16 = 25.
  QuadraticForm3d q;
  forEachOutgoing(mesh, v, [&](HEdgeId h) {
    const EdgeId e = edgeOf(h);
    const bool boundary = region ? mesh.Valid(h) && mesh.IsBoundary(e, *region) : mesh.IsBoundary(h);
    if (boundary || inSet(creases, e)) {
      Vector3d u = mesh.HEDir(h);
      u.normalize();
      q.A += SymMatrix3::identity() - SymMatrix3::outerSquare(u);
    }
    const FaceId f = mesh.HELeft(h);
    if (!f.isValid()) return;
    const Vector3d n = mesh.Valid(h) ? mesh.GetFaceNormalUnsafe(f, true) : Vector3d();
    double w = 1;
    if (angleWeighted) {
      const HEdgeId g = mesh.HENextOneRing(h);
      w = angle(mesh.HEDir(h), mesh.HEDir(g)) / std::numbers::pi;
    }
    q.A += w * SymMatrix3::outerSquare(n);
  });
  return q;
}

struct Placement {
  QuadraticForm3d form;
  Vector3d position;
};

// The kept vertex's form and position for collapsing the ends p1 (form q1)
// and p2 (form q2): the cheaper end, or the minimum of the summed forms.
Placement collapseOptimum(const QuadraticForm3d& q1, const Vector3d& p1, const QuadraticForm3d& q2,
                          const Vector3d& p2, bool endsOnly) {
  Placement r;
  r.form.A = q1.A + q2.A;
  if (endsOnly) {
    const double at1 = q1.c + q2.eval(p1 - p2), at2 = q2.c + q1.eval(p2 - p1);
    r.position = at1 <= at2 ? p1 : p2;
    r.form.c = at1 <= at2 ? at1 : at2;
    return r;
  }
  const Vector3d m = (p1 + p2) / 2.0;
  // Setting the gradient of the summed forms to zero gives (A1 + A2)(x - m) = b. With A1 = 3I, A2
  // = I, p1 = 0 and p2 = 2 on one axis, m = 1, b = -3 + 1 = -2 and x = 1 - 2/4 = 0.5, at a cost of
  // 3 * 0.25 + 2.25 = 3. The pseudoinverse copes with a singular sum, as on flat ground, by
  // staying as near to the midpoint as it can.
  const Vector3d b = q1.A * (p1 - m) + q2.A * (p2 - m);
  r.position = m + r.form.A.pseudoinverse(std::ldexp(1.0, -52)) * b;
  r.form.c = q1.eval(p1 - r.position) + q2.eval(p2 - r.position);
  return r;
}

// From g, steps with `step` until `stop` holds; -1 when the walk runs off or
// circles (a ring that is not a simple fan).
template <class Step, class Stop>
HEdgeId walkRing(const Tessel& mesh, HEdgeId g, VertId around, Step step, Stop stop) {
  const int cap = mesh.GetVertexEdgesCount(around) + 1;
  for (int i = 0; i < cap && g.isValid(); ++i, g = step(g))
    if (stop(g)) return g;
  return HEdgeId();
}

}  // namespace

WoldVector<QuadraticForm3d, VertId> computeFormsAtVertices(const RegionMesh<FaceTag>& part, double stabilizer,
                                                           bool angleWeightedPlanes, const EdgeBitSet* creases) {
  const Tessel& mesh = *part.mesh;
  const VertBitSet verts = part.region ? getIncidentVerts(mesh, *part.region) : mesh.GetValidVerts();
  WoldVector<QuadraticForm3d, VertId> forms(mesh.RawVertexCount());
  BitSetParallelFor(verts, [&](VertId v) {
    if (size_t(v.id) >= forms.size()) return;
    QuadraticForm3d q = vertexPlaneForm(mesh, v, angleWeightedPlanes, part.region, creases);
    // This adds stabilizer * |d|^2 for an offset d. On a flat patch the planes alone let a vertex
    // slide at no cost; with 0.001 a slide of 10 costs 0.1.
    q.A.xx += stabilizer;
    q.A.yy += stabilizer;
    q.A.zz += stabilizer;
    forms[v] = q;
  });
  return forms;
}

DecimateResult decimate(Tessel& mesh, const DecimateSettings& settings) {
  // A NaN limit passes no comparison, so it would read as no limit at all.
  for (const auto& fault : {nanFault("maxError", settings.maxError), nanFault("maxEdgeLength", settings.maxEdgeLength),
                            nanFault("maxBoundaryShift", settings.maxBoundaryShift),
                            nanFault("maxAspectRatio", settings.maxAspectRatio),
                            finiteFault("stabilizer", settings.stabilizer)})
    if (!requireParameter("decimate", fault)) return {};
  DecimateSettings s = settings;
  // Half the faces go only when none of the four limits is set: 1001 faces give a limit of 500. A
  // single face gives 0, and the test below then returns before any work is done.
  if (s.maxError >= DBL_MAX && s.maxEdgeLength >= DBL_MAX && s.maxReduceFace == INT_MAX &&
      s.maxReduceVertex == INT_MAX) {
    const size_t faces = s.region ? s.region->count() : mesh.ValidFaceCount();
    s.maxReduceFace = int32_t(std::min<size_t>(faces / 2, INT_MAX));
  }
  if (s.maxReduceFace < 1 || s.maxReduceVertex < 1) return {0, 0, 0.0, false};
  MeshDecimator decimator(mesh, s);
  return decimator.run();
}

MeshDecimator::MeshDecimator(Tessel& mesh, const DecimateSettings& settings)
    : mesh_(mesh), settings_(&settings), maxErrorSq_(settings.maxError * settings.maxError) {
  flipSettings_.maxDeviationAfterFlip = DBL_MAX;
  flipSettings_.maxAngleChange = settings.maxAngleChange;
  flipSettings_.criticalTriAspectRatio = settings.criticalTriAspectRatio;
  flipSettings_.region = settings.region;
  forms_ = settings.vertexForms ? settings.vertexForms : &ownForms_;
  boundaryVerts_ = settings.boundaryVerts ? settings.boundaryVerts : &ownBoundaryVerts_;
  // Stays set until run() reaches its end, so the early returns on a refused progress report read
  // as cancelled.
  result_.cancelled = true;
}

DecimateResult MeshDecimator::run() {
  const DecimateSettings& s = *settings_;
  if (!s.boundaryVerts && (!s.touchNearBdEdges || !s.touchBdVerts))
    ownBoundaryVerts_ = getBoundaryVerts(mesh_, s.region);
  if (!initialize()) return {0, 0, 0.0, true};

  result_.lastError = s.maxError;
  const int64_t faces = s.region ? int64_t(s.region->count()) : int64_t(mesh_.ValidFaceCount());
  const int64_t total = std::min<int64_t>(s.maxReduceFace, faces);
  float lastReported = 0;
  while (!queue_.empty()) {
    // A refresh pays once more than a fifth of the queue is dirty: 2000 elements with 401 dirty
    // ones give 2000 < 2005 and are priced again together in parallel.
    if (queue_.size() >= kBatchQueueSize && queue_.size() < 5 * size_t(dirtyCount_)) {
      updateQueue();
      if (queue_.empty()) break;
    }
    std::pop_heap(queue_.begin(), queue_.end());
    const QueueElement top = queue_.back();
    queue_.pop_back();
    if (result_.removedFaceCount >= s.maxReduceFace || result_.removedVertCount >= s.maxReduceVertex) {
      result_.lastError = std::sqrt(top.cost);
      break;
    }
    if (s.progress && total > 0) {
      const float f = float(result_.removedFaceCount) / float(total);
      if (f >= lastReported + 0.01f) {
        if (!s.progress(0.25f + 0.75f * f)) return result_;
        lastReported = f;
      }
    }
    const EdgeId e = top.edge();
    // onEdgeDeleted clears only the bit and leaves the element in the heap, so elements of deleted
    // edges surface here and are passed over.
    if (!inQueue_.test(e)) continue;
    // An element queued as a flip also gives false: if the flip is no longer wanted, the edge is
    // weighed as a collapse onto an end.
    const bool optimize = top.op() == Operation::CollapseAtOptimum;
    QuadraticForm3d form;
    Vector3d position;
    const Outcome* ahead = foresight_ ? foresee(top) : nullptr;
    std::optional<QueueElement> now;
    if (ahead) {
      now = ahead->now;
      form = ahead->form;
      position = ahead->position;
    } else {
      now = evaluateEdge(e, optimize, &form, &position);
    }
    if (!now) {
      inQueue_.reset(e);
      continue;
    }
    // Costs in the heap may be outdated. One that has risen goes back at its present value to keep
    // the order: popped at 2.0 and now 3.5, it waits behind an edge at 3.0. One that has fallen
    // goes on at once.
    if (now->cost > top.cost) {
      queue_.push_back(*now);
      std::push_heap(queue_.begin(), queue_.end());
      clearDirty(e);
      continue;
    }
    inQueue_.reset(e);
    if (now->op() == Operation::Flip) {
      applyFlip(e);
      continue;
    }
    auto [kept, status] = ahead && ahead->check.second >= 0 ? ahead->check
                                                             : checkCollapse(hedgeOf(e, 0), position, scratch_, nullptr);
    if (status == 0 && s.preCollapse && !s.preCollapse(edgeOf(kept), position)) status = 9;
    // Statuses 2, 6, 7 and 8 depend on where the kept vertex lands, so an edge refused at its
    // optimum gets a second try at an end. That element is no longer CollapseAtOptimum, so a
    // second refusal drops it. Statuses 1, 3, 4 and 5 concern connectivity or creases, which no
    // position cures.
    if (status == 0)
      applyCollapse(kept, position, form);
    else if (optimize && (status == 2 || status == 6 || status == 7 || status == 8))
      requeueEdge(e, false);
  }
  if (s.progress && !s.progress(1.0f)) return result_;
  if (s.packMesh) packMesh();
  result_.cancelled = false;
  return result_;
}

bool MeshDecimator::initialize() {
  const DecimateSettings& s = *settings_;
  if (forms_->empty())
    *forms_ = computeFormsAtVertices({mesh_, s.region}, s.stabilizer, s.angleWeightedPlanes, s.notFlippable);
  else if (forms_->size() < mesh_.RawVertexCount())
    forms_->resize(mesh_.RawVertexCount());
  if (!reportProgress(s.progress, 0.1f)) return false;
  // Summed once from the input mesh. applyCollapse later adds the removed vertex's sum to the kept
  // one's, which is how checkRing can compare new faces with the input.
  surfaceNormals_ = WoldVector<Vector3d, VertId>(mesh_.RawVertexCount());
  for (const FaceId f : mesh_.GetValidFaces()) {
    const Vector3d n = mesh_.GetFaceNormalUnsafe(f, false);
    for (const VertId v : mesh_.GetFaceVerts(f)) surfaceNormals_[v] += n;
  }

  const VertBitSet& bd = *boundaryVerts_;
  auto touchesBoundary = [&](EdgeId e) {
    return bd.test(mesh_.GetEdgeVidUnsafe(e, 0)) || bd.test(mesh_.GetEdgeVidUnsafe(e, 1));
  };
  if (s.region) {
    candidates_ = getIncidentEdges(mesh_, *s.region);
    if (s.decimateTargets) candidates_ &= *s.decimateTargets;
    if (!s.touchNearBdEdges)
      BitSetParallelFor(candidates_, [&](EdgeId e) {
        if (touchesBoundary(e)) candidates_.reset(e);
      });
  } else if (!s.touchNearBdEdges) {
    candidates_ = EdgeBitSet(mesh_.RawEdgeCount(), true);
    BitSetParallelForAll(candidates_, [&](EdgeId e) {
      if ((s.decimateTargets && !s.decimateTargets->test(e)) || !mesh_.Valid(e) || touchesBoundary(e))
        candidates_.reset(e);
    });
  } else if (s.decimateTargets) {
    candidates_ = *s.decimateTargets;
  } else {
    allCandidates_ = true;
  }
  if (!reportProgress(s.progress, 0.15f)) return false;

  queue_ = makeQueueElements();
  std::make_heap(queue_.begin(), queue_.end());
  // Only for the shortest edges first: there the check is nearly all of the
  // work and most foresights are used, while quadric costs move around the
  // queue so that more than half of them go stale unused. Flips would need
  // their quadrangles' rings marked; a hook may answer by state that changes
  // as the run goes on.
  foresight_ = s.checkAhead && Parallel::allowedParallelism() > 1 && s.strategy == 1 && !s.collapseHook &&
               s.maxAngleChange < 0 && queue_.size() >= kForesightBatch;
  if (foresight_) {
    changedAt_ = WoldVector<uint64_t, VertId>(mesh_.RawVertexCount());
    aheadOf_.assign(mesh_.RawEdgeCount(), -1);
    poppedSinceBatch_ = kPopsBetweenBatches;
  }
  dirty_ = EdgeBitSet(mesh_.RawEdgeCount());
  dirtyCount_ = 0;
  return reportProgress(s.progress, 0.25f);
}

bool MeshDecimator::isCandidate(EdgeId e) const {
  return mesh_.Valid(e) && (allCandidates_ || candidates_.test(e));
}

// Elements are gathered in edge order, so the heap and with it every later
// step is the same whatever the thread count.
std::vector<MeshDecimator::QueueElement> MeshDecimator::makeQueueElements() {
  const size_t slots = mesh_.RawEdgeCount();
  inQueue_ = EdgeBitSet(slots);
  std::vector<QueueElement> byEdge(slots);
  const bool optimize = settings_->optimizeVertexPos;
  BitSetParallelForAll(inQueue_, [&](EdgeId e) {
    if (!isCandidate(e)) return;
    if (const std::optional<QueueElement> el = evaluateEdge(e, optimize)) {
      byEdge[size_t(e.id)] = *el;
      inQueue_.set(e);
    }
  });
  std::vector<QueueElement> elements;
  elements.reserve(inQueue_.count());
  for (EdgeId e = inQueue_.findFirst(); e.isValid(); e = inQueue_.findNext(e)) elements.push_back(byEdge[size_t(e.id)]);
  return elements;
}

void MeshDecimator::updateQueue() {
  BaseBitSet drop(queue_.size());
  BitSetParallelForAll(drop, [&](size_t i) {
    const QueueElement& el = queue_[i];
    const EdgeId e = el.edge();
    if (!inQueue_.test(e) || !dirty_.test(e)) return;
    if (const std::optional<QueueElement> now = evaluateEdge(e, el.op() == Operation::CollapseAtOptimum))
      queue_[i] = *now;
    else
      drop.set(i);
  });
  dirty_.reset();
  dirtyCount_ = 0;
  // The drop bits are indexed by position in the queue, so they must be read before erase_if
  // shifts the elements. The erase also removes elements of edges that had already lost their bit.
  for (size_t i = drop.find_first(); i != BaseBitSet::npos; i = drop.find_next(i)) inQueue_.reset(queue_[i].edge());
  std::erase_if(queue_, [&](const QueueElement& el) { return !inQueue_.test(el.edge()); });
  std::make_heap(queue_.begin(), queue_.end());
}

// Prices the edge as it is now and returns the element to queue, or nothing when the edge is to be
// left alone. A length cost is offered first, a quadric cost only after the placement, since its
// value is not known sooner. formOut and positionOut are written only when the result is a
// collapse.
std::optional<MeshDecimator::QueueElement> MeshDecimator::evaluateEdge(EdgeId e, bool optimize,
                                                                       QuadraticForm3d* formOut,
                                                                       Vector3d* positionOut) const {
  const DecimateSettings& s = *settings_;
  const Operation op = optimize ? Operation::CollapseAtOptimum : Operation::CollapseAtEnd;
  const HEdgeId h = hedgeOf(e, 0);
  const VertId va = mesh_.HEOrg(h), vb = mesh_.HEDest(h);
  const Vector3d& p1 = mesh_.GetVertexUnsafe(va);
  const Vector3d& p2 = mesh_.GetVertexUnsafe(vb);
  const QuadraticForm3d& q1 = (*forms_)[va];
  const QuadraticForm3d& q2 = (*forms_)[vb];
  const bool lengthCost = s.strategy == 1;

  std::optional<QueueElement> element;
  bool ended = false;
  // A wanted flip cheaper than the collapse replaces it; a collapse above
  // the error limit is dropped unless the hook may still lower its cost.
  auto offer = [&](double cost) {
    // NaN coordinates give NaN costs, which have no place in the heap order.
    if (std::isnan(cost)) {
      ended = true;
      return;
    }
    // The check returns false when the diagonal should flip and puts the flip's cost in dev. With
    // a collapse at 0.5 and dev at 0.2 the flip is taken; if even dev exceeds the limit nothing is
    // queued, as the collapse costs more still.
    if (s.maxAngleChange >= 0 && !inSet(s.notFlippable, e)) {
      double dev = DBL_MAX;
      if (!checkDeloneQuadrangleInMesh(mesh_, h, flipSettings_, &dev) && cost > dev) {
        ended = true;
        if (dev <= maxErrorSq_) element = QueueElement(dev, e, Operation::Flip);
        return;
      }
    }
    if (!s.collapseHook && cost > maxErrorSq_) {
      ended = true;
      return;
    }
    element = QueueElement(cost, e, op);
  };

  const bool protectsBoundary = !s.touchBdVerts && !inSet(s.notFlippable, e);
  if (lengthCost) {
    offer(mesh_.GetEdgeLengthSqUnsafe(e));
    if (ended) return element;
    // The queue needs only the length; the placement waits for the pop.
    if (!formOut && !positionOut && !s.collapseHook) {
      if (protectsBoundary && boundaryVerts_->test(va) && boundaryVerts_->test(vb)) return std::nullopt;
      return element;
    }
  }
  Placement place;
  bool heldEnd = false;
  if (protectsBoundary) {
    const bool bdA = boundaryVerts_->test(va), bdB = boundaryVerts_->test(vb);
    heldEnd = bdA || bdB;
    if (bdA && bdB) {
      // Only a flip is possible between two held ends. Offering the highest finite cost lets a
      // wanted flip win; a collapse that survives the offer under an infinite limit is turned away
      // by its operation below.
      if (!lengthCost) offer(DBL_MAX);
      if (element && element->op() == Operation::Flip) return element;
      return std::nullopt;
    }
    if (bdA || bdB) {
      place.form.A = q1.A + q2.A;
      place.position = bdA ? p1 : p2;
      place.form.c = bdA ? q1.c + q2.eval(p1 - p2) : q2.c + q1.eval(p2 - p1);
    } else {
      place = collapseOptimum(q1, p1, q2, p2, !optimize);
    }
  } else {
    place = collapseOptimum(q1, p1, q2, p2, !optimize);
  }
  if (!lengthCost) {
    offer(place.form.c);
    if (ended) return element;
  }
  if (s.collapseHook) {
    double cost = element->cost;
    Vector3d x = place.position;
    s.collapseHook(e, cost, x);
    if (cost > maxErrorSq_) return std::nullopt;
    // A held end stays where it is whatever place the hook asks for.
    if (heldEnd) x = place.position;
    // The stored form must match the position the hook chose, so its constant is computed again
    // there; the matrix does not depend on the position.
    if (formOut && x != place.position) place.form.c = q1.eval(p1 - x) + q2.eval(p2 - x);
    place.position = x;
    element->cost = cost;
  }
  if (formOut) *formOut = place.form;
  if (positionOut) *positionOut = place.position;
  return element;
}

bool MeshDecimator::boundaryShiftOk(const Vector3d& pv, const Vector3d& x, HEdgeId boundaryNext) const {
  // The new position must lie close to one of the two old boundary edges at the vertex, not to
  // both: with a limit of 0.1, a distance of 0.05 from one passes whatever the other gives. The
  // second edge is found by turning back around the vertex to the half-edge without a left face.
  const double maxSq = settings_->maxBoundaryShift * settings_->maxBoundaryShift;
  if (segmentDistanceSq(x, pv, mesh_.GetVertexUnsafe(mesh_.HEDest(boundaryNext))) <= maxSq) return true;
  const HEdgeId g = walkRing(
      mesh_, mesh_.HEPrevOneRing(boundaryNext), mesh_.HEOrg(boundaryNext),
      [&](HEdgeId k) { return mesh_.HEPrevOneRing(k); }, [&](HEdgeId k) { return !mesh_.HELeft(k).isValid(); });
  return g.isValid() && segmentDistanceSq(x, pv, mesh_.GetVertexUnsafe(mesh_.HEDest(g))) <= maxSq;
}

// Tests the edges and faces around one end, except the collapsing edge, and returns 0 or a refusal
// status while c gathers lengths, aspects and normals over both ends. The first call, for the kept
// end, collects its neighbours; the caller then sorts them, and the second call searches them.
int MeshDecimator::checkRing(VertId v, HEdgeId skip, const Vector3d& pv, const Vector3d& x, VertId vanishingApex,
                             VertId keptApex, bool protectedEdge, bool sortedNeighbours, HEdgeId& boundaryNext,
                             CheckScratch& c) const {
  const DecimateSettings& s = *settings_;
  const VertId other = mesh_.HEDest(skip);
  const EdgeRecordVector& edges = mesh_.EdgeRecords();
  for (int ei : mesh_.VertexEdgeLists().values(v.id)) {
    const EdgeId ge(ei);
    const HEdgeId g = edges[ge].e1.v == v ? hedgeOf(ge, 0) : hedgeOf(ge, 1);
    if (g == skip) continue;
    const VertId r = mesh_.HEDest(g);
    if (sortedNeighbours) {
      // A neighbour of both ends that is not an apex would be joined to the kept vertex by two
      // edges after the collapse.
      if (std::binary_search(c.neighbours.begin(), c.neighbours.end(), r)) return 3;
    } else {
      if (r == other) return 3;
      if (r != vanishingApex && r != keptApex) c.neighbours.push_back(r);
    }
    const Vector3d& pr = mesh_.GetVertexUnsafe(r);
    c.oldLenSq = std::max(c.oldLenSq, distanceSq(pv, pr));
    c.newLenSq = std::max(c.newLenSq, distanceSq(x, pr));
    const FaceId f = mesh_.HELeft(g);
    if (!f.isValid()) {
      boundaryNext = mesh_.HENextOneRing(g);
      continue;
    }
    if (!s.touchNearNotFlippable && !protectedEdge && inSet(s.notFlippable, ge)) return 4;
    // The face's third corner, the destination of the next half-edge.
    const Index<VertId, 3>& k = mesh_.GetFaceVertsUnsafe(f);
    const VertId sv = k[0] != v && k[0] != r ? k[0] : k[1] != v && k[1] != r ? k[1] : k[2];
    const Vector3d& ps = mesh_.GetVertexUnsafe(sv);
    // The half-edge to vanishingApex has one of the collapsing faces on its left; that face counts
    // for the old aspect but has no successor to test.
    if (r != vanishingApex) {
      const Vector3d nNew = cross(pr - x, ps - x);
      if (dot(nNew, c.mergedNormal) <= 0 || dot(nNew, surfaceNormals_[r]) <= 0 || dot(nNew, surfaceNormals_[sv]) <= 0)
        c.opposesSurface = true;
      if (!c.flipped) c.flipped = dot(cross(pr - pv, ps - pv), nNew) <= 0;
      const double aspect = triangleAspectRatio(x, pr, ps);
      // The zero vector gives a dot product of 0 with the mean normal, so a triangle counted as
      // broken cannot fail the < 0 test in checkCollapse.
      c.normals.push_back(aspect >= s.criticalTriAspectRatio ? Vector3d() : nNew);
      c.normalSum += nNew;
      c.newAspect = std::max(c.newAspect, aspect);
    }
    c.oldAspect = std::max(c.oldAspect, triangleAspectRatio(pv, pr, ps));
  }
  return 0;
}

// The end at x stays. Ends at one place would read as the destination, so
// a held origin with a free destination there stays by the flag instead.
HEdgeId MeshDecimator::keptHalfEdge(HEdgeId h, const Vector3d& x) const {
  const VertId org = mesh_.HEOrg(h), dest = mesh_.HEDest(h);
  // Taken for a position between the ends as well: the origin is kept and applyCollapse moves it
  // to x.
  if (x != mesh_.GetVertexUnsafe(dest)) return h;
  if (x != mesh_.GetVertexUnsafe(org)) return twin(h);
  const DecimateSettings& s = *settings_;
  const bool holds = !s.touchBdVerts && !inSet(s.notFlippable, edgeOf(h));
  return holds && boundaryVerts_->test(org) && !boundaryVerts_->test(dest) ? h : twin(h);
}

// Returns the half-edge leaving the kept vertex with status 0, or an invalid one with the reason:
// 1 an end with only two edges, 2 boundary shift, 3 double edge, 4 crease beside the edge, 5 an
// inner edge between two boundary vertices, 6 aspect, 7 length, 8 a fold or crossing. It writes
// only to c and walked, so workers can call it with scratch of their own.
std::pair<HEdgeId, int> MeshDecimator::checkCollapse(HEdgeId h, const Vector3d& x, CheckScratch& c,
                                                     std::vector<VertId>* walked) const {
  const DecimateSettings& s = *settings_;
  const HEdgeId none;
  const bool interior = mesh_.HELeft(h).isValid() && mesh_.HERight(h).isValid();
  if (interior) {
    auto twoEdges = [&](HEdgeId g) {
      const HEdgeId prev = mesh_.HEPrevOneRing(g);
      return prev != g && prev == mesh_.HENextOneRing(g);
    };
    if (twoEdges(h) || twoEdges(twin(h))) return {none, 1};
  }

  const HEdgeId V = keptHalfEdge(h, x);
  const VertId K = mesh_.HEOrg(V), R = mesh_.HEDest(V);
  const Vector3d PK = mesh_.GetVertexUnsafe(K), PR = mesh_.GetVertexUnsafe(R);
  const bool hasLeft = mesh_.HELeft(V).isValid(), hasRight = mesh_.HERight(V).isValid();
  const VertId leftApex = hasLeft ? mesh_.HEDest(mesh_.HENext(V)) : VertId();
  const VertId rightApex = hasRight ? mesh_.HEDest(mesh_.HENext(twin(V))) : VertId();
  const bool protectedEdge = inSet(s.notFlippable, edgeOf(V));

  const bool shiftLimited = s.maxBoundaryShift < DBL_MAX;
  // On a boundary edge x must stay near the edge, and both old ends must stay near the new
  // boundary edges that leave x. With K at (0, 0), R at (1, 0) and the boundary turning from K to
  // (0, -1), x = (0.5, 0) leaves K about 0.45 away from the new edge, so a limit of 0.1 refuses
  // the cut corner.
  if ((!hasLeft || !hasRight) && shiftLimited) {
    const double maxSq = s.maxBoundaryShift * s.maxBoundaryShift;
    if (segmentDistanceSq(x, PK, PR) > maxSq) return {none, 2};
    auto prevBoundary = [&](HEdgeId from, VertId around) {
      return walkRing(
          mesh_, mesh_.HEPrevOneRing(from), around, [&](HEdgeId k) { return mesh_.HEPrevOneRing(k); },
          [&](HEdgeId k) { return !mesh_.HELeft(k).isValid(); });
    };
    auto nextBoundary = [&](HEdgeId from, VertId around) {
      return walkRing(
          mesh_, mesh_.HENextOneRing(from), around, [&](HEdgeId k) { return mesh_.HENextOneRing(k); },
          [&](HEdgeId k) { return isLeftBdEdge(mesh_, k, nullptr); });
    };
    auto farEndOk = [&](HEdgeId g, const Vector3d& p) {
      return g.isValid() && segmentDistanceSq(p, x, mesh_.GetVertexUnsafe(mesh_.HEDest(g))) <= maxSq;
    };
    if (!hasRight && (!farEndOk(prevBoundary(V, K), PK) || !farEndOk(nextBoundary(twin(V), R), PR)))
      return {none, 2};
    if (!hasLeft && (!farEndOk(prevBoundary(twin(V), R), PR) || !farEndOk(nextBoundary(V, K), PK)))
      return {none, 2};
  }

  const double edgeLenSq = distanceSq(PK, PR);
  // The old maxima start at the limits, so a new edge is refused only when longer than both: with
  // maxEdgeLength 2 and an old edge of 3, a new one of 2.5 passes. DBL_MAX squares to infinity and
  // switches the test off. The scratch is reused from check to check, so its values are reset
  // here.
  c.oldLenSq = std::max(edgeLenSq, s.maxEdgeLength * s.maxEdgeLength);
  c.newLenSq = 0;
  c.oldAspect = s.maxAspectRatio;
  c.newAspect = 0;
  c.flipped = false;
  c.opposesSurface = false;
  c.mergedNormal = surfaceNormals_[K] + surfaceNormals_[R];
  c.normalSum = Vector3d();
  c.neighbours.clear();
  c.normals.clear();
  HEdgeId boundaryNextK, boundaryNextR;

  if (const int st = checkRing(K, V, PK, x, rightApex, leftApex, protectedEdge, false, boundaryNextK, c)) return {none, st};
  if (boundaryNextK.isValid() && shiftLimited && !boundaryShiftOk(PK, x, boundaryNextK)) return {none, 2};
  std::sort(c.neighbours.begin(), c.neighbours.end());
  if (const int st = checkRing(R, twin(V), PR, x, leftApex, rightApex, protectedEdge, true, boundaryNextR, c)) return {none, st};
  if (boundaryNextR.isValid() && shiftLimited && !boundaryShiftOk(PR, x, boundaryNextR)) return {none, 2};
  if (hasLeft && hasRight && boundaryNextK.isValid() && boundaryNextR.isValid()) return {none, 5};

  const bool onEnd = x == PK || x == PR;
  const bool tiny = s.tinyEdgeLength >= 0 && onEnd && edgeLenSq <= s.tinyEdgeLength * s.tinyEdgeLength;
  // New triangles may be as poor as the worst old one or maxAspectRatio, whichever is larger: with
  // 20 and an old 35, a new 30 passes and a new 40 does not.
  if (!tiny && c.newAspect > c.oldAspect && c.oldAspect <= s.criticalTriAspectRatio) return {none, 6};
  if (c.newLenSq > c.oldLenSq) return {none, 7};
  // When both ends and x coincide no remaining face changes shape, so a face of zero area that was
  // there before must not count as a fold.
  if (c.flipped && !(PK == PR && PK == x)) {
    // A face turned 90 degrees or more from the one it replaces is a fold even
    // when it agrees with the mean of the new ring.
    if (collapseWouldFold(mesh_, K, R, x)) return {none, 8};
    c.normalSum.normalize();
    for (const Vector3d& n : c.normals)
      if (dot(n, c.normalSum) < 0) return {none, 8};
  }
  if (s.keepFacingInput && c.opposesSurface && !(PK == PR && PK == x)) return {none, 8};
  if (collapseWouldCross(mesh_, K, R, x, walked)) return {none, 8};
  return {V, 0};
}

bool MeshDecimator::stillValid(const Foresight& f) const {
  // The value f.at is one more than the edit count when the foresight was made. Made after 7 edits
  // it holds 8: stamps up to 7 are older and harmless, 8 or more mean that a vertex it read has
  // changed. 0 marks a slot not yet filled.
  for (const VertId v : f.read)
    if (changedAt_[v] >= f.at) return false;
  return f.at != 0;
}

const MeshDecimator::Outcome* MeshDecimator::foresee(const QueueElement& top) {
  ++poppedSinceBatch_;
  auto lookup = [&]() -> const Outcome* {
    const int32_t i = aheadOf_[size_t(top.edge().id)];
    if (i < 0) return nullptr;
    const Foresight& f = ahead_[size_t(i)];
    // edgeOp holds the edge id above two bits of operation, so edge 5 is 20 plus the operation.
    // The second match serves an element queued again at an end after its optimum was refused.
    const Outcome* o = f.edgeOp == top.edgeOp ? &f.outcome
                       : f.atEnd && (f.edgeOp | uint32_t(Operation::CollapseAtEnd)) == top.edgeOp ? &*f.atEnd
                                                                                                 : nullptr;
    return o && stillValid(f) ? o : nullptr;
  };
  if (const Outcome* o = lookup()) return o;
  if (poppedSinceBatch_ < kPopsBetweenBatches) return nullptr;
  foreseeBatch(top);
  return lookup();
}

MeshDecimator::Outcome MeshDecimator::evaluateAndCheck(EdgeId e, bool optimize, CheckScratch& c,
                                                       std::vector<VertId>* walked) const {
  Outcome o;
  o.now = evaluateEdge(e, optimize, &o.form, &o.position);
  if (o.now && o.now->op() != Operation::Flip) o.check = checkCollapse(hedgeOf(e, 0), o.position, c, walked);
  return o;
}

// The popped element and the next ones in heap order, read best first off
// the heap's binary layout without touching it; those without a valid
// foresight are evaluated and checked in parallel against the mesh as it is.
// Which elements are seen ahead changes the speed only, never the result.
void MeshDecimator::foreseeBatch(const QueueElement& top) {
  poppedSinceBatch_ = 0;
  std::vector<QueueElement> next;
  next.reserve(kForesightBatch);
  next.push_back(top);
  using Slot = std::pair<QueueElement, size_t>;
  auto later = [](const Slot& a, const Slot& b) { return a.first < b.first; };
  std::vector<Slot> frontier;
  if (!queue_.empty()) frontier.push_back({queue_[0], 0});
  // No child in a heap is better than its parent, so the next best element is in the frontier.
  // After index 0 it holds 1 and 2; taking 2 adds 5 and 6.
  while (next.size() < kForesightBatch && !frontier.empty()) {
    std::pop_heap(frontier.begin(), frontier.end(), later);
    const size_t i = frontier.back().second;
    next.push_back(frontier.back().first);
    frontier.pop_back();
    for (const size_t child : {2 * i + 1, 2 * i + 2}) {
      if (child >= queue_.size()) continue;
      frontier.push_back({queue_[child], child});
      std::push_heap(frontier.begin(), frontier.end(), later);
    }
  }

  // Slots keep their lists' capacity from batch to batch.
  if (ahead_.size() < kForesightBatch) ahead_.resize(kForesightBatch);
  keepSlot_.assign(ahead_.size(), 0);
  fresh_.clear();
  for (const QueueElement& el : next) {
    const EdgeId e = el.edge();
    if (!inQueue_.test(e)) continue;
    const int32_t i = aheadOf_[size_t(e.id)];
    if (i >= 0 && ahead_[size_t(i)].edgeOp == el.edgeOp && stillValid(ahead_[size_t(i)]))
      keepSlot_[size_t(i)] = 1;
    else
      fresh_.push_back(el.edgeOp);
  }
  size_t slot = 0;
  for (uint32_t& edgeOp : fresh_) {
    while (keepSlot_[slot]) ++slot;
    Foresight& f = ahead_[slot];
    // The slot's former edge forgets it, unless that edge has meanwhile been given another slot.
    // Below, each entry of fresh_ turns from a packed element into its slot number.
    if (f.at != 0 && aheadOf_[size_t(f.edgeOp >> 2)] == int32_t(slot)) aheadOf_[size_t(f.edgeOp >> 2)] = -1;
    f.edgeOp = edgeOp;
    aheadOf_[size_t(edgeOp >> 2)] = int32_t(slot);
    edgeOp = uint32_t(slot++);
  }
  Parallel::For(size_t(0), fresh_.size(), Parallel::CallSimplyMaker{}, [&](size_t k) {
    thread_local CheckScratch c;
    Foresight& f = ahead_[fresh_[k]];
    const EdgeId e(int(f.edgeOp >> 2));
    const bool optimize = Operation(f.edgeOp & 3) == Operation::CollapseAtOptimum;
    const HEdgeId h = hedgeOf(e, 0);
    f.at = edits_ + 1;
    f.read.clear();
    // The two ends stand for their rings too, because applyCollapse marks the kept vertex's
    // neighbours along with it.
    f.read.push_back(mesh_.HEOrg(h));
    f.read.push_back(mesh_.HEDest(h));
    f.outcome = evaluateAndCheck(e, optimize, c, &f.read);
    f.atEnd.reset();
    if (const int st = f.outcome.check.second; optimize && (st == 2 || st == 6 || st == 7 || st == 8))
      f.atEnd = evaluateAndCheck(e, false, c, &f.read);
  });
}

void MeshDecimator::clearDirty(EdgeId e) {
  if (!dirty_.test(e)) return;
  dirty_.reset(e);
  --dirtyCount_;
}

void MeshDecimator::onEdgeDeleted(EdgeId a, EdgeId b) {
  const DecimateSettings& s = *settings_;
  inQueue_.reset(a);
  clearDirty(a);
  // If a was in a set its successor b joins, so a crease survives the merge of two edges into one.
  for (EdgeBitSet* set : {s.notFlippable, s.decimateTargets}) {
    if (!set || !set->test(a)) continue;
    set->reset(a);
    if (b.isValid()) set->setGrowing(b, true);
  }
  if (s.onEdgeDel) s.onEdgeDel(a, b);
}

void MeshDecimator::applyCollapse(HEdgeId v, const Vector3d& x, const QuadraticForm3d& form) {
  const DecimateSettings& s = *settings_;
  const VertId K = mesh_.HEOrg(v), R = mesh_.HEDest(v);
  const FaceId left = mesh_.HELeft(v), right = mesh_.HERight(v);
  const EdgeId collapsed = edgeOf(v);
  CollapseEdgeInfo info;
  if (mesh_.CollapseEdge(K, R, info) != MeshResult::Ok) return;
  if (foresight_) {
    ++edits_;
    markChanged(K);
    markChanged(R);
    forEachOutgoing(mesh_, K, [&](HEdgeId g) { markChanged(mesh_.HEDest(g)); });
  }
  result_.removedVertCount += 1;
  for (const FaceId f : {left, right}) {
    if (!f.isValid()) continue;
    result_.removedFaceCount += 1;
    if (s.region && s.region->test(f)) s.region->reset(f);
  }
  mesh_.SetVertex(K, x);
  surfaceNormals_[K] += surfaceNormals_[R];
  onEdgeDeleted(collapsed, EdgeId());
  if (info.eac.isValid()) onEdgeDeleted(info.eac, info.ebc);
  if (info.ead.isValid()) onEdgeDeleted(info.ead, info.ebd);
  (*forms_)[K] = form;

  const bool optimize = s.optimizeVertexPos;
  forEachOutgoing(mesh_, K, [&](HEdgeId g) {
    const EdgeId ge = edgeOf(g);
    if (isCandidate(ge)) {
      // An edge still queued is only marked, as its cost is looked at again on the pop. One that
      // had dropped out is evaluated now, because the new position and form may make it
      // admissible.
      if (!inQueue_.test(ge))
        requeueEdge(ge, optimize);
      else if (!dirty_.test(ge)) {
        dirty_.set(ge);
        ++dirtyCount_;
      }
    }
    if (!mesh_.HELeft(g).isValid()) return;
    // The edge opposite K keeps its ends and forms, but the face beside it changed, so a collapse
    // refused before may now pass.
    const EdgeId across = edgeOf(mesh_.HENext(g));
    if (isCandidate(across) && !inQueue_.test(across)) requeueEdge(across, optimize);
  });
}

void MeshDecimator::applyFlip(EdgeId e) {
  if (flipWouldCross(mesh_, e)) return;
  FlipEdgeInfo info;
  mesh_.FlipEdge(e, info);
  const bool optimize = settings_->optimizeVertexPos;
  // The flipped edge and the four sides of its quadrangle get a new chance if they are not queued.
  auto requeue = [&](EdgeId g) {
    if (g.isValid() && isCandidate(g) && !inQueue_.test(g)) requeueEdge(g, optimize);
  };
  requeue(e);
  for (const HEdgeId g : {mesh_.HEPrev(hedgeOf(e, 0)), mesh_.HENext(hedgeOf(e, 0)), mesh_.HEPrev(hedgeOf(e, 1)),
                          mesh_.HENext(hedgeOf(e, 1))})
    if (g.isValid()) requeue(edgeOf(g));
}

void MeshDecimator::requeueEdge(EdgeId e, bool optimize) {
  // The caller must make sure that e has no live element, or it would be in the queue twice. The
  // cost is fresh, so a dirty mark is dropped below.
  const std::optional<QueueElement> el = evaluateEdge(e, optimize);
  if (!el) return;
  queue_.push_back(*el);
  std::push_heap(queue_.begin(), queue_.end());
  inQueue_.set(e);
  clearDirty(e);
}

// Compaction renumbers the mesh; the caller's sets and forms follow it.
void MeshDecimator::packMesh() {
  const DecimateSettings& s = *settings_;
  MeshCompact compact(std::shared_ptr<Tessel>(&mesh_, [](Tessel*) {}));
  compact.EdgeMapping(true);
  compact.CompactFreeFaces(true);
  compact.Update({});
  if (s.region) compact.RemapBits(*s.region, mesh_.RawFaceCount());
  if (s.notFlippable) compact.RemapBits(*s.notFlippable, mesh_.RawEdgeCount());
  if (s.decimateTargets) compact.RemapBits(*s.decimateTargets, mesh_.RawEdgeCount());
  if (s.vertexForms) {
    WoldVector<QuadraticForm3d, VertId> remapped(mesh_.RawVertexCount());
    // Vertices without a new id lose their form, and the array shrinks to the packed mesh's vertex
    // count.
    for (size_t i = 0; i < s.vertexForms->size(); ++i)
      if (const VertId to = compact.MapAtoB(VertId(int(i))); to.isValid() && size_t(to.id) < remapped.size())
        remapped[to] = (*s.vertexForms)[VertId(int(i))];
    *s.vertexForms = std::move(remapped);
  }
}

}  // namespace wold::alg
