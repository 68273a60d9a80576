#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/MeshEditInfo.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/remesh/MeshRefinerBase.h"
#include "Tessel/remesh/RefinerStageTimer.h"

namespace wold {

// The refiners poll their progress callable with -1 and stop when it answers
// TRUE, the opposite of every other progress callable of the library. This
// turns an ordinary "go on while true" callable (the flat interface's, say)
// into a refiner poll: the refiner stops exactly when `progress` asks to.
TESSEL_API ProgressFn refinerPollFromProgress(ProgressFn progress);

// Isotropic remeshing in passes over all edges: each pass first splits the
// edges above splitLength, longest first; then each edge, visited in a
// scrambled fixed order, is collapsed below collapseLength, flipped when that
// evens the valences, or split above splitLength; then the vertices are
// smoothed and projected onto the target. Constraints limit every step. No
// step turns a face over, makes a sliver worse than the faces it replaces,
// or (for the vertex passes) passes a face through another.
//
// Progress: each pass polls its sub-range with -1; a TRUE answer ends that
// pass (see refinerPollFromProgress), the next pass still starts, and the
// run then answers 2 "Cancelled". A mesh found inconsistent answers 1.
class TESSEL_API MeshRemesher : public MeshRefinerBase {
 public:
  enum ProcessResult : int32_t {
    Collapsed = 0,
    Flipped = 1,
    Split = 2,
    Unchanged = 3,
    Locked = 4,
    EditRefused = 5,
    NoFaces = 6,
  };
  using SmoothFunction = std::function<Vector3d(const Tessel&, VertId, double)>;
  using ProjectionFunction = std::function<Vector3d(const Vector3d&)>;
  using OrientedProjectionFunction = std::function<Vector3d(const Vector3d&, Vector3d&)>;
  using CollapseCallback = std::function<void(Tessel&, EdgeId, VertId kept, VertId removed, const CollapseEdgeInfo&)>;
  using SplitCallback = std::function<void(Tessel&, EdgeId, VertId a, VertId b, const SplitEdgeInfo&)>;
  using FlipCallback = std::function<void(Tessel&, EdgeId, VertId a, VertId b, const FlipEdgeInfo&)>;

  explicit MeshRemesher(std::shared_ptr<Tessel> mesh);
  MeshRemesher(const MeshRemesher&) = default;
  MeshRemesher(MeshRemesher&&) = default;
  ~MeshRemesher() override;

  void SetSmoothing(bool on) { smoothing = on; }
  void SetPreventNormalFlips(bool on) { preventNormalFlips = on; }
  void SetOptimizeFanTriangles(bool on) { optimizeFanTriangles = on; }
  // Accepted; the passes run on the calling thread either way.
  void SetParallelProjection(bool on) { parallelProjection = on; }
  void SetParallelSmooth(bool on) { parallelSmooth = on; }
  void SetSmoothFactor(double factor) { smoothFactor = factor; }
  void SetIteration(int count) { iterations = count; }
  // Below 1e-4 counts as 1e-4; collapse below 0.66 L, split above 1.33 L.
  void SetTargetEdgeLength(double length);
  void EnableEdgeProcess(bool collapse, bool split, bool flip);
  void SetProjectionFunc(ProjectionFunction f) { projectionFunc = std::move(f); }
  void SetOrientedProjectionFunc(OrientedProjectionFunction f) { orientedProjectionFunc = std::move(f); }
  bool EnableInlineProjection() const { return projectionTiming == 2; }

  double TargetEdgeLength() const { return targetEdgeLength; }
  double CollapseLength() const { return collapseLength; }
  double SplitLength() const { return splitLength; }

