/*
 * Wraps a std::vector so that elements are reached by one id type, and an id of another kind does
 * not index it by mistake. The members that lengthen the vector call detail::growFor with the
 * coming size before they change it; a new growing member should keep that order. vec_ is public,
 * so code that grows it directly bypasses this step.
 */
#pragma once

#include <cstddef>
#include <vector>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/math/Id.h"

namespace wold {

// A vector indexed by one id kind; indexing does not check the range.
template <class T, class IdType>
class WoldVector {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  WoldVector() = default;
  explicit WoldVector(size_t n) : vec_(n) {}
  WoldVector(size_t n, const T& value) : vec_(n, value) {}
  explicit WoldVector(std::vector<T> v) : vec_(std::move(v)) {}

  // An id of -1 turns into a huge index here, so test for validity first.
  T& operator[](IdType id) noexcept { return vec_[size_t(id.id)]; }
  const T& operator[](IdType id) const noexcept { return vec_[size_t(id.id)]; }

  size_t size() const noexcept { return vec_.size(); }
  bool empty() const noexcept { return vec_.empty(); }
  void reserve(size_t n) { vec_.reserve(n); }
  void resize(size_t n) {
    detail::growFor(vec_, n);
    vec_.resize(n);
  }
  void resize(size_t n, const T& value) {
    detail::growFor(vec_, n);
    vec_.resize(n, value);
  }
  void push_back(const T& value) {
    detail::growFor(vec_, vec_.size() + 1);
    vec_.push_back(value);
  }
  void clear() noexcept { vec_.clear(); }
  T* data() noexcept { return vec_.data(); }
  const T* data() const noexcept { return vec_.data(); }
  iterator begin() noexcept { return vec_.begin(); }
  iterator end() noexcept { return vec_.end(); }
  const_iterator begin() const noexcept { return vec_.begin(); }
  const_iterator end() const noexcept { return vec_.end(); }
  IdType endId() const noexcept { return IdType(vec_.size()); }

  // Stores value at id, growing with default elements when id lies beyond the
  // end (ids must be non-negative).
  void setGrowing(IdType id, const T& value) {
    // With 3 elements, id 5 resizes to 6, leaving 3 and 4 default, id 3 appends, and id 1
    // overwrites.
    const size_t i = size_t(id.id);
    if (i >= vec_.size()) detail::growFor(vec_, i + 1);
    if (i == vec_.size())
      vec_.push_back(value);
    else {
      // value is read after this resize, so it must not refer to an element of this vector.
      if (i > vec_.size()) vec_.resize(i + 1);
      vec_[i] = value;
    }
  }

  std::vector<T> vec_;

  friend bool operator==(const WoldVector&, const WoldVector&) = default;
};

}  // namespace wold
