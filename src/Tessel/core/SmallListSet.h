#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Tessel/TesselApi.h"
#include "Tessel/core/FreshMemory.h"

namespace wold {

// All per-key lists of 32-bit values in one slot array. Each key's values sit
// in one contiguous run of slots, in the order they were added, so a walk is
// a scan of adjacent memory rather than a chase through linked nodes. A run
// always keeps at least one empty slot after its last value; when it fills,
// it grows in place at the end of the array or moves to the end with twice
// the room. Freed runs are kept on a last-in first-out stack and new lists
// start in the most recently freed one; clearing a list frees its last value's
// slot (with the room behind it) last, so the next new list starts there.
// Once grown, adding and removing allocate nothing. Lists assigned in bulk
// that fit kFirstRoom slots start at kFirstRoom times their key (their home),
// longer ones after all the homes.
//
// The value INT_MIN marks an empty slot and cannot be stored.
class TESSEL_API SmallListSet {
 public:
  // One slot seen as a list node: next is the slot of the following value of
  // the same list, -1 after the last; an empty slot reads {-1, -1}.
  struct Node {
    int value = -1;
    int next = -1;
  };

  void reserve(size_t n);
  // False, changing nothing, when the value is already in the key's list (or
  // is INT_MIN, or the key is negative). Inline: every edit calls these.
  // append and remove are forced inline, as GCC otherwise calls them from
  // the flip and spills its registers around each call.
  bool add(int key, int value) { return !contains(key, value) && append(key, value); }
  // As add for a value known to be in no list, such as an id just
  // allocated: the list is not scanned, so on a large mesh its slots are only
  // written, never waited for.
  [[gnu::always_inline]] bool append(int key, int value) {
    if (key < 0 || value == kEmpty) return false;
    if (size_t(key) >= keys_.size()) {
      detail::growFor(keys_, size_t(key) + 1);
      keys_.resize(size_t(key) + 1, kNoRun);
    }
    KeyRun& run = keys_[size_t(key)];
    if (run.head < 0)
      run = takeRun(kSmallestRun, kFirstRoom);
    else if (run.size + 1 == run.room)
      grow(run);
    slots_[size_t(run.head + run.size)] = value;
    ++run.size;
    return true;
  }
  [[gnu::always_inline]] bool remove(int key, int value) {
    if (!inKeys(key)) return false;
    KeyRun& run = keys_[size_t(key)];
    const int size = run.size;
    if (size == 0) return false;
#if defined(__SSE2__)
    if (atHome(run, key)) [[likely]]
      return removeInBlock(run, homeBlock(slots_.data(), key), value);
#endif
    int* first = slots_.data() + run.head;
#if defined(__SSE2__)
    if (size <= 8 && run.room >= 8) return removeInBlock(run, first, value);
#endif
    // One pass with no branch on the values: from the match on, each slot
    // takes its successor's value, and the last one the empty slot behind
    // it. Without a match every slot keeps its value.
    bool found = false;
    for (int i = 0; i < size; ++i) {
      found |= first[i] == value;
      first[i] = first[i + int(found)];
    }
    run.size -= int(found);
    return found;
  }
  void clear(int key);
  void clearAll();
  // Replaces every list: key k gets values[offsets[k] .. offsets[k + 1]) in
  // that order, or in ascending order when asked (offsets has one entry more
  // than there are keys). The values must be distinct per key and not
  // INT_MIN. A list that fits kFirstRoom slots takes its home block; longer
  // lists follow all the homes in key order.
  void assign(std::span<const int> offsets, std::span<const int> values, bool ascending = false);
  // Throws std::out_of_range("SmallListSet::front") for a key without values.
  int front(int key) const;

  // True when the two keys' lists hold a common value. Two lists in their
  // home blocks are compared whole, every slot against every slot; otherwise
  // the first list is read eight values at a time into four-lane compares
  // against each value of the second.
  bool shareValue(int key1, int key2) const noexcept {
    if (atHome(key1) && atHome(key2)) [[likely]]
      return homesMeet(homeBlock(slots_.data(), key1), homeBlock(slots_.data(), key2));
    const ValueRange a = values(key1), b = values(key2);
    for (size_t i = 0; i < a.size(); i += 8)
      if (blockMeets(a, i, b)) return true;
    return false;
  }

