#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "Tessel/TesselApi.h"

namespace wold::detail {

// Arrays below this size grow the vector's own way.
inline constexpr size_t kLargeGrowthBytes = size_t(4) << 20;

// Asks for large pages over a block about to be filled and maps its first
// `filled` bytes from all threads. A hint: refused, it changes nothing.
TESSEL_API void adviseGrowth(void* data, size_t bytes, size_t filled) noexcept;

// Makes room for n elements. A large array that must move doubles into a
// block advised for large pages: edits that append one element at a time
// otherwise pay a 4 KB page fault for every few elements of the new block,
// more than the edits themselves cost.
template <class T>
void growFor(std::vector<T>& v, size_t n) {
  if (n <= v.capacity()) return;
  const size_t room = std::max(n, 2 * v.capacity());
  if (room * sizeof(T) < kLargeGrowthBytes) return;
  std::vector<T> bigger;
  bigger.reserve(room);
  adviseGrowth(bigger.data(), room * sizeof(T), v.size() * sizeof(T));
  bigger.assign(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(bigger);
}

}  // namespace wold::detail