  // Settings without setters, assigned directly by callers.
  bool debugChecks = false;
  bool passStatistics = false;     // per-pass counters and timings on the standard output
  int32_t smoothKind = 0;          // 0 uniform, 1 cotangent, 2 mean value, 3 uniform with boundary
  int32_t projectionTiming = 1;    // 0 none, 1 a pass after each sweep, 2 inline
  SmoothFunction smoothFunc;       // replaces smoothKind when set
  std::function<int(VertId)> vertexPolicy;  // bit 1: not smoothed; bit 2: not projected
  CollapseCallback collapseCallback;
  SplitCallback splitCallback;
  FlipCallback flipCallback;
  int32_t edgeStride = 31337;

  int32_t splitCount = 0, collapseCount = 0, flipCount = 0;  // attempts, failed edits included

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;
  virtual void BasicRemeshPass(ProgressFn progress);
  virtual void Precompute();
  virtual EdgeId start_edges();
  virtual EdgeId next_edge(EdgeId e, bool& done);
  virtual ProcessResult ProcessEdge(EdgeId e);
  virtual void update_after_split(EdgeId e, VertId a, VertId b, const SplitEdgeInfo& info);
  virtual void project_vertex(VertId v, const ProjectionFunction& f);
  virtual Vector3d get_projected_collapse_position(VertId v, const Vector3d& p);
  virtual void FullSmoothPass(bool parallel);
  virtual void ApplyVertexBuffer(bool parallel, const WoldVector<Vector3d, VertId>& positions,
                                 const VertBitSet& modified);
  virtual Vector3d ComputeSmoothedVertexPos(VertId v, const SmoothFunction& smooth, bool& modified);
  virtual void FullProjectionPass();
  virtual void DoDebugChecks();
  virtual void begin_pass();
  virtual void end_pass();
  virtual void begin_ops();
  virtual void end_ops();
  virtual void begin_smooth();
  virtual void end_smooth();
  virtual void begin_project();
  virtual void end_project();
  virtual void begin_collapse();
  virtual void end_collapse();
  virtual void begin_flip();
  virtual void end_flip();
  virtual void begin_split();
  virtual void end_split();

  // p, or the point that far toward p that a projection may move v in one step.
  Vector3d limitProjectionStep(VertId v, const Vector3d& p) const;
  // Number of constrained vertices found off their targets.
  int DebugCheckVertexConstraints();
  // Flips interior edges between two boundary vertices of a quadrangle with
  // three boundary corners; answers the flips made.
  int OptimizeFinTrianges();

  // A poll of the refiner convention: true (and remembered) when progress
  // asks to stop.
  bool pollStop(const ProgressFn& progress);
  SmoothFunction chosenSmoothFunction() const;
  // Splits every edge above splitLength, longest first, with the edges each
  // split makes; false when a poll asked to stop.
  bool splitLongEdges(const ProgressFn& progress);
  // The smoothing pass: every position from those before the pass, written
  // at the end; `moved` (may be empty) hears each vertex that gets a new one.
  void smoothPass(bool parallel, const std::function<void(VertId, const Vector3d&)>& moved);

  using StageTimer = RefinerStageTimer;
  void beginStage(StageTimer& t);
  void endStage(StageTimer& t);

  bool flipEnabled = true, collapseEnabled = true, splitEnabled = true;
  bool smoothing = true;
  bool preventNormalFlips = false;
  bool optimizeFanTriangles = false;
  double smoothFactor = 0.1;
  int32_t iterations = 20;
  int32_t opsCount = 0;
  bool parallelProjection = false, parallelSmooth = false;
  double collapseLength = 0.001, targetEdgeLength = 0.05, splitLength = 0.1;
  OrientedProjectionFunction orientedProjectionFunc;
  ProjectionFunction projectionFunc;
  bool meshClosed = false;
  size_t walkSlots = 0;  // edge slots when the walk started
  StageTimer opsTimer, smoothTimer, projectTimer, flipTimer, splitTimer, collapseTimer;
  bool stopped = false;          // a poll asked to stop during this run
  bool warnedNonFinite = false;  // one warning a run for non-finite smoothed positions
};

}  // namespace wold
