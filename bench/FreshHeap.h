#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bench {

// Side-by-side cases run one after another in one process. By default the
// C library serves a large block freed by one case to the next from its own
// heap, already mapped, so whichever side runs second gets warm pages (and
// small ones) that the first side did not. Holding the threshold at the
// library's own starting value gives both sides fresh mappings for every
// large array, whatever ran before.
inline void freshLargeBlocks() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace bench
