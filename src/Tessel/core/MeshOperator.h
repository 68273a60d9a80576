#pragma once

#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/WoldOperator.h"

namespace wold {

class Tessel;

// Base of the operators that edit their mesh in place. Copies share the mesh;
// one built from a reference never owns it (the caller keeps it alive).
class TESSEL_API MeshOperator : public WoldOperator {
 public:
  MeshOperator(const MeshOperator&) = default;
  MeshOperator& operator=(const MeshOperator&) = default;
  ~MeshOperator() override;

  std::shared_ptr<Tessel> GetMesh() const { return mesh_; }
  void SetMesh(std::shared_ptr<Tessel> mesh) { mesh_ = std::move(mesh); }

  std::unique_ptr<MeshOperatorStatus> Update(ProgressFn progress) override;

 protected:
  MeshOperator() = default;
  explicit MeshOperator(std::shared_ptr<Tessel> mesh) : mesh_(std::move(mesh)) {}
  explicit MeshOperator(Tessel& mesh);

  std::shared_ptr<Tessel> mesh_;
};

// Base of the operators that only read their mesh and deliver results
// elsewhere; the same contract as MeshOperator.
class TESSEL_API MeshConstOperator : public WoldOperator {
 public:
  MeshConstOperator(const MeshConstOperator&) = default;
  MeshConstOperator& operator=(const MeshConstOperator&) = default;
  ~MeshConstOperator() override;

  std::shared_ptr<Tessel> GetMesh() const { return mesh_; }
  void SetMesh(std::shared_ptr<Tessel> mesh) { mesh_ = std::move(mesh); }
  // A non-owning handle to the caller's mesh.
  void SetMesh(const Tessel& mesh);

  std::unique_ptr<MeshOperatorStatus> Update(ProgressFn progress) override;

 protected:
  MeshConstOperator() = default;
  explicit MeshConstOperator(std::shared_ptr<Tessel> mesh) : mesh_(std::move(mesh)) {}
  explicit MeshConstOperator(const Tessel& mesh);

  std::shared_ptr<Tessel> mesh_;
};

}  // namespace wold
