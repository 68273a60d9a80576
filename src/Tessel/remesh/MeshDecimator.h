#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/remesh/DeloneFlips.h"
#include "Tessel/remesh/MeshDecimate.h"

namespace wold::alg {

// One decimation run: a lazy heap of collapse and flip elements, at most one
// live element an edge, re-evaluated when popped and in parallel batches when
// many are dirty. Shortest edges first, the next elements are also checked
// ahead in parallel batches; the main loop still decides in heap order on the
// calling thread, so the result is the serial one. Built by decimate() and
// used once.
class TESSEL_API MeshDecimator {
 public:
  MeshDecimator(Tessel& mesh, const DecimateSettings& settings);
  DecimateResult run();

  enum class Operation : uint32_t { CollapseAtOptimum = 0, CollapseAtEnd = 1, Flip = 2 };

  struct QueueElement {
    double cost = 0;
    uint32_t edgeOp = 0;  // edge id << 2 | operation

    QueueElement() = default;
    QueueElement(double c, EdgeId e, Operation op) : cost(c), edgeOp(uint32_t(e.id) << 2 | uint32_t(op)) {}
    EdgeId edge() const { return EdgeId(int(edgeOp >> 2)); }
    Operation op() const { return Operation(edgeOp & 3); }
    // The heap is a max-heap: the smallest cost comes first, then the larger
    // edge id. Any NaN cost compares false.
    friend bool operator<(const QueueElement& a, const QueueElement& b) {
      if (a.cost != b.cost) return a.cost > b.cost;
      return (a.edgeOp >> 2) < (b.edgeOp >> 2);
    }
  };

 private:
  // Scratch and accumulators of one collapse check; one per thread.
  struct CheckScratch {
    std::vector<VertId> neighbours;
    std::vector<Vector3d> normals;
    double oldLenSq = 0, newLenSq = 0, oldAspect = 0, newAspect = 0;
    bool flipped = false, opposesSurface = false;
    Vector3d mergedNormal, normalSum;
  };
  // An element evaluated and checked ahead of its turn on a worker thread,
  // with the vertices whose rings the work read: it stands for the serial
  // work while none of them has changed since, so the run is the same.
  struct Outcome {
    std::optional<QueueElement> now;
    QuadraticForm3d form;
    Vector3d position;
    std::pair<HEdgeId, int> check{HEdgeId(), -1};  // status -1: not checked
  };
  struct Foresight {
    uint64_t at = 0;  // edits applied when it was made, plus 1 (0: empty)
    uint32_t edgeOp = 0;
    Outcome outcome;
    // For a collapse at the optimum that the check refuses in a way that
    // queues the edge again at an end, that element's outcome.
    std::optional<Outcome> atEnd;
    std::vector<VertId> read;
  };

  bool initialize();
  std::vector<QueueElement> makeQueueElements();
  void updateQueue();

  bool isCandidate(EdgeId e) const;
  std::optional<QueueElement> evaluateEdge(EdgeId e, bool optimize, QuadraticForm3d* form = nullptr,
                                           Vector3d* position = nullptr) const;
  // h or its twin: the one whose origin stays when the kept vertex goes to x.
  HEdgeId keptHalfEdge(HEdgeId h, const Vector3d& x) const;
  // Status 0 with the half-edge whose origin stays, or the refusal code; the
  // caller asks preCollapse. With `walked`, the vertices whose rings it read.
  std::pair<HEdgeId, int> checkCollapse(HEdgeId h, const Vector3d& x, CheckScratch& c,
                                        std::vector<VertId>* walked) const;
  // Checks the ring of one end (steps shared by both ends); 0 or a status.
  int checkRing(VertId v, HEdgeId skip, const Vector3d& pv, const Vector3d& x, VertId vanishingApex,
                VertId keptApex, bool protectedEdge, bool sortedNeighbours, HEdgeId& boundaryNext,
                CheckScratch& c) const;
  bool boundaryShiftOk(const Vector3d& pv, const Vector3d& x, HEdgeId boundaryNext) const;
  Outcome evaluateAndCheck(EdgeId e, bool optimize, CheckScratch& c, std::vector<VertId>* walked) const;
  // The still valid foresight for the element, after a new batch when the
  // last is used up; null when there is none.
  const Outcome* foresee(const QueueElement& top);
  void foreseeBatch(const QueueElement& top);
  bool stillValid(const Foresight& f) const;
  void markChanged(VertId v) { changedAt_[v] = edits_; }
  void applyCollapse(HEdgeId v, const Vector3d& x, const QuadraticForm3d& form);
  void applyFlip(EdgeId e);
  void requeueEdge(EdgeId e, bool optimize);
  void onEdgeDeleted(EdgeId a, EdgeId b);
  void clearDirty(EdgeId e);
  void packMesh();

  Tessel& mesh_;
  const DecimateSettings* settings_;
  DeloneSettings flipSettings_;
  double maxErrorSq_;
  WoldVector<QuadraticForm3d, VertId> ownForms_;
  WoldVector<QuadraticForm3d, VertId>* forms_;
  EdgeBitSet candidates_;
  // With no region and no targets, every valid edge with a face is a
  // candidate, whatever candidates_ holds.
  bool allCandidates_ = false;
  VertBitSet ownBoundaryVerts_;
  const VertBitSet* boundaryVerts_;
  std::vector<QueueElement> queue_;
  EdgeBitSet inQueue_;
  EdgeBitSet dirty_;
  int32_t dirtyCount_ = 0;
  DecimateResult result_;
  CheckScratch scratch_;
  // Per vertex, the summed area normals of the input faces it has absorbed:
  // a new face may not point away from the surface its corners stand for.
  WoldVector<Vector3d, VertId> surfaceNormals_;
  // Foresight: off on one thread and where callbacks or flips could make
  // the work ahead differ from the work in turn.
  bool foresight_ = false;
  uint64_t edits_ = 0;
  WoldVector<uint64_t, VertId> changedAt_;
  std::vector<Foresight> ahead_;
  std::vector<int32_t> aheadOf_;  // by edge: place in ahead_, or -1
  std::vector<char> keepSlot_;
  std::vector<uint32_t> fresh_;  // edge-operation words, then their slots
  size_t poppedSinceBatch_ = 0;
};

}  // namespace wold::alg
