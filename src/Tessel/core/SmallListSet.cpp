#include "Tessel/core/SmallListSet.h"

#include <algorithm>
#include <stdexcept>

namespace wold {

namespace {

// Room of a list's first run: a vertex of a triangle mesh rarely has more
// than seven edges, so most lists never move.
constexpr int kFirstRoom = 8;
// A run needs one value slot and the empty slot behind it.
constexpr int kSmallestRun = 2;

}  // namespace

void SmallListSet::reserve(size_t n) {
  slots_.reserve(size_t(kFirstRoom) * n);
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
  const int head = int(slots_.size());
  slots_.resize(slots_.size() + size_t(room), kEmpty);
  return {head, 0, room};
}

void SmallListSet::freeRun(int head, int room) {
  std::fill_n(slots_.begin() + head, room, kEmpty);
  if (room >= kSmallestRun) freeRuns_.push_back({head, room});
}

void SmallListSet::grow(KeyRun& run) {
  if (size_t(run.head) + size_t(run.room) == slots_.size()) {
    // The last run of the array grows where it is.
    slots_.resize(slots_.size() + size_t(run.room), kEmpty);
    run.room *= 2;
    return;
  }
  const KeyRun moved = takeRun(2 * run.room, 2 * run.room);
  std::copy_n(slots_.begin() + run.head, run.size, slots_.begin() + moved.head);
  freeRun(run.head, run.room);
  run = {moved.head, run.size, moved.room};
}

bool SmallListSet::add(int key, int value) {
  if (key < 0 || value == kEmpty) return false;
  if (size_t(key) >= keys_.size()) keys_.resize(size_t(key) + 1);
  KeyRun& run = keys_[size_t(key)];
  if (run.head < 0) {
    run = takeRun(kSmallestRun, kFirstRoom);
  } else {
    const int* first = slots_.data() + run.head;
    if (std::find(first, first + run.size, value) != first + run.size) return false;
    if (run.size + 1 == run.room) grow(run);
  }
  slots_[size_t(run.head + run.size)] = value;
  ++run.size;
  return true;
}

bool SmallListSet::remove(int key, int value) {
  if (!inKeys(key)) return false;
  KeyRun& run = keys_[size_t(key)];
  if (run.size == 0) return false;
  int* first = slots_.data() + run.head;
  int* last = first + run.size;
  int* at = std::find(first, last, value);
  if (at == last) return false;
  // Lists are short: a plain loop beats a call to memmove.
  for (; at + 1 < last; ++at) at[0] = at[1];
  *at = kEmpty;
  --run.size;
  return true;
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
  run = KeyRun{};
}

void SmallListSet::clearAll() {
  slots_.clear();
  keys_.clear();
  freeRuns_.clear();
}

void SmallListSet::assign(const std::vector<int>& offsets, const std::vector<int>& values) {
  clearAll();
  if (offsets.size() < 2) return;
  keys_.resize(offsets.size() - 1);
  size_t total = 0;
  for (size_t k = 0; k < keys_.size(); ++k) {
    const int size = offsets[k + 1] - offsets[k];
    if (size == 0) continue;
    // Room as a list grown one value at a time would have it.
    int room = kFirstRoom;
    while (room <= size) room *= 2;
    keys_[k] = {int(total), size, room};
    total += size_t(room);
  }
  slots_.assign(total, kEmpty);
  for (size_t k = 0; k < keys_.size(); ++k)
    if (keys_[k].size > 0) std::copy_n(values.begin() + offsets[k], keys_[k].size, slots_.begin() + keys_[k].head);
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
