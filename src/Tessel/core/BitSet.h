#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"

namespace wold {

// Dynamic bit set over 64-bit words, least significant bit first. The bits at
// or beyond size() in the last word are always zero. Distinct words may be
// written from different threads; the parallel loops split by whole words.
class TESSEL_API BaseBitSet {
 public:
  using size_type = size_t;
  using block_type = uint64_t;
  static constexpr size_type bits_per_block = 64;
  static constexpr size_type npos = std::numeric_limits<size_type>::max();

  BaseBitSet() = default;
  explicit BaseBitSet(size_type n, bool value = false) { resize(n, value); }

  size_type size() const noexcept { return size_; }
  size_type num_blocks() const noexcept { return words_.size(); }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return words_.capacity() * bits_per_block; }

  void resize(size_type n, bool value = false);
  void reserve(size_type bits) { words_.reserve(wordCount(bits)); }
  void clear() noexcept { words_.clear(); size_ = 0; }
  void swap(BaseBitSet& o) noexcept { words_.swap(o.words_); std::swap(size_, o.size_); }

  bool test(size_type i) const noexcept {
    return (words_[i / bits_per_block] >> (i % bits_per_block)) & 1u;
  }
  bool operator[](size_type i) const noexcept { return test(i); }
  BaseBitSet& set(size_type i) noexcept {
    words_[i / bits_per_block] |= block_type(1) << (i % bits_per_block);
    return *this;
  }
  BaseBitSet& set(size_type i, bool value) noexcept { return value ? set(i) : reset(i); }
  BaseBitSet& reset(size_type i) noexcept {
    words_[i / bits_per_block] &= ~(block_type(1) << (i % bits_per_block));
    return *this;
  }
  BaseBitSet& flip(size_type i) noexcept {
    words_[i / bits_per_block] ^= block_type(1) << (i % bits_per_block);
    return *this;
  }
  BaseBitSet& set();    // every bit
  BaseBitSet& reset();  // no bit
  BaseBitSet& flip();   // complement within size()

  size_type count() const noexcept;
  bool any() const noexcept;
  bool none() const noexcept { return !any(); }
  bool all() const noexcept { return count() == size_; }

  size_type find_first() const noexcept;
  size_type find_next(size_type pos) const noexcept;  // first set bit above pos

  // Word access for loops that write whole words from separate threads.
  block_type* data() noexcept { return words_.data(); }
  const block_type* data() const noexcept { return words_.data(); }
  block_type word(size_type k) const noexcept { return words_[k]; }
  void setWord(size_type k, block_type w) noexcept { words_[k] = w; trimIfLast(k); }

  BaseBitSet& operator&=(const BaseBitSet& o);
  BaseBitSet& operator|=(const BaseBitSet& o);
  BaseBitSet& operator^=(const BaseBitSet& o);
  BaseBitSet& operator-=(const BaseBitSet& o);
  BaseBitSet& subtract(const BaseBitSet& o, int k);

  size_type find_last() const noexcept;
  size_type nthSetBit(size_type n) const noexcept;
  // Sets one bit, growing the set to hold it; inline, as edits append one
  // element at a time and the new bit mostly falls in the last word.
  void setGrowing(size_type bit, bool value) {
    if (bit >= size_ && bit < words_.size() * bits_per_block)
      size_ = bit + 1;  // the bits above the old size are already clear
    else if (bit >= size_)
      growTo(bit);
    set(bit, value);
  }

  bool is_subset_of(const BaseBitSet& o) const noexcept;
  bool intersects(const BaseBitSet& o) const noexcept;

 protected:
  static size_type wordCount(size_type bits) noexcept {
    return (bits + bits_per_block - 1) / bits_per_block;
  }
  void trimLast() noexcept;
  void growTo(size_type bit);
  void trimIfLast(size_type k) noexcept {
    if (k + 1 == words_.size()) trimLast();
  }

  std::vector<block_type> words_;
  size_type size_ = 0;
};

// Equal when both hold the same set bits, whatever their sizes.
TESSEL_API bool operator==(const BaseBitSet& a, const BaseBitSet& b) noexcept;

