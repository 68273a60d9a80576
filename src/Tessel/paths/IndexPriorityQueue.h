#pragma once

#include <concepts>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "Tessel/core/WoldLogger.h"
#include "Tessel/math/Id.h"

namespace wold {

// A binary min-heap of element ids, stored 1-based in an array and indexed by
// id, so a queued id's priority can be lowered or raised in place. Size it to
// the id slots at construction: Insert, Update and Dequeue then take
// O(log count) moves and allocate nothing.
//
// Equal priorities: a new or raised node rises above a parent of equal
// priority, a lowered node never sinks below an equal child, and of two equal
// children the left one rises.
template <class Priority = double, class IdType = int>
class IndexPriorityQueue {
 public:
  // The priority comes first so a node of a double and two 32-bit ints packs
  // into 16 bytes.
  struct Node {
    Priority priority = Priority(0);
    IdType id = IdType(-1);
    int heapIndex = 0;
  };

  explicit IndexPriorityQueue(size_t n) : nodes_(n), positions_(n, -1) {}

  // Number of queued ids.
  int count() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  // False for a negative id. An id beyond the arrays grows them (to twice
  // their size, or to id + 1 when that is not enough) with a warning.
  // Inserting a queued id again leaves two nodes of it: test Contains first.
  bool Insert(IdType id, Priority priority) {
    const int i = index(id);
    if (i < 0) return false;
    const size_t s = positions_.size();
    if (size_t(i) >= s) {
      const size_t grown = size_t(i) - s + 1 < s ? 2 * s : size_t(i) + 1;
      if (nodes_.size() < grown) nodes_.resize(grown);
      positions_.resize(grown, -1);
      logWarn("IndexPriorityQueue.Insert: tried to add node that is outside queue. auto increase.");
    }
    ++count_;
    if (nodes_.size() <= size_t(count_)) nodes_.resize(size_t(count_) + 1);
    place(count_, Node{priority, id, count_});
    SiftUp(count_);
    return true;
  }

  // A dequeued id keeps a stale slot number, which a later node may occupy,
  // so the slot's own id is compared as well.
  bool Contains(IdType id) const noexcept {
    const int i = index(id);
    if (i < 0 || size_t(i) >= positions_.size()) return false;
    const int p = positions_[size_t(i)];
    return p >= 1 && p <= count_ && nodes_[size_t(p)].id == id;
  }

  // Throws std::runtime_error, changing nothing, when id is not queued.
  void Update(IdType id, Priority priority) {
    if (!Contains(id))
      throw std::runtime_error("IndexPriorityQueue.Update: tried to update node that does not exist in queue!");
    const int k = positions_[size_t(index(id))];
    nodes_[size_t(k)].priority = priority;
    RestoreOrder(k);
  }

  // The id of smallest priority, removed; throws std::runtime_error on an
  // empty queue.
  IdType Dequeue() {
    if (count_ == 0) throw std::runtime_error("IndexPriorityQueue.Dequeue: queue is empty!");
    const IdType top = nodes_[1].id;
    if (count_ > 1) {
      place(1, nodes_[size_t(count_)]);
      positions_[size_t(index(top))] = count_;  // stale once count drops
      nodes_[size_t(count_)] = Node{};
      --count_;
      RestoreOrder(1);
    } else {
      nodes_[1] = Node{};
      count_ = 0;
    }
    return top;
  }

  // Restores heap order at slot k after the priority there changed.
  void RestoreOrder(int k) {
    if (k / 2 >= 1 && nodes_[size_t(k / 2)].priority > nodes_[size_t(k)].priority) {
      SiftUp(k);
      return;
    }
    const Node x = nodes_[size_t(k)];
    while (2 * k <= count_) {
      int best = k;
      Priority bestPriority = x.priority;
      if (x.priority > nodes_[size_t(2 * k)].priority) {
        best = 2 * k;
        bestPriority = nodes_[size_t(best)].priority;
      }
      if (2 * k + 1 <= count_ && nodes_[size_t(2 * k + 1)].priority < bestPriority) best = 2 * k + 1;
      if (best == k) break;
      place(k, nodes_[size_t(best)]);
      k = best;
    }
    place(k, x);
  }

  // Moves the node at slot k toward the top.
  void SiftUp(int k) {
    const Node x = nodes_[size_t(k)];
    while (k > 1 && nodes_[size_t(k / 2)].priority >= x.priority) {
      place(k, nodes_[size_t(k / 2)]);
      k /= 2;
    }
    place(k, x);
  }

 private:
  static int index(IdType id) noexcept {
    if constexpr (std::integral<IdType>)
      return int(id);
    else
      return id.id;
  }
  void place(int k, const Node& x) {
    Node& slot = nodes_[size_t(k)];
    slot = x;
    slot.heapIndex = k;
    positions_[size_t(index(x.id))] = k;
  }

  std::vector<Node> nodes_;  // slot 0 unused
  int count_ = 0;
  std::vector<int> positions_;  // by id: its slot; -1 never inserted
};

}  // namespace wold
