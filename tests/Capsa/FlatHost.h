#pragma once

// What a host sees of the library: the flat C interface only. No header of
// the mesh library is included here or in the tests that use this.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Capsa/Capsa.h"
#include "support/DataFiles.h"
#include "support/GeneratedMeshes.h"

namespace flathost {

// Every line the library logs while alive (from any thread), in place of the
// console; removes its interceptor when destroyed.
class LogLines {
 public:
  LogLines() {
    std::lock_guard<std::mutex> lock(mutex());
    sink() = &lines_;
    Wold_SetInterceptLogCallback(&LogLines::receive);
  }
  ~LogLines() {
    Wold_SetInterceptLogCallback(nullptr);
    std::lock_guard<std::mutex> lock(mutex());
    sink() = nullptr;
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::pair<int, std::string>> lines() const {
    std::lock_guard<std::mutex> lock(mutex());
    return lines_;
  }
  size_t size() const { return lines().size(); }
  // The text of the only line logged since the last clear, "" when there was
  // not exactly one.
  std::string only() const {
    const auto l = lines();
    return l.size() == 1 ? l[0].second : std::string();
  }
  bool contains(const std::string& part) const {
    for (const auto& l : lines())
      if (l.second.find(part) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex());
    lines_.clear();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<int, std::string>>*& sink() {
    static std::vector<std::pair<int, std::string>>* s = nullptr;
    return s;
  }
  static void receive(int level, CString text) {
    std::lock_guard<std::mutex> lock(mutex());
    if (sink()) sink()->emplace_back(level, std::string(text.data, size_t(text.length)));
  }

  std::vector<std::pair<int, std::string>> lines_;
};

// Owns one handle and destroys it at the end of the scope.
class Mesh {
 public:
  Mesh() = default;
  explicit Mesh(void* handle) : handle_(handle) {}
  ~Mesh() {
    if (handle_) Wold_MeshDestroy(handle_);
  }
  Mesh(Mesh&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
  Mesh& operator=(Mesh&& o) noexcept {
    std::swap(handle_, o.handle_);
    return *this;
  }
  void* get() const { return handle_; }
  void* release() { return std::exchange(handle_, nullptr); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

using Arrays = generated::FlatMesh;

inline NativeMeshData view(Arrays& a) {
  return {{a.coords.data(), int32_t(a.coords.size() / 3), 24}, {a.indices.data(), int32_t(a.indices.size() / 3), 12}};
}

inline Mesh create(Arrays a) {
  const NativeMeshData d = view(a);
  return Mesh(Wold_CreateMesh1(&d));
}

// Unit cube [0, 1]^3 of 12 outward faces.
inline Arrays cubeArrays() {
  return {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1},
          {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5}};
}

inline CapsaVector3d pos(void* h, int v) { return Wold_GetVertexPos(h, v); }
inline bool same(const CapsaVector3d& a, const CapsaVector3d& b, double eps = 1e-12) {
  return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps && std::abs(a.z - b.z) <= eps;
}

// Copies a library-allocated int array out and frees it.
inline std::vector<int> takeInts(NativeArray a) {
  std::vector<int> out;
  if (a.data) out.assign(static_cast<int*>(a.data), static_cast<int*>(a.data) + a.count);
  Wold_ArrayDestroy(a.data);
  return out;
}
inline std::vector<int> takeInts(VectorArrayOutput a) {
  std::vector<int> out;
  if (a.data) out.assign(static_cast<int*>(a.data), static_cast<int*>(a.data) + a.count);
  Wold_ReleaseVectorArrayOutput(&a);
  return out;
}

// Copies a library-allocated Vector3d array out and frees it.
inline std::vector<CapsaVector3d> takePoints(NativeArray a) {
  EXPECT_EQ(a.typeSize, 24);
  std::vector<CapsaVector3d> out;
  if (a.data) out.assign(static_cast<CapsaVector3d*>(a.data), static_cast<CapsaVector3d*>(a.data) + a.count);
  Wold_ArrayDestroy(a.data);
  return out;
}

}  // namespace flathost
