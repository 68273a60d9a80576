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
// Below this the system calls cost more than the faults they save.
constexpr size_t kMinBytes = size_t(4) << 20;

}  // namespace

void prefaultFresh(void* data, size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  if (!data || bytes < kMinBytes) return;
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~uintptr_t(kPage - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(data) + bytes) & ~uintptr_t(kPage - 1);
  if (hi <= lo) return;
  // Both calls are hints: a refusal (an old kernel, no large pages) leaves
  // the pages to be faulted on first write as usual.
  ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
  const size_t pieces = (hi - lo + kLargePage - 1) / kLargePage;
  Parallel::For(size_t(0), pieces, Parallel::CallSimplyMaker{}, [&](size_t k) {
    const uintptr_t a = lo + k * kLargePage, b = std::min<uintptr_t>(hi, a + kLargePage);
    ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace wold::detail
