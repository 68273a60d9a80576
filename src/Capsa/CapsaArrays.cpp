/*
 * Checks host array records before other exports view them in place, and gives the host plain
 * functions to allocate, copy and free blocks. The bridge templates call arrayFault before they
 * compute an element count, and reportArrayFault when it returns a message.
 */
#include <cstdlib>
#include <cstring>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaCppTypes.h"
#include "Capsa/CapsaGuard.h"

namespace wold::capsa {

const char* arrayFault(const NativeArray& array, size_t elementSize, bool output) noexcept {
  if (array.typeSize <= 0) return output ? "output.typeSize > 0" : "input.typeSize > 0";
  if (array.count < 0) return output ? "output.count >= 0" : "input.count >= 0";
  // Widening before the multiply keeps the product of two int32 values in range. Two 12-byte
  // elements make 24 bytes: three 8-byte elements, but a fault for 16-byte ones.
  const int64_t totalBytes = int64_t(array.count) * int64_t(array.typeSize);
  if (totalBytes % int64_t(elementSize) != 0) return "totalBytes % elementSize == 0";
  return nullptr;
}

void reportArrayFault(const char* fault) { flatError("array check failed: {}", fault); }

}  // namespace wold::capsa

using namespace wold::capsa;

void* Wold_ArrayAllocate(int count, int typeSize) {
  return guard("Wold_ArrayAllocate", static_cast<void*>(nullptr), [&]() -> void* {
    if (count < 0 || typeSize <= 0) {
      flatError("invalid count {} or type size {}.", count, typeSize);
      return nullptr;
    }
    const int64_t bytes = int64_t(count) * int64_t(typeSize);
    void* block = std::malloc(size_t(bytes));
    // malloc may return null for zero bytes, so only a non-empty request counts as failed.
    if (!block && bytes > 0) flatError("allocation of {} bytes failed.", bytes);
    return block;
  });
}

void Wold_MemCpy(const void* source, void* destination, int count, int typeSize) {
  guard("Wold_MemCpy", [&] {
    if (!source || !destination) {
      flatError("Source or destination pointer is null.");
      return;
    }
    if (count < 0 || typeSize <= 0) {
      flatError("invalid count {} or type size {}.", count, typeSize);
      return;
    }
    // memmove: a host may hand in overlapping blocks.
    std::memmove(destination, source, size_t(int64_t(count) * int64_t(typeSize)));
  });
}

void Wold_ArrayDestroy(void* data) { std::free(data); }

void Wold_ReleaseVectorArrayOutput(VectorArrayOutput* array) {
  guard("Wold_ReleaseVectorArrayOutput", [&] {
    if (!requirePointer(array, "array record")) return;
    // The buffer belongs to the owner, so it is freed through the owner and not through data.
    // Clearing the record afterwards makes a second release do nothing.
    if (array->release) array->release(array->owner);
    *array = VectorArrayOutput{};
  });
}
