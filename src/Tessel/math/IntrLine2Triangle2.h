#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/math/IntersectionType.h"
#include "Tessel/math/Line2.h"
#include "Tessel/math/Triangle2.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// A line against a solid triangle. Find caches its answer in Status until a
// setter resets it; the result fields stay readable between queries.
class TESSEL_API IntrLine2Triangle2 {
 public:
  IntrLine2Triangle2(const Line2d& line, const Triangle2d& triangle);

  Line2d GetLine() const { return line_; }
  Triangle2d GetTriangle() const { return triangle_; }
  void SetLine(const Line2d& line);
  void SetTriangle(const Triangle2d& triangle);

  // Throws std::runtime_error when all three corners lie within 1e-8 of the
  // line (see GetInterval).
  bool Find();
  bool IsSimpleIntersection() const;

  // Signed distances of the corners from the line (positive on its right),
  // their signs with tolerance 1e-8 (a distance within it is stored as 0) and
  // the count of each sign.
  static void TriangleLineRelations(const Vector2d& origin, const Vector2d& direction, const Triangle2d& triangle,
                                    Vector3d& distance, Vector3i& sign, int& positive, int& negative, int& zero);
  // The line parameters where the line enters and leaves the triangle, in
  // ascending order (equal for a single contact). Throws std::runtime_error
  // with "IntrLine2Triangle2.GetInterval: too many intersections!" or "...:
  // need at least one intersection" when the relations allow no interval.
  static void GetInterval(const Vector2d& origin, const Vector2d& direction, const Triangle2d& triangle,
                          const Vector3d& distance, const Vector3i& sign, Vector2d& param);

 private:
  Line2d line_;
  Triangle2d triangle_;

 public:
  int Quantity = 0;
  IntersectionResult Status = IntersectionResult::NotComputed;
  IntersectionType Type = IntersectionType::Empty;
  Vector2d Point0{};
  Vector2d Point1{};
  // Line parameters of Point0 and Point1.
  double Parameter0 = 0;
  double Parameter1 = 0;
};

}  // namespace wold
