#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaGuard.h"

// Arrays that the library allocates and hands to the host. Everything comes
// from the C heap, so Wold_ArrayAllocate blocks and these free alike.
namespace wold {

namespace capsa {

// False, after an error line, for a vector too long for the int32 count.
template <class T>
bool fitsCount(const std::vector<T>& v) {
  if (v.size() <= size_t(INT_MAX)) return true;
  flatError("{} elements do not fit an array record.", v.size());
  return false;
}

template <class T>
void releaseOwner(void* owner) {
  delete static_cast<std::vector<T>*>(owner);
}

}  // namespace capsa

// A malloc'ed copy; the empty array (data null, count 0) for an empty vector
// and, after an error line, for one that cannot be copied out.
template <class T>
NativeArray toNativeArray(const std::vector<T>& v) {
  NativeArray out{nullptr, 0, int32_t(sizeof(T))};
  if (v.empty() || !capsa::fitsCount(v)) return out;
  void* block = std::malloc(v.size() * sizeof(T));
  if (!block) {
    capsa::flatError("allocation failed: nativeArray.data != nullptr");
    return out;
  }
  std::memcpy(block, v.data(), v.size() * sizeof(T));
  out.data = block;
  out.count = int32_t(v.size());
  return out;
}

// Moves the vector into a heap owner and hands out its own buffer.
template <class T>
VectorArrayOutput toVectorArrayOutput(std::vector<T>&& v) {
  VectorArrayOutput out{nullptr, 0, int32_t(sizeof(T)), nullptr, nullptr};
  if (v.empty() || !capsa::fitsCount(v)) return out;
  auto* owner = new std::vector<T>(std::move(v));
  out.data = owner->data();
  out.count = int32_t(owner->size());
  out.owner = owner;
  out.release = &capsa::releaseOwner<T>;
  return out;
}

// One item per inner vector (4-byte ids, or points) in a malloc'ed block;
// (null, 0) when there is none or the block cannot be allocated.
template <class T>
VectorArrayOutputList toVectorArrayOutputList(std::vector<std::vector<T>>&& lists) {
  static_assert(std::is_trivially_copyable_v<T>);
  VectorArrayOutputList out{nullptr, 0, 0};
  if (lists.empty() || !capsa::fitsCount(lists)) return out;
  auto* items = static_cast<VectorArrayOutput*>(std::malloc(lists.size() * sizeof(VectorArrayOutput)));
  if (!items) {
    capsa::flatError("allocation of {} list items failed.", lists.size());
    return out;
  }
  size_t built = 0;
  try {
    for (; built < lists.size(); ++built) items[built] = toVectorArrayOutput(std::move(lists[built]));
  } catch (...) {
    for (size_t i = 0; i < built; ++i)
      if (items[i].release) items[i].release(items[i].owner);
    std::free(items);
    throw;
  }
  out.items = items;
  out.count = int32_t(lists.size());
  return out;
}

}  // namespace wold
