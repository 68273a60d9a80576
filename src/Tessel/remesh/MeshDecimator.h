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
// many are dirty. Built by decimate() and used once.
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
  bool initialize();
  std::vector<QueueElement> makeQueueElements();
  void updateQueue();

  bool isCandidate(EdgeId e) const;
  std::optional<QueueElement> evaluateEdge(EdgeId e, bool optimize, QuadraticForm3d* form = nullptr,
                                           Vector3d* position = nullptr) const;
  // Status 0 with the half-edge whose origin stays, or the refusal code.
  std::pair<HEdgeId, int> checkCollapse(HEdgeId h, const Vector3d& x);
  // Checks the ring of one end (steps shared by both ends); 0 or a status.
  int checkRing(VertId v, HEdgeId skip, const Vector3d& pv, const Vector3d& x, VertId vanishingApex,
                VertId keptApex, bool protectedEdge, bool sortedNeighbours, HEdgeId& boundaryNext);
  bool boundaryShiftOk(const Vector3d& pv, const Vector3d& x, HEdgeId boundaryNext) const;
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
  std::vector<VertId> neighbours_;
  std::vector<Vector3d> normals_;
  // Per-end accumulators of checkCollapse.
  double oldLenSq_ = 0, newLenSq_ = 0, oldAspect_ = 0, newAspect_ = 0;
  bool flipped_ = false;
  // Per vertex, the summed area normals of the input faces it has absorbed:
  // a new face may not point away from the surface its corners stand for.
  WoldVector<Vector3d, VertId> surfaceNormals_;
  Vector3d mergedNormal_;
  bool opposesSurface_ = false;
  Vector3d normalSum_;
};

}  // namespace wold::alg
