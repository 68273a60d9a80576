#pragma once

#include <memory>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Tessel;

// Closed solids with outward faces and a fixed vertex and face layout (ids
// are positions in the generated lists, so callers may rely on them). A
// shape with more half-edges than 32-bit ids can name is an empty mesh,
// after an error line.
class TESSEL_API ShapeGenerator {
 public:
  // The box from origin to origin + size; subdivisions > 0 splits every
  // face into four that many times (1 at least).
  static std::shared_ptr<Tessel> CreateCuboid(const Vector3d& origin, const Vector3d& size, int subdivisions);
  static std::shared_ptr<Tessel> CreateCuboid(const Vector3d& size, int subdivisions);
  // Latitude-longitude sphere from the north pole (+z) down; fewer than 2
  // stacks or 3 slices count as 2 and 3.
  static std::shared_ptr<Tessel> CreateUVSphere(const Vector3d& center, int stacks, int slices, double radius);
  static std::shared_ptr<Tessel> CreateUVSphere(int stacks, int slices, double radius);
  // The icosahedron, each face split into four `subdivisions` times, on the sphere.
  static std::shared_ptr<Tessel> CreateIcoSphere(const Vector3d& center, double radius, int subdivisions);
  static std::shared_ptr<Tessel> CreateIcoSphere(double radius, int subdivisions);
  // Along +y from the base centre; at least 3 segments and 1 division;
  // refineCaps subdivides both end caps.
  static std::shared_ptr<Tessel> CreateCylinder(const Vector3d& base, double radius, double height, int segments,
                                                int divisions, bool refineCaps);
  static std::shared_ptr<Tessel> CreateCylinder(double radius, double height, int segments, int divisions,
                                                bool refineCaps);
  // The +y cylinder turned about its base centre onto `axis` (a zero or
  // non-finite axis leaves it along +y).
  static std::shared_ptr<Tessel> CreateCylinder(const Vector3d& base, const Vector3d& axis, double radius,
                                                double height, int segments, int divisions, bool refineCaps);
};

}  // namespace wold
