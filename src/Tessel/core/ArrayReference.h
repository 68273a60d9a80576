#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/FreshMemory.h"

namespace wold {

// Reference counts of one element kind (-1 free, 0 allocated but unused,
// >= 1 in use) and the first-in first-out queue of freed ids, so freed slots
// are reused oldest first.
class TESSEL_API ArrayReference {
 public:
  // Oldest freed id, else a new slot; its count becomes `count`.
  int Allocate(int count = 0) {
    if (freed_.empty() && counts_.size() < counts_.capacity()) {
      counts_.push_back(count);
      return int(counts_.size() - 1);
    }
    return allocateSlow(count);
  }
  // Throws std::invalid_argument("reference has worng value") and changes
  // nothing when id is out of range or free.
  [[gnu::always_inline]] void Increase(int id) {
    if (inRange(id) && counts_[size_t(id)] >= 0)
      ++counts_[size_t(id)];
    else
      refuseIncrease(id);
  }
  // Frees the slot when the count drops to 0 or below; a free or
  // out-of-range id is left alone.
  [[gnu::always_inline]] void Decrease(int id, int n = 1) {
    if (!inRange(id)) return;
    int& c = counts_[size_t(id)];
    if (c < 0) return;
    c = c == 0 ? 0 : c - n;
    if (c <= 0) release(id);
  }
  void DecreaseOrThrow(int id, int n, bool freeAtZero);
  // Range-tested read; throws std::out_of_range("invalid vector subscript").
  int At(int id) const {
    if (!inRange(id)) refuseAt();
    return counts_[size_t(id)];
  }

  int operator[](int id) const noexcept { return counts_[size_t(id)]; }
  int& operator[](int id) noexcept { return counts_[size_t(id)]; }
  size_t size() const noexcept { return counts_.size(); }
  size_t freeCount() const noexcept { return freed_.size(); }
  bool inRange(int id) const noexcept { return id >= 0 && size_t(id) < counts_.size(); }
  bool isValid(int id) const noexcept { return inRange(id) && counts_[size_t(id)] >= 1; }
  bool isAllocated(int id) const noexcept { return inRange(id) && counts_[size_t(id)] >= 0; }

  // Starts loading a count an edit is about to change; any id may be named.
  void prefetch(int id) const noexcept { detail::hintElement(counts_.data(), id); }

  void reserve(size_t n) { counts_.reserve(n); }
  // Every slot allocated with the given counts; no freed ids.
  void assign(std::vector<int> counts) {
    counts_ = std::move(counts);
    freed_.clear();
  }
  void clear() noexcept { counts_.clear(); freed_.clear(); }
  const std::vector<int>& counts() const noexcept { return counts_; }
  const std::deque<int>& freed() const noexcept { return freed_; }

  friend bool operator==(const ArrayReference&, const ArrayReference&) = default;

 private:
  // Inline: a collapse frees six ids.
  void release(int id) {
    counts_[size_t(id)] = -1;
    freed_.push_back(id);
  }
  int allocateSlow(int count);
  [[noreturn]] void refuseIncrease(int id) const;
  [[noreturn]] static void refuseAt();

  std::vector<int> counts_;
  std::deque<int> freed_;
};

}  // namespace wold
