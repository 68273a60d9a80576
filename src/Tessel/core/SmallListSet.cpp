#include "Tessel/core/SmallListSet.h"

#include <algorithm>
#include <stdexcept>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"

namespace wold {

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
  detail::resizeFresh(keys_, offsets.size() - 1);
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
  if (slots_.capacity() < total)
    slots_ = detail::freshVector<int>(total, kEmpty);
  else
    slots_.assign(total, kEmpty);
  Parallel::For(size_t(0), keys_.size(), Parallel::CallSimplyMaker{}, [&](size_t k) {
    if (keys_[k].size > 0) std::copy_n(values.begin() + offsets[k], keys_[k].size, slots_.begin() + keys_[k].head);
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
