/*
 * Gives the kernel advice on a block of memory: large pages for the whole of it, then early
 * mapping of the part about to be filled, split over the workers. The madvise results are ignored,
 * so a refusal only loses speed.
 */
#include "Tessel/core/FreshMemory.h"

#include <algorithm>
#include <cstdint>

#include "Tessel/core/Parallel.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace wold::detail {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kLargePage = size_t(2) << 20;

}  // namespace

void adviseGrowth(void* data, size_t bytes, size_t filled) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  if (!data) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  // Rounding the start up and the end down keeps the advice to whole pages inside the block.
  const uintptr_t lo = (start + kPage - 1) & ~uintptr_t(kPage - 1);
  const uintptr_t hi = (start + bytes) & ~uintptr_t(kPage - 1);
  if (hi <= lo) return;
  ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
  const uintptr_t end = std::min(hi, (start + filled) & ~uintptr_t(kPage - 1));
  if (end <= lo) return;
  // Rounds up, so 5 MiB gives three pieces, the last 1 MiB long.
  const size_t pieces = (end - lo + kLargePage - 1) / kLargePage;
  Parallel::For(size_t(0), pieces, Parallel::CallSimplyMaker{}, [&](size_t k) {
    const uintptr_t a = lo + k * kLargePage, b = std::min<uintptr_t>(end, a + kLargePage);
    ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
  (void)filled;
#endif
}

}  // namespace wold::detail
