#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/HashMap.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Id.h"

namespace wold {

class MeshFaceSelection;

struct AutoFixerOption {
  bool fixSelfIntersection = true;
  bool fixDegeneratedFace = true;
  bool fixNonManifoldVertex = true;
  bool removeSmallIsolateParts = true;
  bool removeSmallArtifact = true;
  bool fillHole = true;
};

struct HoleInfo {
  int32_t startHalfEdge = -1;
  double perimeter = 0;
  int32_t edgeCount = 0;
  int32_t vertexCount = 0;
};

// Repairs its mesh in place by the switched steps, in this order: keep the
// largest face-connected part, (small artefacts: only a debug line), remove
// the fans of non-manifold vertices, cut out and refill the regions around
// self-intersecting faces, collapse degenerate faces by decimation, fill
// holes up to a perimeter. The status is always 0. A self-intersecting
// region that reaches the mesh boundary is refilled along its own outline,
// so the rest of the open rim stays open. Defined in the
// remesh folder, which holds the decimation and the refined fill it uses.
class TESSEL_API MeshAutoFixer : public MeshOperator {
 public:
  explicit MeshAutoFixer(std::shared_ptr<Tessel> mesh);
  MeshAutoFixer(const MeshAutoFixer&) = default;
  MeshAutoFixer& operator=(const MeshAutoFixer&) = default;
  ~MeshAutoFixer() override;

  void SetOption(const AutoFixerOption& option) { option_ = option; }
  void SetMaxHoleLength(double v) { maxHoleLength_ = v; }
  void SetMaxAspectRatio(double v) { maxAspectRatio_ = v; }
  void SetMinEdgeLength(double v) { minEdgeLength_ = v; }
  void SetMinFaceArea(double v) { minFaceArea_ = v; }
  void SetMinDihedralAngle(double v) { minDihedralAngle_ = v; }
  void SetHoleFillStrategySelfIntersection(int v) { holeFillStrategySelfIntersection_ = v; }
  void SetHoleFillStrategyArtifact(int v) { holeFillStrategyArtifact_ = v; }
  void SetHoleFillStrategy(int v) { holeFillStrategy_ = v; }

  std::vector<FaceId> FindSelfIntersectionFaces() const;
  // Aspect ratio above the maximum, area or shortest edge below the minimum.
  std::vector<FaceId> FindDegeneratedFaces() const;
  std::vector<HoleInfo> FindHoles() const;
  // Vertices whose one-ring walk from their first half-edge breaks off or
  // does not take exactly as many steps as they have edges.
  std::vector<VertId> FindNonManifoldVertices() const;
  int FindMeshParts() const;

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

  void RemoveSmallIsolateParts();
  void RemoveSmallArtifact(double);
  int FixNonManifoldVertices();
  int FixSelfIntersectionTriangles();
  int FixDegeneratedFace();
  int FillHole(double maxLength);

 private:
  // Runs a MeshFillHole on e with the fill strategy's settings.
  std::unique_ptr<MeshOperatorStatus> fillWithStrategy(EdgeId e, const HEdgeNextMap* next = nullptr) const;
  // False, changing nothing, when the group's outline through e meets no
  // face outside it.
  bool fillAlongMeshBoundary(const MeshFaceSelection& group, EdgeId e);

  AutoFixerOption option_;
  double maxHoleLength_ = 20.0;
  double maxAspectRatio_ = 10000.0;
  double minEdgeLength_ = 0.001;
  double minFaceArea_ = 0.001;
  double minDihedralAngle_ = 30.0;
  int32_t holeFillStrategySelfIntersection_ = 0;
  int32_t holeFillStrategyArtifact_ = 0;
  int32_t holeFillStrategy_ = 1;
};

}  // namespace wold
