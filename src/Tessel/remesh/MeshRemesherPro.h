#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Iterator.h"
#include "Tessel/remesh/MeshRemesher.h"

namespace wold {

// MeshRemesher driven by a queue of edges: the first sweep visits every edge,
// each later one only the edges around what the previous work changed (an
// empty queue walks all edges again). The schedules poll progress between
// sweeps under the refiner convention (-1, TRUE stops; see
// refinerPollFromProgress); a run cut short answers 2 "Cancelled".
class TESSEL_API MeshRemesherPro : public MeshRemesher {
 public:
  enum RmeshType : int { Fastest = 0, SharpEdgeReprojection = 1 };  // other values: Update does nothing

  explicit MeshRemesherPro(std::shared_ptr<Tessel> mesh);
  MeshRemesherPro(const MeshRemesherPro&) = default;
  ~MeshRemesherPro() override;

  void SetRemeshType(RmeshType type) { remeshType = type; }
  void SetFastSplit(bool on) { fastSplit = on; }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;
  virtual void RemeshIteration(ProgressFn progress);
  virtual void TrackedProjectionPass(bool parallel);
  virtual Vector3d ComputeProjectedVertexPos(VertId v, bool& modified);
  virtual void TrackedFaceProjectionPass();

  // Both false when a poll asked to stop.
  bool FastestRemesh(int n, bool fastSplit, ProgressFn progress);
  bool SharpEdgeReprojectionRemesh(int n, int faceProjections, bool fastSplit, ProgressFn progress);
  void ResetQueue() { edgeQueue.clear(); }
  std::vector<EdgeId> GetIteration();
  int FastSplitIteration(ProgressFn progress);
  void PushState();
  void PopState();
  Iterator<EdgeId> EdgesIterator();
  void TrackedSmoothPass(bool parallel);

 private:
  struct SavedState {
    bool flipEnabled, collapseEnabled, splitEnabled, smoothing;
    double collapseLength, targetEdgeLength, splitLength, smoothFactor;
    int32_t smoothKind, projectionTiming;
  };
  void queue_edge(EdgeId e) { edgeQueue.insert(e.id); }
  void queue_one_ring(VertId v);
  void queue_edge_safe(EdgeId e) { queue_edge(e); }
  void queue_one_ring_safe(VertId v) { queue_one_ring(v); }
  // Queues the edges of v that would be too short or too long with v at p.
  void queueEdgesOutOfRange(VertId v, const Vector3d& p);
  bool preSplit(int n, const ProgressFn& progress);

  // Edges to visit next, each once, in the order they were queued: the
  // queue's order is the next sweep's, and it must be the same in every run.
  class EdgeQueue {
   public:
    void insert(int e) {
      if (e < 0) return;
      if (size_t(e) >= queued_.size()) queued_.resize(size_t(e) + 1, 0);
      if (!queued_[size_t(e)]) {
        queued_[size_t(e)] = 1;
        order_.push_back(e);
      }
    }
    bool empty() const { return order_.empty(); }
    size_t size() const { return order_.size(); }
    void clear() {
      for (int e : order_) queued_[size_t(e)] = 0;
      order_.clear();
    }
    const std::vector<int>& order() const { return order_; }

   private:
    std::vector<int> order_;
    std::vector<char> queued_;
  };
  std::vector<SavedState> stateStack;
  EdgeQueue edgeQueue;
  RmeshType remeshType = Fastest;
  bool fastSplit = true;
};

}  // namespace wold
