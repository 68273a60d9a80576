#pragma once

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshUtils.h"

// Small steps the dental services share.
namespace wold::capsa {

// The groups of faces joined across edges, most faces first. The operator
// refers to the mesh without owning it.
inline MeshConnectivity faceGroups(const Tessel& mesh) {
  MeshConnectivity connectivity(mesh);
  connectivity.SetConnection(MeshConnectivity::FaceBase);
  connectivity.Update({});
  return connectivity;
}

inline double meanEdgeLength(const Tessel& mesh) {
  double lo = 0, hi = 0, mean = 0;
  MeshUtils::ComputeEdgeLength(mesh, lo, hi, mean);
  return mean;
}

}  // namespace wold::capsa
