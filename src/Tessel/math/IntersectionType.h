#pragma once

#include <cstdint>

#include "Tessel/math/Vector3.h"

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

// Signs of three signed distances with an absolute tolerance, and how many of
// each; a distance within the tolerance is stored as exactly 0.
inline void classifyDistances(Vector3d& distance, Vector3i& sign, int& positive, int& negative, int& zero,
                              double tolerance) {
  positive = negative = zero = 0;
  for (int i = 0; i < 3; ++i) {
    if (distance[i] > tolerance) {
      sign[i] = 1;
      ++positive;
    } else if (distance[i] < -tolerance) {
      sign[i] = -1;
      ++negative;
    } else {
      distance[i] = 0;
      sign[i] = 0;
      ++zero;
    }
  }
}

}  // namespace wold
