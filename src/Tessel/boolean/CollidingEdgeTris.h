#pragma once

#include <functional>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/RegionMesh.h"
#include "Tessel/math/Affine3.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold::alg {

// A half-edge of one mesh that passes through face `tri` of the other.
struct EdgeTri {
  HEdgeId edge;
  FaceId tri;

  friend bool operator==(const EdgeTri&, const EdgeTri&) = default;
};

// Every half-edge runs from the back of its face to the front (the side of
// (c1 - c0) x (c2 - c0)), in the exact perturbed sense of preciseOrient.
struct PreciseCollisionResult {
  std::vector<EdgeTri> aEdgesBFaces;
  std::vector<EdgeTri> bEdgesAFaces;
};

// The exact edge-face crossings of a and b on the grid of toInt (b mapped by
// rigidB2A first when given). An edge shared by two faces of a region is
// tested from the face with the smaller id only, so each crossing is listed
// once per crossed face. The order does not depend on the thread count. An
// empty toInt gives two empty lists.
TESSEL_API PreciseCollisionResult findCollidingEdgeTrisPrecise(const RegionMesh<FaceTag>& a,
                                                               const RegionMesh<FaceTag>& b,
                                                               std::function<Vector3i(const Vector3d&)> toInt,
                                                               const Affine3d* rigidB2A = nullptr);

// Whether the centre of face f of mesh lies inside other (its signed distance
// is negative), the centre taken into other's space by the inverse of xf. A
// negative f answers true; no distance (no faces) counts as outside.
TESSEL_API bool isFaceCenterInside(const Tessel& mesh, FaceId f, const RegionMesh<FaceTag>& other,
                                   const Affine3d* xf = nullptr);

}  // namespace wold::alg
