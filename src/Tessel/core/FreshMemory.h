#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Tessel/core/Parallel.h"

namespace wold::detail {

// Maps the pages of a block that was just allocated and not yet written, from
// all worker threads and in large pages where the system grants them. On this
// kind of machine one thread faulting fresh pages in one by one costs about a
// millisecond a megabyte, far more than filling them. Contents are unchanged;
// small blocks and systems without the hint are left alone.
void prefaultFresh(void* data, size_t bytes) noexcept;

// A vector of n copies of value whose pages were mapped by prefaultFresh.
template <class T>
std::vector<T> freshVector(size_t n, const T& value = T()) {
  std::vector<T> v;
  v.reserve(n);
  prefaultFresh(v.data(), n * sizeof(T));
  v.assign(n, value);
  return v;
}

// Grows an empty vector to n value-initialised elements the same way.
template <class T>
void resizeFresh(std::vector<T>& v, size_t n) {
  if (v.empty() && v.capacity() < n) {
    v.reserve(n);
    prefaultFresh(v.data(), n * sizeof(T));
  }
  v.resize(n);
}

// Replaces dst's elements by src's; storage that must grow is mapped by
// prefaultFresh first.
template <class T>
void assignFresh(std::vector<T>& dst, const std::vector<T>& src) {
  if (dst.capacity() < src.size()) {
    dst = std::vector<T>();
    dst.reserve(src.size());
    prefaultFresh(dst.data(), src.size() * sizeof(T));
  }
  dst.assign(src.begin(), src.end());
}

// Runs the steps side by side where there are threads: one thread fills a
// fresh array at the speed of one core, so independent arrays fill together.
template <class... Steps>
void together(const Steps&... steps) {
  const std::function<void()> list[] = {std::function<void()>(std::cref(steps))...};
  Parallel::For(size_t(0), sizeof...(Steps), Parallel::CallSimplyMaker{}, [&](size_t k) { list[k](); });
}

}  // namespace wold::detail
