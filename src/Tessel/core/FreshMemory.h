#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"

namespace wold::detail {

// A cache hint for one address; it never reads memory, so any address may be
// named. GCC can drop a __builtin_prefetch that sits under a condition or in
// a loop, and with it its unconditional neighbours; the asm form stays.
inline void hintAddress(uintptr_t at) noexcept {
#if defined(__GNUC__) && defined(__x86_64__)
  __asm__ volatile("prefetcht0 (%0)" : : "r"(at));
#else
  __builtin_prefetch(reinterpret_cast<const void*>(at));
#endif
}
inline void hintAddress(const void* at) noexcept { hintAddress(reinterpret_cast<uintptr_t>(at)); }

// A cache hint for element id of an array. The address is formed in integers,
// so an id outside the array needs no test.
template <class T>
inline void hintElement(const T* base, ptrdiff_t id) noexcept {
  hintAddress(reinterpret_cast<uintptr_t>(base) + uintptr_t(id) * sizeof(T));
}

// Arrays below this size are left to the vector's own way: for them the
// system calls cost more than the page faults they save.
inline constexpr size_t kLargeGrowthBytes = size_t(4) << 20;

// Asks for large pages over a block about to be filled and maps its first
// `filled` bytes from all worker threads. On this kind of machine one thread
// faulting fresh 4 KB pages in one by one costs about a millisecond a
// megabyte, far more than filling them. A hint: contents are unchanged, and
// a refusal (an old kernel, no large pages) changes nothing.
TESSEL_API void adviseGrowth(void* data, size_t bytes, size_t filled) noexcept;

// Maps the whole of a large block that was just allocated and not yet written.
inline void prefaultFresh(void* data, size_t bytes) noexcept {
  if (bytes >= kLargeGrowthBytes) adviseGrowth(data, bytes, bytes);
}

// The room the arrays of a built mesh keep: as many elements again, so the
// first edits that add elements append in place instead of moving every
// array of the mesh. Until something is written there the room is address
// space only; its pages are mapped as they are first used.
inline size_t withEditRoom(size_t n) noexcept { return 2 * n; }

// Allocators built on this construct an element without a value by default
// initialisation: a resize leaves new ints unset, for a caller that fills
// them in parallel rather than on the one thread a vector fills on.
struct UnsetWithoutValue {
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Storage on cache-line boundaries: an array of ints cut into blocks of 16
// then has each block in one line, and a block of 8 in one half of a line
// rather than across two lines half the time.
inline constexpr size_t kCacheLine = 64;
template <class T>
struct LineAllocator : UnsetWithoutValue {
  using value_type = T;
  LineAllocator() noexcept = default;
  template <class U>
  LineAllocator(const LineAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kCacheLine))); }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p, std::align_val_t(kCacheLine)); }
  friend bool operator==(const LineAllocator&, const LineAllocator&) noexcept { return true; }
};

// Storage for scratch arrays that are written whole before they are read.
template <class T>
struct ScratchAllocator : std::allocator<T>, UnsetWithoutValue {
  template <class U>
  struct rebind {
    using other = ScratchAllocator<U>;
  };
  ScratchAllocator() noexcept = default;
  template <class U>
  ScratchAllocator(const ScratchAllocator<U>&) noexcept {}
};
template <class T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

// Reserves room for `room` elements in an empty vector about to be filled
// with n; the first n elements' pages are mapped as by prefaultFresh.
template <class T, class A>
void reserveFresh(std::vector<T, A>& v, size_t n, size_t room) {
  v.reserve(std::max(n, room));
  if (v.capacity() * sizeof(T) >= kLargeGrowthBytes) adviseGrowth(v.data(), v.capacity() * sizeof(T), n * sizeof(T));
}

// A vector of n copies of value whose pages were mapped by prefaultFresh,
// with room for `room` elements.
template <class T, class A = std::allocator<T>>
std::vector<T, A> freshVector(size_t n, const T& value = T(), size_t room = 0) {
  std::vector<T, A> v;
  reserveFresh(v, n, room);
  v.assign(n, value);
  return v;
}

// Grows an empty vector to n value-initialised elements the same way (left
// unset with the allocators above).
template <class T, class A>
void resizeFresh(std::vector<T, A>& v, size_t n, size_t room = 0) {
  if (v.empty() && v.capacity() < std::max(n, room)) reserveFresh(v, n, room);
  v.resize(n);
}

// n uninitialised elements whose pages were mapped by prefaultFresh, with
// room for `room` elements.
template <class T>
ScratchVector<T> scratchVector(size_t n, size_t room = 0) {
  ScratchVector<T> v;
  resizeFresh(v, n, room);
  return v;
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

// The moving part of growFor, out of line: it runs once per doubling.
template <class T, class A>
[[gnu::noinline]] void growLarge(std::vector<T, A>& v, size_t room) {
  std::vector<T, A> bigger;
  bigger.reserve(room);
  adviseGrowth(bigger.data(), room * sizeof(T), v.size() * sizeof(T));
  bigger.assign(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(bigger);
}

// Makes room for n elements. A large array that must move doubles into a
// block advised for large pages: edits that append one element at a time
// otherwise pay a 4 KB page fault for every few elements of the new block,
// more than the edits themselves cost.
template <class T, class A>
inline void growFor(std::vector<T, A>& v, size_t n) {
  if (n <= v.capacity()) [[likely]]
    return;
  const size_t room = std::max(n, 2 * v.capacity());
  if (room * sizeof(T) >= kLargeGrowthBytes) growLarge(v, room);
}

}  // namespace wold::detail
