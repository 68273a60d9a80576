#include "Tessel/core/SmallListSet.h"

#include <algorithm>
#include <stdexcept>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"

namespace wold {

void SmallListSet::reserve(size_t n) {
  slots_.reserve(size_t(kFirstRoom) * n + kTail);
  keys_.reserve(n);
}

SmallListSet::KeyRun SmallListSet::takeRun(int need, int room) {
  if (!freeRuns_.empty() && freeRuns_.back().room >= need) {
    const FreeRun top = freeRuns_.back();
    freeRuns_.pop_back();
    // A long freed run gives up only `room` slots; the rest stays on top.
    const int keep = std::max(need, room);
    if (top.room - keep >= kSmallestRun) {
      freeRuns_.push_back({top.head + keep, top.room - keep});
      return {top.head, 0, keep};
    }
    return {top.head, 0, top.room};
  }
  const int head = int(usedSlots());
  extendSlots(size_t(room));
  return {head, 0, room};
}

void SmallListSet::extendSlots(size_t n) {
  const size_t size = usedSlots() + n + kTail;
  detail::growFor(slots_, size);
  slots_.resize(size, kEmpty);
}

void SmallListSet::freeRun(int head, int room) {
  std::fill_n(slots_.begin() + head, room, kEmpty);
  if (room >= kSmallestRun) freeRuns_.push_back({head, room});
}

void SmallListSet::grow(KeyRun& run) {
  if (size_t(run.head) + size_t(run.room) == usedSlots()) {
    // The last run of the array grows where it is.
    extendSlots(size_t(run.room));
    run.room *= 2;
    return;
  }
  const KeyRun moved = takeRun(2 * run.room, 2 * run.room);
  std::copy_n(slots_.begin() + run.head, run.size, slots_.begin() + moved.head);
  freeRun(run.head, run.room);
  run = {moved.head, run.size, moved.room};
}

void SmallListSet::clear(int key) {
  if (!inKeys(key)) return;
  KeyRun& run = keys_[size_t(key)];
  if (run.size == 0) return;
  // The last value's slot and the room behind it go on the stack last, so the
  // next new list starts where this one ended.
  const int lastAt = run.head + run.size - 1;
  freeRun(run.head, lastAt - run.head);
  freeRun(lastAt, run.head + run.room - lastAt);
  run = kNoRun;
}

void SmallListSet::clearAll() {
  slots_.clear();
  keys_.clear();
  freeRuns_.clear();
}

namespace {

// Most lists are a few values, partly in order already: insertion sort,
// without the library's dispatch, for those.
void sortList(std::vector<int, detail::LineAllocator<int>>::iterator first, int size) {
  if (size > 16) {
    std::sort(first, first + size);
    return;
  }
  for (int i = 1; i < size; ++i) {
    const int x = first[i];
    int j = i;
    for (; j > 0 && first[j - 1] > x; --j) first[j] = first[j - 1];
    first[j] = x;
  }
}

}  // namespace

void SmallListSet::assign(std::span<const int> offsets, std::span<const int> values, bool ascending) {
  clearAll();
  if (offsets.size() < 2) return;
  const size_t keyCount = offsets.size() - 1;
  // Room as a list grown one value at a time would have it.
  auto roomOf = [](int size) {
    int room = kFirstRoom;
    while (room <= size) room *= 2;
    return room;
  };
  // A list that fits the first room sits at its home, so its slots can be
  // found from its key alone. Longer lists follow the homes in key order:
  // each fixed chunk of keys sums their rooms, a running sum gives every
  // chunk its first slot.
  const size_t homes = keyCount * size_t(kFirstRoom);
  constexpr size_t kChunk = size_t(1) << 14;
  const size_t chunks = (keyCount + kChunk - 1) / kChunk;
  std::vector<size_t> chunkStart(chunks + 1, 0);
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    size_t room = 0;
    for (size_t k = c * kChunk; k < std::min(keyCount, (c + 1) * kChunk); ++k)
      if (const int size = offsets[k + 1] - offsets[k]; size >= kFirstRoom) room += size_t(roomOf(size));
    chunkStart[c + 1] = room;
  });
  chunkStart[0] = homes;
  for (size_t c = 0; c < chunks; ++c) chunkStart[c + 1] += chunkStart[c];
  const size_t total = offsets.back() == offsets.front() ? 0 : chunkStart[chunks] + kTail;
  // One array after the other: two fresh arrays mapped at once contend in
  // the kernel. Records and slots are left unset here and set below, chunk
  // by chunk.
  detail::resizeFresh(keys_, keyCount, detail::withEditRoom(keyCount));
  if (total == 0) {
    std::fill(keys_.begin(), keys_.end(), kNoRun);
    return;
  }
  detail::resizeFresh(slots_, total, detail::withEditRoom(total));
  std::fill(slots_.begin() + ptrdiff_t(chunkStart[chunks]), slots_.end(), kEmpty);
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    const size_t firstKey = c * kChunk, endKey = std::min(keyCount, (c + 1) * kChunk);
    std::fill(slots_.begin() + ptrdiff_t(firstKey * kFirstRoom), slots_.begin() + ptrdiff_t(endKey * kFirstRoom), kEmpty);
    std::fill(slots_.begin() + ptrdiff_t(chunkStart[c]), slots_.begin() + ptrdiff_t(chunkStart[c + 1]), kEmpty);
    size_t at = chunkStart[c];
    for (size_t k = firstKey; k < endKey; ++k) {
      const int size = offsets[k + 1] - offsets[k];
      if (size == 0) {
        keys_[k] = kNoRun;
        continue;
      }
      const bool home = size < kFirstRoom;
      const int room = roomOf(size);
      const size_t head = home ? k * size_t(kFirstRoom) : at;
      keys_[k] = {int(head), size, room};
      const auto first = slots_.begin() + ptrdiff_t(head);
      std::copy_n(values.begin() + offsets[k], size, first);
      // Sorted where it lands, while its slots are at hand.
      if (ascending) sortList(first, size);
      if (!home) at += size_t(room);
    }
  });
}

int SmallListSet::front(int key) const {
  if (count(key) == 0) throw std::out_of_range("SmallListSet::front");
  return slots_[size_t(keys_[size_t(key)].head)];
}

bool SmallListSet::contains(int key, int value) const noexcept {
  const ValueRange r = values(key);
  return std::find(r.begin(), r.end(), value) != r.end();
}

bool operator==(const SmallListSet& a, const SmallListSet& b) {
  if (a.keyCount() != b.keyCount()) return false;
  for (size_t k = 0; k < a.keyCount(); ++k) {
    const SmallListSet::ValueRange x = a.values(int(k)), y = b.values(int(k));
    if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
  }
  return true;
}

}  // namespace wold
