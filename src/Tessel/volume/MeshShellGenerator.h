#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"
#include "Tessel/core/WoldOperator.h"

namespace wold {

class DivisionSource;
struct SurfaceTriangles;

class TESSEL_API MeshShellOperatorStatus : public MeshOperatorStatus {
 public:
  enum : int {
    DivideAreaFail = 1000,
    DecimateFail = 1001,
    OffsetFail = 1002,
    OuterShellGenerateFail = 1003,
    InnerShellGenerateFail = 1004,
    ShellMergeFail = 1005,
  };
  using MeshOperatorStatus::MeshOperatorStatus;
  ~MeshShellOperatorStatus() override;
  // "DivdieAreaFail", "DecimateFail", "OffsetFail", "OuterShellGenerateFail",
  // "InnerShellGenerateFail", "ShellMergeFail"; the base texts otherwise.
  std::string ToString() const override;
};

// Offsets, voxel sizes and flip of the two surfaces of a shell mode: surface
// 1 from the model, surface 2 from the model (mode 0) or from surface 1.
struct ShellSurfacePlan {
  float offset[2] = {0, 0};
  float voxelSize[2] = {0, 0};
  bool flipFirst = false;
};
ShellSurfacePlan shellSurfacePlan(int mode, double gap, double thickness, double innerCellSize,
                                  double outerCellSize, bool autoCellSize);
// A surface is remeshed before its decimation only when its voxels are
// coarser than the target edge length.
inline bool remeshesBeforeDecimation(double targetEdgeLength, float voxelSize) {
  return float(targetEdgeLength) < voxelSize;
}

// A closed shell around its model: two volume offsets, each cut to one side
// and brought to the target edge length, joined along their two longest
// rims by a stitch whose seam is remeshed. Mode 0 offsets both surfaces from
// the model (gap and gap + thickness); mode 1 offsets the outer one from the
// model and the inner one from it; mode 2 the inner one from the model and
// the outer one from it; mode 3 as 1, with the inner surface offset from the
// outer one shrunk back from its rim by the edge slide length. Never edits the
// model (its face tree is built). After a failed run the shell is empty, or
// appended but unstitched for ShellMergeFail.
class TESSEL_API MeshShellGenerator : public MeshConstOperator {
 public:
  enum ShellMode : int32_t { BothSide = 0, OuterToInner = 1, InnerToOuter = 2, WithEdgeSlide = 3 };

  explicit MeshShellGenerator(std::shared_ptr<Tessel> model) : MeshConstOperator(std::move(model)) {}
  MeshShellGenerator(const MeshShellGenerator&) = default;
  MeshShellGenerator(MeshShellGenerator&&) = default;
  MeshShellGenerator& operator=(const MeshShellGenerator&) = default;
  MeshShellGenerator& operator=(MeshShellGenerator&&) = default;
  ~MeshShellGenerator() override;

  // The four lengths are raised to their minimum (0.01; 0.1 for the slide).
  void SetGap(double gap) { gap_ = gap < 0.01 ? 0.01 : gap; }
  void SetThickness(double thickness) { thickness_ = thickness < 0.01 ? 0.01 : thickness; }
  void SetInnerCellSize(double size) { innerCellSize_ = size; }
  void SetOuterCellSize(double size) { outerCellSize_ = size; }
  void SetTargetEdgeLength(double length) { targetEdgeLength_ = length < 0.01 ? 0.01 : length; }
  void SetEdgeSlideLength(double length) { edgeSlideLength_ = length < 0.1 ? 0.1 : length; }
  // On: each voxel size is 0.7 of its offset distance; off: the cell sizes.
  void SetCellSizeAuto(bool on) { cellSizeAuto_ = on; }
  void SetBoundarySmooth(int32_t iterations, double factor) {
    boundarySmoothIters_ = iterations;
    boundarySmoothFactor_ = factor;
  }
  void SetShellMode(int32_t mode) { shellMode_ = mode < 0 ? 0 : mode > 3 ? 3 : mode; }

  double GetGap() const { return gap_; }
  double GetThickness() const { return thickness_; }
  double GetTargetEdgeLength() const { return targetEdgeLength_; }
  double GetEdgeSlideLength() const { return edgeSlideLength_; }
  int32_t GetShellMode() const { return shellMode_; }
  // Null before the first run.
  std::shared_ptr<Tessel> GetShell() const { return shell_; }

 private:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

  // A surface as a mesh, or as the triangles to build into the shell.
  struct Surface {
    std::shared_ptr<Tessel> mesh;
    std::shared_ptr<SurfaceTriangles> triangles;
    explicit operator bool() const { return mesh || triangles; }
  };
  // Offset of `source` cut against it, tidied; empty when the offset gives
  // nothing. `division`, when valid, is what the cut needs of `source`. With
  // asTriangles, a decimated soup stays triangles.
  Surface BuildSurface(int k, const Tessel& source, float offset, float voxelSize,
                       const std::shared_future<std::shared_ptr<const DivisionSource>>& division,
                       const std::shared_future<bool>& single, bool asTriangles, ProgressFn progress);
  std::unique_ptr<MeshOperatorStatus> GenerateShellFromAB(Surface a, std::shared_ptr<Tessel> b, ProgressFn progress);

  double gap_ = 0.2;
  double thickness_ = 1.0;
  double innerCellSize_ = 0.1;
  double outerCellSize_ = 0.1;
  double targetEdgeLength_ = 0.2;
  double edgeSlideLength_ = 0.3;
  bool cellSizeAuto_ = true;
  int32_t boundarySmoothIters_ = 0;
  double boundarySmoothFactor_ = 0.5;
  int32_t shellMode_ = BothSide;
  std::shared_ptr<Tessel> shell_;
};

}  // namespace wold
