#pragma once

#include <memory>

#include "Tessel/math/Id.h"
#include "Tessel/math/Triangle3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// A ray hit on a mesh triangle. A query that finds no hit writes none of it.
template <class T>
struct RaycastHitInfo3 {
  std::shared_ptr<void> shared;  // set by no query
  Id<FaceTag> face;
  Vector3<T> hitPoint{};
  Vector3<T> barycentric{};  // weights of the triangle's corners a, b, c
  Vector3<T> normal{};       // unit normal of the hit triangle
  Triangle3<T> triangle{};
  Index<Id<VertTag>, 3> verts{};
  // Euclidean distance from the ray origin, so a true distance also for a
  // direction that is not unit.
  T distance = 0;
  // Set unless direction . normal < 0: the ray runs with the normal, grazes
  // the face, or the normal is zero.
  bool backFace = false;
};

using RaycastHitInfo3d = RaycastHitInfo3<double>;

}  // namespace wold
