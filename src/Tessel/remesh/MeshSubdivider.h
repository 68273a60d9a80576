#pragma once

#include <cstdint>
#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/core/MeshOperator.h"

namespace wold {

// Refines every face by a fixed scheme, a number of times over. The midpoint
// and Loop schemes rebuild the mesh compactly (every id renumbered, vertices
// on no face dropped); the centre split edits in place and keeps every id.
// A run whose result would pass the 32-bit id range answers 4
// ("InvalidParameter") and leaves the mesh alone. Progress is never called.
class TESSEL_API MeshSubdivider : public MeshOperator {
 public:
  enum SubdivideType : int32_t {
    Quad = 0,         // each triangle into four at its edge midpoints
    Loop = 1,         // the same split with Loop's smoothing weights
    Barycentric = 2,  // each triangle into three at its centre
  };

  MeshSubdivider() = default;
  explicit MeshSubdivider(const std::shared_ptr<Tessel>& mesh) : MeshOperator(mesh) {}
  MeshSubdivider(const MeshSubdivider&) = default;
  MeshSubdivider& operator=(const MeshSubdivider&) = default;
  ~MeshSubdivider() override;

  // Both store n, or 1 for n below 2.
  void SetSubdivideIter(int n) { iterations_ = n >= 2 ? n : 1; }
  void SetSubdivideCreateVertex(int n) { SetSubdivideIter(n); }
  // Stored unchecked; an unknown scheme makes Update answer 3.
  void SetSubdivideType(SubdivideType type) { type_ = type; }

 protected:
  std::unique_ptr<MeshOperatorStatus> UpdateMesh(ProgressFn progress) override;
  std::unique_ptr<MeshOperatorStatus> SubdivideQuad();
  std::unique_ptr<MeshOperatorStatus> SubdivideLoop();
  std::unique_ptr<MeshOperatorStatus> SubdivideBarycentric();

 private:
  int32_t iterations_ = 1;
  SubdivideType type_ = Quad;
};

}  // namespace wold