  bool empty(int key) const noexcept { return count(key) == 0; }
  size_t count(int key) const noexcept { return inKeys(key) ? size_t(keys_[size_t(key)].size) : 0; }
  bool contains(int key, int value) const noexcept;
  size_t keyCount() const noexcept { return keys_.size(); }

  // The values of one key's list, first to last; invalidated when that list
  // grows.
  class ValueRange {
   public:
    using iterator = const int*;
    ValueRange(const int* first, const int* last) : first_(first), last_(last) {}
    iterator begin() const noexcept { return first_; }
    iterator end() const noexcept { return last_; }
    size_t size() const noexcept { return size_t(last_ - first_); }

   private:
    const int* first_;
    const int* last_;
  };
  ValueRange values(int key) const noexcept {
    if (!inKeys(key) || keys_[size_t(key)].size == 0) return {nullptr, nullptr};
    const KeyRun& run = keys_[size_t(key)];
    if (atHome(run, key)) [[likely]] {
      const int* first = homeBlock(slots_.data(), key);
      return {first, first + run.size};
    }
    const int* first = slots_.data() + run.head;
    return {first, first + run.size};
  }

  // Slot-level walk for a cursor that must outlive growth of other lists (the
  // lazy list sequences keep a slot across their suspensions).
  int headNode(int key) const noexcept { return count(key) ? keys_[size_t(key)].head : -1; }
  Node node(int at) const noexcept {
    const int value = slots_[size_t(at)];
    if (value == kEmpty) return {};
    return {value, slots_[size_t(at) + 1] == kEmpty ? -1 : at + 1};
  }

  // Equal when every key holds the same values in the same order.
  friend TESSEL_API bool operator==(const SmallListSet& a, const SmallListSet& b);

  // Hints that a key's list is about to be walked or edited: the first loads
  // the key's run record, the second (once that record is at hand) its
  // values. Neither changes anything, and any key may be named.
  void prefetchKey(int key) const noexcept { detail::hintElement(keys_.data(), key); }
  // The key's home block is hinted too: it needs no record, so it starts
  // loading at once, and most lists of a built mesh are there.
  [[gnu::always_inline]] void prefetchValues(int key) const noexcept {
    detail::hintElement(slots_.data(), ptrdiff_t(key) * kFirstRoom);
    if (inKeys(key)) detail::hintElement(slots_.data(), keys_[size_t(key)].head);
  }

 private:
  static constexpr int kEmpty = INT_MIN;
  // Room of a list's first run: a vertex of a triangle mesh rarely has more
  // than seven edges, so most lists never move.
  static constexpr int kFirstRoom = 8;
  // A run needs one value slot and the empty slot behind it.
  static constexpr int kSmallestRun = 2;
  // Empty slots kept behind the last run, so that eight slots from any value
  // on can be loaded at once.
  static constexpr size_t kTail = 8;

  // Left unset when made, so that assign fills the records in parallel;
  // every other new record is given kNoRun.
  struct KeyRun {
    int head;  // first slot of the run, -1 without one
    int size;  // values held
    int room;  // slots of the run (always above size)
  };
  static constexpr KeyRun kNoRun{-1, 0, 0};
  struct FreeRun {
    int head;
    int room;
  };

