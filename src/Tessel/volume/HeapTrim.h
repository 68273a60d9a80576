#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace wold::volume {

// Gives the pages of freed blocks back to the system. The worker threads'
// heaps keep them otherwise, and a service's resident set would carry each
// stage's freed voxels and faces into the next.
inline void releaseFreedHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace wold::volume
