#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/core/WoldVector.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class TESSEL_API DeformationOperatorStatus : public MeshOperatorStatus {
 public:
  enum : int {
    HasDegenerateFaces = 1000,
    PrecomputeNotReady = 1001,
    SolveFailed = 1002,
    DeformationMismatch = 1003,
    SolveHasNan = 1004,
    MeshNotPrepared = 1005,
    VerticesLengthMismatch = 1006,
  };
  using MeshOperatorStatus::MeshOperatorStatus;
  ~DeformationOperatorStatus() override;
  // The enumerator names for 1000..1006, else the base texts.
  std::string ToString() const override;
};

// Biharmonic handle deformation: control vertices get displacements and every
// other vertex of the rest shape follows by the displacement field of least
// bi-Laplacian energy (cotangent Laplacian, mixed Voronoi masses). The rest
// shape is the mesh at PrepareMesh; every update deforms from it. Any edit of
// the mesh by someone else makes the deformation stale until PrepareMesh runs
// again, which also drops the controls. Faces with an aspect ratio of 1e6 or
// more are always left out; their corners on no other face never move.
//
// A connected part of the region without any control keeps its rest shape.
// On a failed update the mesh and the caller's array stay as they were. The
// progress callables are never called.
class TESSEL_API MeshDeformation : public MeshOperator {
 public:
  explicit MeshDeformation(std::shared_ptr<Tessel> mesh);
  MeshDeformation(const MeshDeformation&) = delete;
  MeshDeformation& operator=(const MeshDeformation&) = delete;
  ~MeshDeformation() override;

  // Stored only; degenerate faces are left out either way.
  void SetIgnoreDegenerateFaces(bool ignore) { ignoreDegenerateFaces_ = ignore; }
  bool HasDegenerateFaces() const { return hasDegenerateFaces_; }

  // Captures the rest shape; false without a mesh. Clears the controls.
  bool PrepareMesh();

  // False for a repeated, invalid or out-of-range id (no log line; the
  // controls are then empty) and when stale or given no ids (logged). Ids that
  // are corners only of left-out faces are skipped. Resets every displacement
  // to zero.
  bool SetControlVertex(const VertId* ids, int count);
  bool SetControlVertex(std::vector<VertId> ids) { return SetControlVertex(ids.data(), int(ids.size())); }

  // Three values per entry of the last control array; count is the number of
  // values. Positions are absolute, moves are displacements from the rest
  // shape.
  bool SetVertexMovedPositionD(const double* values, int count);
  bool SetVertexMovedPositionF(const float* values, int count);
  bool SetVertexMovedPositionD(const std::vector<Vector3d>& p);
  bool SetVertexMovedPositionF(const std::vector<Vector3f>& p);
  bool SetVertexMoveD(const double* values, int count);
  bool SetVertexMoveF(const float* values, int count);
  bool SetVertexMoveD(const std::vector<Vector3d>& d);
  bool SetVertexMoveF(const std::vector<Vector3f>& d);

  // Factorises the system for the current controls unless that is already
  // done; false when unprepared, without controls, or on a failed
  // factorisation.
  bool Precompute();

  // Back to the positions saved at PrepareMesh. When the slot count changed
  // since then nothing is restored and the deformation needs PrepareMesh.
  void ResetPosition();

  // Writes the final positions of the region's vertices to out[vertex id];
  // count must equal the mesh's vertex slots.
  std::unique_ptr<MeshOperatorStatus> UpdateVertices(Vector3d* out, int count, ProgressFn progress);
  std::unique_ptr<MeshOperatorStatus> UpdateVertices(Vector3f* out, int count, ProgressFn progress);

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

  bool CheckModifiedAnother() const;
  bool CheckNeedPrepareMesh() const { return !prepared_ || CheckModifiedAnother(); }

 private:
  struct Matrices;

  // Solves into the final positions of every row.
  std::unique_ptr<MeshOperatorStatus> ApplyDeformation(std::vector<Vector3d>& out);
  template <class T>
  bool setDisplacements(const T* values, int count, bool absolute, const char* name, const char* arrayWord);
  template <class T>
  std::unique_ptr<MeshOperatorStatus> updateInto(Vector3<T>* out, int count);
  void clearControls();

  bool precomputed_ = false;
  bool prepared_ = false;
  bool hasDegenerateFaces_ = false;
  bool ignoreDegenerateFaces_ = true;
  int32_t recordedStamp_ = -1;
  std::vector<int32_t> vertexToRow_;
  std::vector<VertId> rowToVertex_;
  std::vector<int32_t> faceToRow_;
  std::vector<FaceId> rowToFace_;
  std::vector<int32_t> inputToControl_;
  WoldVector<Vector3d, VertId> savedPositions_;
  std::unique_ptr<Matrices> matrices_;
};

}  // namespace wold
