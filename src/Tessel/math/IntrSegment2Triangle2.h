#pragma once

#include "Tessel/TesselApi.h"
#include "Tessel/math/IntersectionType.h"
#include "Tessel/math/Segment.h"
#include "Tessel/math/Triangle2.h"

namespace wold {

// A segment against a solid triangle, as IntrLine2Triangle2 but with the
// parameters limited to [-extent, extent]. A segment of two equal end points
// has no direction and is invalid input.
class TESSEL_API IntrSegment2Triangle2 {
 public:
  IntrSegment2Triangle2(const Segment2d& segment, const Triangle2d& triangle);

  Segment2d GetSegment() const { return segment_; }
  Triangle2d GetTriangle() const { return triangle_; }
  void SetSegment(const Segment2d& segment);
  void SetTriangle(const Triangle2d& triangle);

  bool Find();
  bool IsSimpleIntersection() const;

 private:
  Segment2d segment_;
  Triangle2d triangle_;

 public:
  int Quantity = 0;
  IntersectionResult Status = IntersectionResult::NotComputed;
  IntersectionType Type = IntersectionType::Empty;
  Vector2d Point0{};
  Vector2d Point1{};
  // Segment parameters s of Point0 and Point1 (centre + s * direction).
  double Parameter0 = 0;
  double Parameter1 = 0;
};

}  // namespace wold
