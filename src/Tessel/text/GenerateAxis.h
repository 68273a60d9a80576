#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Vector3.h"

namespace wold {

class Tessel;

// Arrow meshes for showing coordinate axes: a cylinder with a flat base, a
// flat shoulder out to the head radius and a cone. One arrow has 3k + 2
// vertices and 6k faces for k polygon sides; its lengths scale with the
// length of the direction, which is used as given.
class TESSEL_API GenerateAxis {
 public:
  GenerateAxis() = default;

  void SetBodyLength(double length) { bodyLength_ = length; }
  void SetBodyRadius(double radius) { bodyRadius_ = radius; }
  void SetHeadLength(double length) { headLength_ = length; }
  void SetHeadRadius(double radius) { headRadius_ = radius; }
  // Clamped to 3 .. 9999.
  void SetNumPoly(int count);

  double GetBodyLength() const noexcept { return bodyLength_; }
  double GetBodyRadius() const noexcept { return bodyRadius_; }
  double GetHeadLength() const noexcept { return headLength_; }
  double GetHeadRadius() const noexcept { return headRadius_; }
  int GetNumPoly() const noexcept { return numPoly_; }

  // Three arrows from the origin along +x, +y and +z, in that order.
  std::shared_ptr<Tessel> GeneateXYZAxisMesh() const;
  std::shared_ptr<Tessel> GeneateAxisXMesh() const;
  std::shared_ptr<Tessel> GeneateAxisYMesh() const;
  std::shared_ptr<Tessel> GeneateAxisZMesh() const;
  // An empty mesh for a zero or non-finite direction, which has no axis.
  std::shared_ptr<Tessel> GeneateAxisMesh(const Vector3d& origin, const Vector3d& direction) const;

 private:
  void InsertAxisMesh(std::shared_ptr<Tessel> mesh, const Vector3d& direction, const Vector3d& origin) const;
  static void ComputeUniqueOrthoVector(const Vector3d& direction, Vector3d& u, Vector3d& w);
  static void GetCirclePoints(const Vector3d& center, const Vector3d& u, const Vector3d& w, double radius, int count,
                              std::vector<Vector3d>& points);

  double bodyLength_ = 1.0;
  double bodyRadius_ = 0.1;
  double headLength_ = 0.2;
  double headRadius_ = 0.2;
  int numPoly_ = 16;
};

}  // namespace wold