inline BaseBitSet operator&(BaseBitSet a, const BaseBitSet& b) { return a &= b; }
inline BaseBitSet operator|(BaseBitSet a, const BaseBitSet& b) { return a |= b; }
inline BaseBitSet operator^(BaseBitSet a, const BaseBitSet& b) { return a ^= b; }
inline BaseBitSet operator-(BaseBitSet a, const BaseBitSet& b) { return a -= b; }

// A bit set indexed by one id kind. Testing an id at or beyond size() gives
// false without growing.
template <class Tag>
class WoldBitSet : public BaseBitSet {
 public:
  using IdType = Id<Tag>;

  WoldBitSet() = default;
  explicit WoldBitSet(size_type n, bool value = false) : BaseBitSet(n, value) {}
  explicit WoldBitSet(const BaseBitSet& b) : BaseBitSet(b) {}
  explicit WoldBitSet(BaseBitSet&& b) noexcept : BaseBitSet(std::move(b)) {}

  using BaseBitSet::find_first;
  using BaseBitSet::find_next;
  using BaseBitSet::reset;
  using BaseBitSet::set;
  using BaseBitSet::setGrowing;
  using BaseBitSet::test;

  bool test(IdType id) const noexcept {
    return id.id >= 0 && size_type(id.id) < size_ && BaseBitSet::test(size_type(id.id));
  }
  bool operator[](IdType id) const noexcept { return test(id); }
  WoldBitSet& set(IdType id) noexcept { BaseBitSet::set(size_type(id.id)); return *this; }
  WoldBitSet& set(IdType id, bool value) noexcept {
    BaseBitSet::set(size_type(id.id), value);
    return *this;
  }
  WoldBitSet& reset(IdType id) noexcept { BaseBitSet::reset(size_type(id.id)); return *this; }
  void setGrowing(IdType id, bool value) { BaseBitSet::setGrowing(size_type(id.id), value); }

  // Typed searches: Id(-1) when no bit qualifies.
  IdType findFirst() const noexcept { return toId(find_first()); }
  IdType findNext(IdType id) const noexcept { return toId(find_next(size_type(id.id))); }
  IdType findLast() const noexcept { return toId(find_last()); }
  IdType endId() const noexcept { return IdType(size_); }

  WoldBitSet& operator&=(const WoldBitSet& o) { BaseBitSet::operator&=(o); return *this; }
  WoldBitSet& operator|=(const WoldBitSet& o) { BaseBitSet::operator|=(o); return *this; }
  WoldBitSet& operator^=(const WoldBitSet& o) { BaseBitSet::operator^=(o); return *this; }
  WoldBitSet& operator-=(const WoldBitSet& o) { BaseBitSet::operator-=(o); return *this; }
  friend WoldBitSet operator&(WoldBitSet a, const WoldBitSet& b) { return a &= b; }
  friend WoldBitSet operator|(WoldBitSet a, const WoldBitSet& b) { return a |= b; }
  friend WoldBitSet operator^(WoldBitSet a, const WoldBitSet& b) { return a ^= b; }
  friend WoldBitSet operator-(WoldBitSet a, const WoldBitSet& b) { return a -= b; }

  // Range-for over the set bits in ascending order.
  class const_iterator {
   public:
    using value_type = IdType;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const WoldBitSet* s, size_type pos) : set_(s), pos_(pos) {}
    IdType operator*() const noexcept { return IdType(pos_); }
    const_iterator& operator++() noexcept { pos_ = set_->find_next(pos_); return *this; }
    const_iterator operator++(int) noexcept { auto o = *this; ++*this; return o; }
    bool operator==(const const_iterator& o) const noexcept { return pos_ == o.pos_; }

   private:
    const WoldBitSet* set_ = nullptr;
    size_type pos_ = npos;
  };
  const_iterator begin() const noexcept { return {this, find_first()}; }
  const_iterator end() const noexcept { return {this, npos}; }

 private:
  static IdType toId(size_type pos) noexcept { return pos == npos ? IdType() : IdType(pos); }
};

using VertBitSet = WoldBitSet<VertTag>;
using EdgeBitSet = WoldBitSet<EdgeTag>;
using FaceBitSet = WoldBitSet<FaceTag>;
using HEdgeBitSet = WoldBitSet<HEdgeTag>;

}  // namespace wold
