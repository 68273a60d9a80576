/*
 * Implements the whole-set work of the bit set one 64-bit word at a time: resizing, counting,
 * searching and combining. Counting, searching and comparing read the words unmasked, so resize,
 * set and flip end in trimLast to keep the bits past size_ zero. Of the combining operators,
 * intersection can shrink the set, union and symmetric difference can grow it, and subtraction
 * keeps its size.
 */
#include "Tessel/core/BitSet.h"

#include <algorithm>

namespace wold {

namespace {
constexpr uint64_t kAll = ~uint64_t(0);
}

// A tail of 0 means the last word is full; the mask would then be 0 and wipe it. With size_ 70 the
// tail is 6 and the mask 0x3f keeps bits 64 to 69.
void BaseBitSet::trimLast() noexcept {
  const size_type tail = size_ % bits_per_block;
  if (tail != 0 && !words_.empty()) words_.back() &= (uint64_t(1) << tail) - 1;
}

void BaseBitSet::resize(size_type n, bool value) {
  const size_type oldSize = size_;
  if (value && n > oldSize && oldSize % bits_per_block != 0) {
    // Fill the unused high bits of the old last word before growing.
    words_.back() |= kAll << (oldSize % bits_per_block);
  }
  // Only newly added words get the fill value. After a shrink, trimLast clears the cut bits, so a
  // later growth finds them zero.
  words_.resize(wordCount(n), value ? kAll : 0);
  size_ = n;
  trimLast();
}

BaseBitSet& BaseBitSet::set() {
  std::fill(words_.begin(), words_.end(), kAll);
  trimLast();
  return *this;
}

BaseBitSet& BaseBitSet::reset() {
  std::fill(words_.begin(), words_.end(), 0);
  return *this;
}

BaseBitSet& BaseBitSet::flip() {
  for (auto& w : words_) w = ~w;
  trimLast();
  return *this;
}

BaseBitSet::size_type BaseBitSet::count() const noexcept {
  size_type n = 0;
  for (uint64_t w : words_) n += size_type(std::popcount(w));
  return n;
}

bool BaseBitSet::any() const noexcept {
  return std::any_of(words_.begin(), words_.end(), [](uint64_t w) { return w != 0; });
}

BaseBitSet::size_type BaseBitSet::find_first() const noexcept {
  for (size_type k = 0; k < words_.size(); ++k)
    if (words_[k]) return k * bits_per_block + size_type(std::countr_zero(words_[k]));
  return npos;
}

BaseBitSet::size_type BaseBitSet::find_next(size_type pos) const noexcept {
  // Without this test npos + 1 would wrap to 0 and restart the search at the first bit.
  if (pos == npos) return npos;
  const size_type start = pos + 1;
  if (start >= size_) return npos;
  size_type k = start / bits_per_block;
  // For pos 69 the search starts at bit 6 of word 1, so the mask drops that word's bits 0 to 5.
  uint64_t w = words_[k] & (kAll << (start % bits_per_block));
  while (true) {
    if (w) return k * bits_per_block + size_type(std::countr_zero(w));
    if (++k >= words_.size()) return npos;
    w = words_[k];
  }
}

BaseBitSet::size_type BaseBitSet::find_last() const noexcept {
  for (size_type k = words_.size(); k-- > 0;)
    if (words_[k]) return k * bits_per_block + (bits_per_block - 1 - size_type(std::countl_zero(words_[k])));
  return npos;
}

// n counts from zero. Words are skipped by their popcount, then the lowest set bit is dropped n
// times: n = 2 in the word 0b1011 leaves 0b1000, position 3. The result is npos when n >= count().
BaseBitSet::size_type BaseBitSet::nthSetBit(size_type n) const noexcept {
  for (size_type k = 0; k < words_.size(); ++k) {
    uint64_t w = words_[k];
    const size_type c = size_type(std::popcount(w));
    if (n >= c) {
      n -= c;
      continue;
    }
    while (n-- > 0) w &= w - 1;
    return k * bits_per_block + size_type(std::countr_zero(w));
  }
  return npos;
}

void BaseBitSet::growTo(size_type bit) {
  size_type cap = words_.capacity() * bits_per_block;
  // Doubling keeps repeated appends from moving the words each time; a capacity of 128 bits
  // becomes 256 for bit 128. A capacity of 0 cannot be doubled and goes straight to resize.
  if (cap != 0 && cap < bit + 1) {
    while (cap < bit + 1) cap *= 2;
    reserve(cap);
  }
  resize(bit + 1);
}

BaseBitSet& BaseBitSet::operator&=(const BaseBitSet& o) {
  if (o.size_ < size_) resize(o.size_);
  for (size_type k = 0; k < words_.size(); ++k) words_[k] &= o.words_[k];
  return *this;
}

BaseBitSet& BaseBitSet::operator|=(const BaseBitSet& o) {
  if (o.size_ > size_) resize(o.size_);
  for (size_type k = 0; k < o.words_.size(); ++k) words_[k] |= o.words_[k];
  return *this;
}

BaseBitSet& BaseBitSet::operator^=(const BaseBitSet& o) {
  if (o.size_ > size_) resize(o.size_);
  for (size_type k = 0; k < o.words_.size(); ++k) words_[k] ^= o.words_[k];
  return *this;
}

BaseBitSet& BaseBitSet::operator-=(const BaseBitSet& o) {
  const size_type n = std::min(words_.size(), o.words_.size());
  for (size_type k = 0; k < n; ++k) words_[k] &= ~o.words_[k];
  return *this;
}

// Shifts o up by k whole words, or down for negative k, before subtracting. With k = 1, four own
// words and two in o, words 1 and 2 lose the bits of o's words 0 and 1. Signed arithmetic keeps
// the bounds right for negative k.
BaseBitSet& BaseBitSet::subtract(const BaseBitSet& o, int k) {
  const long long own = static_cast<long long>(words_.size());
  const long long lo = std::max<long long>(k, 0);
  const long long hi = std::min<long long>(own, static_cast<long long>(o.words_.size()) + k);
  for (long long i = lo; i < hi; ++i) words_[size_type(i)] &= ~o.words_[size_type(i - k)];
  return *this;
}

bool BaseBitSet::is_subset_of(const BaseBitSet& o) const noexcept {
  for (size_type k = 0; k < words_.size(); ++k) {
    const uint64_t ow = k < o.words_.size() ? o.words_[k] : 0;
    if (words_[k] & ~ow) return false;
  }
  return true;
}

bool BaseBitSet::intersects(const BaseBitSet& o) const noexcept {
  const size_type n = std::min(words_.size(), o.words_.size());
  for (size_type k = 0; k < n; ++k)
    if (words_[k] & o.words_[k]) return true;
  return false;
}

bool operator==(const BaseBitSet& a, const BaseBitSet& b) noexcept {
  const BaseBitSet& shorter = a.num_blocks() <= b.num_blocks() ? a : b;
  const BaseBitSet& longer = a.num_blocks() <= b.num_blocks() ? b : a;
  for (BaseBitSet::size_type k = 0; k < shorter.num_blocks(); ++k)
    if (shorter.word(k) != longer.word(k)) return false;
  for (BaseBitSet::size_type k = shorter.num_blocks(); k < longer.num_blocks(); ++k)
    if (longer.word(k) != 0) return false;
  return true;
}

}  // namespace wold
