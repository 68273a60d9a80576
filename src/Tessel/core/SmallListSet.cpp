#include "Tessel/core/SmallListSet.h"

#include <stdexcept>

#include "Tessel/math/WoldAssert.h"

namespace wold {

void SmallListSet::reserve(size_t n) {
  m_container.reserve(4 * n);
  heads_.reserve(n);
  m_notAllocatedIdx.reserve(4 * n);
}

int SmallListSet::takeNode() {
  if (!m_notAllocatedIdx.empty()) {
    const int dataIdx = m_notAllocatedIdx.back();
    m_notAllocatedIdx.pop_back();
    // A node pushed twice would end up in two lists at once.
    if (!m_notAllocatedIdx.empty()) WOLD_ASSERT(m_notAllocatedIdx.back() != dataIdx);
    return dataIdx;
  }
  m_container.push_back({});
  return int(m_container.size() - 1);
}

bool SmallListSet::add(int key, int value) {
  if (key < 0) return false;
  if (size_t(key) >= heads_.size()) heads_.resize(size_t(key) + 1, -1);
  int last = -1;
  for (int at = heads_[size_t(key)]; at >= 0; at = m_container[size_t(at)].next) {
    if (m_container[size_t(at)].value == value) return false;
    last = at;
  }
  const size_t dataIdx = size_t(takeNode());
  WOLD_ASSERT(dataIdx != m_container.size());
  m_container[dataIdx] = {value, -1};
  if (last < 0)
    heads_[size_t(key)] = int(dataIdx);
  else
    m_container[size_t(last)].next = int(dataIdx);
  return true;
}

bool SmallListSet::remove(int key, int value) {
  const int head = headOf(key);
  int prev = -1;
  for (int at = head; at >= 0; prev = at, at = m_container[size_t(at)].next) {
    Node& node = m_container[size_t(at)];
    if (node.value != value) continue;
    if (prev < 0)
      heads_[size_t(key)] = node.next;
    else
      m_container[size_t(prev)].next = node.next;
    node.next = -1;
    m_notAllocatedIdx.push_back(at);
    return true;
  }
  return false;
}

void SmallListSet::clear(int key) {
  int at = headOf(key);
  if (at < 0) return;
  heads_[size_t(key)] = -1;
  while (at >= 0) {
    const int next = m_container[size_t(at)].next;
    m_container[size_t(at)] = {-1, -1};
    m_notAllocatedIdx.push_back(at);
    at = next;
  }
}

void SmallListSet::clearAll() {
  m_container.clear();
  heads_.clear();
  m_notAllocatedIdx.clear();
}

int SmallListSet::front(int key) const {
  const int head = headOf(key);
  if (head < 0) throw std::out_of_range("SmallListSet::front");
  return m_container[size_t(head)].value;
}

size_t SmallListSet::count(int key) const noexcept {
  size_t n = 0;
  for (int at = headOf(key); at >= 0; at = m_container[size_t(at)].next) ++n;
  return n;
}

bool SmallListSet::contains(int key, int value) const noexcept {
  for (int at = headOf(key); at >= 0; at = m_container[size_t(at)].next)
    if (m_container[size_t(at)].value == value) return true;
  return false;
}

}  // namespace wold
