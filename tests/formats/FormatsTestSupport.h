#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "support/LogCapture.h"

namespace formatstest {

// A fresh folder under the system temporary folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tessel_formats_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

template <class T>
void put(std::string& bytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));  // the test machines are little-endian
  bytes.append(raw, sizeof(T));
}

template <class T>
T get(const std::string& bytes, size_t at) {
  T v;
  std::memcpy(&v, bytes.data() + at, sizeof(T));
  return v;
}

using Facet = std::array<float, 9>;

// A binary STL: the given header (zero-padded to 80 bytes), the count, and one
// record a facet with a zero normal and the given attribute word.
inline std::string binaryStl(const std::vector<Facet>& facets, const std::string& header = "",
                             uint16_t attribute = 0) {
  std::string bytes = header;
  bytes.resize(80, '\0');
  put<uint32_t>(bytes, uint32_t(facets.size()));
  for (const Facet& f : facets) {
    for (int k = 0; k < 3; ++k) put<float>(bytes, 0.f);
    for (float c : f) put<float>(bytes, c);
    put<uint16_t>(bytes, attribute);
  }
  return bytes;
}

// Two triangles sharing the edge (1,0,0)-(0,1,0).
inline std::vector<Facet> twoTriangles() {
  return {Facet{0, 0, 0, 1, 0, 0, 0, 1, 0}, Facet{0, 1, 0, 1, 0, 0, 1, 1, 0}};
}

inline bool hasLine(const testlog::LogCapture& log, int level, const std::string& text) {
  for (const auto& [l, t] : log.lines())
    if (l == level && t == text) return true;
  return false;
}

}  // namespace formatstest
