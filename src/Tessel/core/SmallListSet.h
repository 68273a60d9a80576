#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tessel/TesselApi.h"

namespace wold {

// All per-key singly linked lists of 32-bit values in one node array, with a
// last-in first-out stack of free nodes: once grown, adding and removing
// allocates nothing. The mesh keeps each vertex's edge list here.
class TESSEL_API SmallListSet {
 public:
  struct Node {
    int value = -1;
    int next = -1;
  };

  void reserve(size_t n);
  // False, changing nothing, when the value is already in the key's list.
  bool add(int key, int value);
  bool remove(int key, int value);
  void clear(int key);
  void clearAll();
  // Throws std::out_of_range("SmallListSet::front") for a key without values.
  int front(int key) const;

  bool empty(int key) const noexcept { return headOf(key) < 0; }
  size_t count(int key) const noexcept;
  bool contains(int key, int value) const noexcept;
  size_t keyCount() const noexcept { return heads_.size(); }

  // Walks one key's list from the head.
  class ValueRange {
   public:
    class iterator {
     public:
      using value_type = int;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const Node* nodes, int at) : nodes_(nodes), at_(at) {}
      int operator*() const noexcept { return nodes_[at_].value; }
      iterator& operator++() noexcept { at_ = nodes_[at_].next; return *this; }
      iterator operator++(int) noexcept { auto o = *this; ++*this; return o; }
      bool operator==(const iterator& o) const noexcept { return at_ == o.at_; }

     private:
      const Node* nodes_ = nullptr;
      int at_ = -1;
    };
    ValueRange(const Node* nodes, int head) : nodes_(nodes), head_(head) {}
    iterator begin() const noexcept { return {nodes_, head_}; }
    iterator end() const noexcept { return {nodes_, -1}; }

   private:
    const Node* nodes_;
    int head_;
  };
  ValueRange values(int key) const noexcept { return {m_container.data(), headOf(key)}; }

  // Node-level walk for a cursor that must outlive growth of the node array
  // (the lazy list sequences keep a node index across their suspensions).
  int headNode(int key) const noexcept { return headOf(key); }
  const Node& node(int at) const noexcept { return m_container[size_t(at)]; }

  friend bool operator==(const SmallListSet&, const SmallListSet&) = default;

 private:
  int headOf(int key) const noexcept {
    return key >= 0 && size_t(key) < heads_.size() ? heads_[size_t(key)] : -1;
  }
  int takeNode();

  std::vector<Node> m_container;
  std::vector<int> heads_;
  std::vector<int> m_notAllocatedIdx;
};

}  // namespace wold
