#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Capsa/Capsa.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Ray3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// A view of count elements of T in memory it does not own.
template <class T>
struct NativeArrayBridge {
  T* data = nullptr;
  uint64_t count = 0;

  size_t size() const noexcept { return size_t(count); }
  bool empty() const noexcept { return count == 0; }
  T& operator[](size_t i) const noexcept { return data[i]; }
  T* begin() const noexcept { return data; }
  T* end() const noexcept { return data + count; }
};
static_assert(sizeof(NativeArrayBridge<int>) == 16 && offsetof(NativeArrayBridge<int>, count) == 8);

// Host memory is read in place as these types, so they must match the records.
static_assert(sizeof(Vector3d) == 24 && sizeof(Vector3f) == 12 && sizeof(Vector3i) == 12);
static_assert(std::is_trivially_copyable_v<Vector3d> && std::is_trivially_copyable_v<Vector3f>);

namespace capsa {

// The failed check of a host record viewed as elements of elementSize bytes
// ("input.typeSize > 0", "input.count >= 0" or, with output, the same for
// "output", and "totalBytes % elementSize == 0"). Null when it can be viewed
// (a null data pointer always can, as the empty view).
const char* arrayFault(const NativeArray& array, size_t elementSize, bool output) noexcept;
// Logs the failed check against the running export.
void reportArrayFault(const char* fault);

}  // namespace capsa

// The view of a host array that an export reads; the empty view for null
// data and, after an error line, for a malformed record.
template <class T>
NativeArrayBridge<const T> toInputBridge(const NativeArray& input) {
  if (!input.data) return {};
  if (const char* fault = capsa::arrayFault(input, sizeof(T), false)) {
    capsa::reportArrayFault(fault);
    return {};
  }
  return {static_cast<const T*>(input.data), uint64_t(int64_t(input.count) * input.typeSize) / sizeof(T)};
}

// The view of a host array that an export writes; the same rules.
template <class T>
NativeArrayBridge<T> toOutputBridge(NativeArray& output) {
  if (!output.data) return {};
  if (const char* fault = capsa::arrayFault(output, sizeof(T), true)) {
    capsa::reportArrayFault(fault);
    return {};
  }
  return {static_cast<T*>(output.data), uint64_t(int64_t(output.count) * output.typeSize) / sizeof(T)};
}

// Conversions between the flat records and the library's value types.
inline Vector3d toVector(const double* p) { return {p[0], p[1], p[2]}; }
inline Vector3d toVector(const CapsaVector3d& p) { return {p.x, p.y, p.z}; }
inline CapsaVector3d toRecord(const Vector3d& p) { return {p.x, p.y, p.z}; }
inline CapsaBox3d toRecord(const Box3d& b) { return {toRecord(b.min), toRecord(b.max)}; }
inline Ray3d toRay(const CapsaRay3d& r) { return {toVector(r.origin), toVector(r.direction)}; }

}  // namespace wold
