/*
 * Copies trivially copyable values to and from little-endian bytes with memcpy, so p needs no
 * alignment but must span sizeof(T) bytes.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Fixed-width little-endian fields, whatever the host's byte order.
namespace wold::io {

inline void reverseBytes(char* p, size_t size) noexcept {
  // size must be at least 1, since size - 1 wraps around for 0.
  for (size_t i = 0, j = size - 1; i < j; ++i, --j) {
    const char t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

template <class T>
T loadLE(const char* p) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  char bytes[sizeof(T)];
  std::memcpy(bytes, p, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) reverseBytes(bytes, sizeof(T));
  T v;
  std::memcpy(&v, bytes, sizeof(T));
  return v;
}

template <class T>
void storeLE(char* p, T v) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(p, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) reverseBytes(p, sizeof(T));
}

}  // namespace wold::io
