#pragma once

#include <cstdint>
#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"

namespace wold {

// Smoothing along the vertex normals of the starting shape: each pass moves a
// vertex by K times the Gaussian-weighted mean height of its neighbours over
// its tangent plane (neighbours far off the local spread count less, so
// ridges survive) and, from the second pass on, pulls it back toward its
// start by its spread relative to the largest one. K is squared after every
// pass. A vertex whose neighbours all sit at one height offset (spread 0) is
// left where it is in that pass. The mesh is written once at the end; every
// run answers 0 and never calls progress.
class TESSEL_API MeshMDALSmooth : public MeshOperator {
 public:
  MeshMDALSmooth() = default;
  explicit MeshMDALSmooth(std::shared_ptr<Tessel> mesh) : MeshOperator(std::move(mesh)) {}
  MeshMDALSmooth(const MeshMDALSmooth&) = default;
  MeshMDALSmooth& operator=(const MeshMDALSmooth&) = default;
  ~MeshMDALSmooth() override;

  // 0 or less is stored as 1.
  void SetIteration(int n) { iterations_ = n > 0 ? n : 1; }
  // Clamped to [0, 1].
  void SetK(double k) { k_ = k < 0 ? 0.0 : (k > 1 ? 1.0 : k); }
  int GetIteration() const noexcept { return iterations_; }
  double GetK() const noexcept { return k_; }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;

 private:
  int32_t iterations_ = 3;
  double k_ = 0.5;
};

}  // namespace wold
