#pragma once

#include <cstddef>

// The largest single request to operator new in this test program since the
// last reset; replaces the global allocation functions (AllocationTracker.cpp).
namespace formatstest {
void resetLargestAllocation();
size_t largestAllocation();
}  // namespace formatstest
