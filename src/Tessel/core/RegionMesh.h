#pragma once

#include "Tessel/core/BitSet.h"
#include "Tessel/core/Tessel.h"

namespace wold {

// A mesh with an optional element set of one kind; a null set stands for
// every valid element (for faces: the mesh's valid-face set). Neither is
// owned: both must outlive the view.
template <class Tag>
struct RegionMesh {
  const Tessel* mesh = nullptr;
  const WoldBitSet<Tag>* region = nullptr;

  // Implicit, so a plain mesh can be passed where a view is taken.
  RegionMesh(const Tessel& m, const WoldBitSet<Tag>* r = nullptr) : mesh(&m), region(r) {}
};

// The faces a face view covers: its own set, else the mesh's valid faces.
inline const FaceBitSet& regionFaces(const RegionMesh<FaceTag>& rm) { return rm.mesh->GetValidFaces(rm.region); }

}  // namespace wold
