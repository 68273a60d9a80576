#pragma once

#include <cstdint>

namespace wold {

// Kind of an intersection set; no query produces 3.
enum class IntersectionType : std::int32_t { Empty = 0, Point = 1, Segment = 2, Polygon = 4 };

// State of a query object's cached answer.
enum class IntersectionResult : std::int32_t {
  NotComputed = 0,
  Intersects = 1,
  NoIntersection = 2,
  InvalidQuery = 3,  // a line or segment direction that is not unit within 1e-8
};

}  // namespace wold
