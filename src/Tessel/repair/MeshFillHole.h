#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Tessel/TesselApi.h"
#include "Tessel/core/BitSet.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Id.h"

namespace wold {

class TESSEL_API FillHoleOperatorStatus : public MeshOperatorStatus {
 public:
  enum : int { InvalidBoundary = 1000, InvalidFillMode = 1001, GenerateFaceFailed = 1002, HoleHasComplexBowtie = 1003 };
  using MeshOperatorStatus::MeshOperatorStatus;
  ~FillHoleOperatorStatus() override;
  // "InvalidBoundary", "InvalidFillMode", "GenerateFaceFailed",
  // "HoleHasComplexBowtie" for 1000 to 1003, else the base texts.
  std::string ToString() const override;
};

// Fills the hole of one boundary edge, or stitches the holes of two, in place,
// and keeps the faces and vertices the run created. Answers 1000 when the
// (first) edge is not a mesh boundary edge (a second one that is not is
// ignored) and 1003 when nothing was created. An unknown mode or metric is
// logged and the run goes on as mode 4, respectively with the fallback
// metric. One hole goes through alg::fillHoleSmart, two through
// alg::stitchTwoHoleSmart (remesh/AlgFillHoleSmart.h); modes 1 and 3 then
// remesh the patch. The progress callable is never called. Defined in the
// remesh folder, which holds the refinement it needs.
class TESSEL_API MeshFillHole : public MeshOperator {
 public:
  enum FillMode : int32_t {
    CentralVertexFan = 0,       // one hole: the fan; two: the strip
    CentralVertexFanRemesh = 1, // as 0, then the patch is remeshed
    PlannedTriangulation = 2,   // one hole: the planned triangulation; two: the strip
    PlannedRemesh = 3,          // one hole: as 2, then remeshed; two: refined strip
    PlannedRefined = 4,         // planned or stitched, subdivided, smoothed when asked
  };
  enum HoleMetric : int32_t {
    UniversalMetric = 0,
    CircumscribedMetric = 1,
    MinAreaMetric = 2,
    FallbackMetric = 3,  // the fill's circumscribed, the stitch's complex stitch metric
    MinTriAngleMetric = 4,
  };

  explicit MeshFillHole(std::shared_ptr<Tessel> mesh);
  MeshFillHole(const MeshFillHole&) = default;
  MeshFillHole(MeshFillHole&&) = default;
  MeshFillHole& operator=(const MeshFillHole&) = default;
  MeshFillHole& operator=(MeshFillHole&&) = default;
  ~MeshFillHole() override;

  void SetBoundaryEdge(EdgeId e) {
    boundaryEdge_ = e;
    secondBoundaryEdge_ = EdgeId();
  }
  void SetBoundaryEdge(HEdgeId h) { SetBoundaryEdge(EdgeId(h.id >> 1)); }
  void SetBoundaryEdges(EdgeId e1, EdgeId e2) {
    boundaryEdge_ = e1;
    secondBoundaryEdge_ = e2;
  }
  void SetBoundaryEdges(HEdgeId h1, HEdgeId h2) { SetBoundaryEdges(EdgeId(h1.id >> 1), EdgeId(h2.id >> 1)); }
  void SetFillMode(FillMode mode) { fillMode_ = mode; }
  void SetMetric(HoleMetric metric) { holeMetric_ = metric; }
  void SetTargetEdgeLength(double length) { targetEdgeLength_ = length; }
  void SetSmooth(bool on) { smooth_ = on; }
  void SetSmoothNearby(bool on) { smoothNearby_ = on; }
  void SetRemeshIter(int iterations) { remeshIter_ = iterations; }
  // Not owned: the map must outlive the run and stay unchanged during it.
  void SetNextMap(const HEdgeNextMap* next) { nextMap_ = next; }

  const FaceBitSet& GetNewFaces() const { return newFaces_; }
  const VertBitSet& GetNewVerts() const { return newVerts_; }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  FillMode fillMode_ = PlannedTriangulation;
  HoleMetric holeMetric_ = MinAreaMetric;
  const HEdgeNextMap* nextMap_ = nullptr;
  double targetEdgeLength_ = 0;
  bool smooth_ = false;
  bool smoothNearby_ = false;
  int remeshIter_ = 1;
  FaceBitSet newFaces_;
  VertBitSet newVerts_;
  EdgeId boundaryEdge_;
  EdgeId secondBoundaryEdge_;
};

}  // namespace wold
