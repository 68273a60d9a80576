#pragma once

#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/math/Vector3.h"
#include "Tessel/paths/IndexPriorityQueue.h"
#include "Tessel/remesh/MeshRefinerBase.h"
#include "Tessel/remesh/RefinerStageTimer.h"

namespace wold {

// The plane-distance quadric x^T A x + 2 b.x + c; quadrics add entry by entry.
struct TESSEL_API QuadricError {
  double axx = 0, axy = 0, axz = 0, ayy = 0, ayz = 0, azz = 0;
  double bx = 0, by = 0, bz = 0;
  double c = 0;

  // (n . (x - p))^2
  static QuadricError fromPlane(const Vector3d& n, const Vector3d& p);
  double evaluate(const Vector3d& x) const;
  QuadricError& operator+=(const QuadricError& o);
  friend QuadricError operator+(QuadricError a, const QuadricError& b) { return a += b; }
  friend QuadricError operator*(double s, QuadricError q);
};

// Reduces a mesh by edge collapses in order of quadric error until a face
// count, vertex count or edge length is reached, under the refinement
// constraints; boundary vertices stay where they are. Progress follows the
// ordinary convention (false stops, the run answers 2 "Cancelled").
class TESSEL_API MeshSimplification : public MeshRefinerBase {
 public:
  enum ProcessResult : int32_t {
    Collapsed = 0,
    EdgeConstrained = 2,
    TooLong = 3,
    Vetoed = 4,
    WouldFlip = 5,
    MeshRefused = 6,
    NoFaces = 7,
  };

  explicit MeshSimplification(std::shared_ptr<Tessel> mesh);
  MeshSimplification(const MeshSimplification&) = default;
  MeshSimplification(MeshSimplification&&) = default;
  MeshSimplification& operator=(const MeshSimplification&) = default;
  MeshSimplification& operator=(MeshSimplification&&) = default;
  ~MeshSimplification() override;

  // Face targets below 2 become 1, vertex targets below 4 become 3; the
  // ratio and removal forms count the mesh now. Each clears the length limit.
  void SetReduceToTriangleCount(int n);
  void SetReduceToTriangleRatio(double r);
  void SetReduceToVertexCount(int n);
  void SetReduceToVertexRatio(double r);
  void SetReduceFaceCount(int n);
  void SetReduceVertCount(int n);
  // Collapse every edge up to L long (L at least 0.01).
  void SetReduceToEdgeLength(double length);
  void SetProjectionTarget(std::function<Vector3d(const Vector3d&)> target) { projectionTarget_ = std::move(target); }

  int GetCollapsed() const { return collapsed_; }
  int GetIteration() const { return iteration_; }
  bool EnableInlineProjection() const { return projectionStage_ == 2; }
  bool CanProject() const { return projectionTarget_ && projectionStage_ == 1; }
  bool IsBoundaryV(VertId v) const { return size_t(v.id) < boundaryVerts_.size() && boundaryVerts_.test(v); }
  Vector3d project(const Vector3d& p) const;

 protected:
  struct EdgeRecord {
    int32_t id = -1;
    QuadricError quadric;
    Vector3d position;
  };
  using StageTimer = RefinerStageTimer;

  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;
  virtual void InitializeVertexQuadrics();
  virtual void InitializeQueue();
  virtual void UpdateNeighbours(VertId v);
  virtual void Reproject(ProgressFn progress);
  virtual void Precompute(bool clearOnly);
  virtual ProcessResult CollapseEdge(EdgeId e, Vector3d& position, VertId& newVertex);
  virtual void FullProjectionPass(ProgressFn progress);
  virtual void RuntimeDebugCheck(EdgeId) {}
  virtual void DoDebugChecks();
  virtual void DebugCheckVertexConstraints();
  virtual void begin_pass();
  virtual void end_pass();
  virtual void begin_ops() { beginStage(opsTimer_); }
  virtual void end_ops() { endStage(opsTimer_); }
  virtual void begin_setup() { beginStage(setupTimer_); }
  virtual void end_setup() { endStage(setupTimer_); }
  virtual void begin_project() { beginStage(projectTimer_); }
  virtual void end_project() { endStage(projectTimer_); }
  virtual void begin_collapse() { beginStage(collapseTimer_); }
  virtual void end_collapse() { endStage(collapseTimer_); }

  Vector3d OptimalPoint(EdgeId e, const QuadricError& q, VertId a, VertId b) const;
  Vector3d get_projected_collapse_position(VertId v, const Vector3d& x) const;
  // The record of e scored from its ends' quadrics.
  EdgeRecord scoreEdge(EdgeId e, double& cost) const;
  void beginStage(StageTimer& t);
  void endStage(StageTimer& t);

  bool optimalPosition_ = true;
  bool keepBoundary_ = true;
  bool debugChecks_ = false;
  bool statistics_ = false;
  int32_t projectionStage_ = 1;  // 1: after collapsing; 2: every collapse position
  std::function<Vector3d(const Vector3d&)> projectionTarget_;
  double edgeLengthLimit_ = DBL_MAX;
  double edgeLengthLimitSq_ = DBL_MAX;
  int32_t targetCount_ = INT_MAX;
  int32_t targetKind_ = 0;  // 0 faces, 1 vertices, 2 edge length (counted in faces)
  std::vector<QuadricError> vertexQuadrics_;
  std::vector<EdgeRecord> edgeRecords_;
  std::shared_ptr<IndexPriorityQueue<double, EdgeId>> queue_;
  bool hasBoundary_ = false;
  VertBitSet boundaryVerts_;
  // Per vertex, the summed area normals of the input faces it stands for; a
  // collapse may not make a face that points away from them.
  std::vector<Vector3d> surfaceNormals_;
  bool opposesSurface(VertId a, VertId b, const Vector3d& p) const;
  int32_t collapsed_ = 0;
  int32_t iteration_ = 0;
  StageTimer opsTimer_, setupTimer_, projectTimer_, collapseTimer_;
};

}  // namespace wold
