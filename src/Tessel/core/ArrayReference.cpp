/*
 * Holds the out-of-line paths of the reference counts: allocation that reuses a freed slot or
 * grows the array, the checked decrement, and the throwing exits.
 */
#include "Tessel/core/ArrayReference.h"

#include <stdexcept>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/WoldLogger.h"

namespace wold {

int ArrayReference::allocateSlow(int count) {
  if (!freed_.empty()) {
    const int id = freed_.front();
    freed_.pop_front();
    counts_[size_t(id)] = count;
    return id;
  }
  detail::growFor(counts_, counts_.size() + 1);
  counts_.push_back(count);
  return int(counts_.size() - 1);
}

void ArrayReference::refuseIncrease(int id) const {
  // A free slot logs value 0, from -1 + 1, as does an id out of range.
  const int next = inRange(id) ? counts_[size_t(id)] + 1 : 0;
  logError("ArrayReference::Increase: id={} is invalid, value={}", Id<VertTag>(id), next);
  throw std::invalid_argument("reference has worng value");
}

void ArrayReference::DecreaseOrThrow(int id, int n, bool freeAtZero) {
  if (freeAtZero) {
    Decrease(id, n);
    return;
  }
  // Here a count that reaches 0 leaves its slot allocated instead of queueing the id.
  int& c = counts_.at(size_t(id));
  c -= n;
  if (c < 0) throw std::invalid_argument("reference has worng value");
}

void ArrayReference::refuseAt() { throw std::out_of_range("invalid vector subscript"); }

}  // namespace wold