  // A list built by assign that fits one block of kFirstRoom slots lives at
  // its home, slot kFirstRoom * key, and stays there until it outgrows it.
  static bool atHome(const KeyRun& run, int key) noexcept {
    return run.room == kFirstRoom && int64_t(run.head) == int64_t(key) * kFirstRoom;
  }
  bool atHome(int key) const noexcept { return inKeys(key) && atHome(keys_[size_t(key)], key); }
  // The home block's address, formed from the key alone and hidden from the
  // optimiser, which would otherwise take it from the run record it equals
  // or fold the test of atHome into a select. Loads from it then start when
  // the key is known, beside the record's own load and not after it: on a
  // large mesh that takes one miss off the chain.
  template <class T>
  static T* homeBlock(T* slots, int key) noexcept {
    T* at = slots + size_t(key) * kFirstRoom;
#if defined(__GNUC__)
    __asm__ volatile("" : "+r"(at));
#endif
    return at;
  }
  // Whether two home blocks hold a common value. Each slot of one is compared
  // with each of the other; the slots past a list's end all hold the empty
  // marker, so only x's occupied lanes count.
  static bool homesMeet(const int* x, const int* y) noexcept {
    using Lanes = int __attribute__((vector_size(16)));
    Lanes xLo, xHi, yLo, yHi;
    std::memcpy(&xLo, x, sizeof xLo);
    std::memcpy(&xHi, x + 4, sizeof xHi);
    std::memcpy(&yLo, y, sizeof yLo);
    std::memcpy(&yHi, y + 4, sizeof yHi);
    Lanes hitsLo = {}, hitsHi = {};
    for (int j = 0; j < 4; ++j) {
      hitsLo |= (xLo == yLo[j]) | (xLo == yHi[j]);
      hitsHi |= (xHi == yLo[j]) | (xHi == yHi[j]);
    }
    const Lanes hits = (hitsLo & (xLo != kEmpty)) | (hitsHi & (xHi != kEmpty));
    return (hits[0] | hits[1] | hits[2] | hits[3]) != 0;
  }
  // Whether values [i, i + 8) of a (as far as it goes) hold a value of b.
  // The eight slots are loaded whole, past the list's end if need be: the
  // slot array keeps kTail slots behind its last run, and the lanes past the
  // end are masked off.
  static bool blockMeets(const ValueRange& a, size_t i, const ValueRange& b) noexcept {
    using Lanes = int __attribute__((vector_size(16)));
    Lanes lo, hi;
    std::memcpy(&lo, a.begin() + i, sizeof lo);
    std::memcpy(&hi, a.begin() + i + 4, sizeof hi);
    Lanes hitsLo = {}, hitsHi = {};
    for (const int y : b) {
      hitsLo |= lo == y;
      hitsHi |= hi == y;
    }
    const int left = int(a.size() - i);
    constexpr Lanes kLane = {0, 1, 2, 3};
    const Lanes hits = (hitsLo & (kLane < left)) | (hitsHi & (kLane + 4 < left));
    return (hits[0] | hits[1] | hits[2] | hits[3]) != 0;
  }
#if defined(__SSE2__)
  // remove for a list of at most eight values in a run of at least eight
  // slots: the run's first eight slots are read, closed up over the match
  // and written back whole, with no branch on where the value was. The slots
  // past the list's end hold the empty value, so the last slot takes it.
  static bool removeInBlock(KeyRun& run, int* first, int value) noexcept {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 4));
    const __m128i v = _mm_set1_epi32(value);
    const unsigned hits = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, v)))) |
                          unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(hi, v)))) << 4;
    const unsigned inList = hits & ((1u << run.size) - 1);
    if (inList == 0) return false;
    const __m128i at = _mm_set1_epi32(std::countr_zero(inList));
    const __m128i nextLo = _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));
    const __m128i nextHi = _mm_or_si128(_mm_srli_si128(hi, 4), _mm_slli_si128(_mm_set1_epi32(kEmpty), 12));
    const __m128i keepLo = _mm_cmpgt_epi32(at, _mm_setr_epi32(0, 1, 2, 3));
    const __m128i keepHi = _mm_cmpgt_epi32(at, _mm_setr_epi32(4, 5, 6, 7));
    lo = _mm_or_si128(_mm_and_si128(keepLo, lo), _mm_andnot_si128(keepLo, nextLo));
    hi = _mm_or_si128(_mm_and_si128(keepHi, hi), _mm_andnot_si128(keepHi, nextHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 4), hi);
    --run.size;
    return true;
  }
#endif
  bool inKeys(int key) const noexcept { return key >= 0 && size_t(key) < keys_.size(); }
  // The top freed run when it has at least `need` slots (cut to `room` when
  // much longer), else `room` new slots at the end of the array.
  KeyRun takeRun(int need, int room);
  void freeRun(int head, int room);
  void grow(KeyRun& run);
  // Slots up to the end of the last run.
  size_t usedSlots() const noexcept { return slots_.empty() ? 0 : slots_.size() - kTail; }
  // Appends n empty slots after the last run.
  void extendSlots(size_t n);

  // Line-aligned, so that each home block lies in one cache line.
  std::vector<int, detail::LineAllocator<int>> slots_;
  std::vector<KeyRun, detail::ScratchAllocator<KeyRun>> keys_;
  std::vector<FreeRun> freeRuns_;
};

}  // namespace wold
