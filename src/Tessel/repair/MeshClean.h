#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/math/Id.h"

namespace wold {

class MeshFaceSelection;

// Cleans its mesh in place by a staged pipeline. Mode 0 runs the fixed
// sequence with fixed progress fractions and compacts the mesh; mode 1 only
// detects with the switched steps and mode 2 repairs with them, both writing
// short report texts; any other mode answers NotImplemented (3) untouched.
// Stage lines go through the operator's timer, only with timing on. The
// settings are public members written after construction.
class TESSEL_API MeshClean : public MeshOperator {
 public:
  explicit MeshClean(std::shared_ptr<Tessel> mesh);
  MeshClean(const MeshClean&) = default;
  MeshClean(MeshClean&&) = default;
  MeshClean& operator=(const MeshClean&) = default;
  MeshClean& operator=(MeshClean&&) = default;
  ~MeshClean() override;

  int32_t mode = 0;
  bool fixNonManifoldVertex = true;
  bool fixSelfIntersection = true;
  bool fixDegeneratedFace = true;
  bool removeSmallIsolateArea = true;
  bool fillHole = true;
  std::vector<std::string> reports;
  int32_t nonManifoldVertexCount = 0;
  int32_t selfIntersectionFaceCount = 0;
  bool degeneratedFaceFound = false;
  bool smallIsolatedAreaFound = false;
  int32_t holeCount = 0;
  double artifactAngle = 30.0;      // degrees: an interior edge folded under this is an artefact
  double maxHolePerimeter = 10.0;   // 0 or less fills every hole
  int32_t degenerateReportValue = 5;
  double minEdgeLength = 0.001;
  double degenerateSpareThreshold = 0.001;  // not read
  double criticalAspectRatio = 10000.0;

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

  void FixDegeneratedFace(int reportValue, double, double);
  void FixSelfIntersectionTriangles(bool fillHoles);
  void FixNonManifoldVertices();
  void RemoveSmallIsolateArea();
  void FillHole(double maxPerimeter);
  void MergePyramidTriangle();
  void RemoveSmallArtifact(double angle, double);
  void RemoveTunnelEnter() {}

 private:
  // Compacts when a vertex or face slot is free; true when it did.
  bool compactIfSparse();
  void collapse(EdgeId e);
  // The face pass's first applicable case for one face.
  void treatDegenerateFace(FaceId f);
  void noteDegenerate();
};

}  // namespace wold
