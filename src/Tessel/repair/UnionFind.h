#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace wold::alg {

// Disjoint sets over the ids 0 .. n - 1 of one element kind, joined by size
// with full path compression. Ids must lie inside that range.
template <class IdT>
class UnionFind {
 public:
  UnionFind() = default;
  explicit UnionFind(size_t n) { reset(n); }

  // n elements, each its own root of size 1.
  void reset(size_t n) {
    parents_.resize(n);
    for (size_t i = 0; i < n; ++i) parents_[i] = IdT(i);
    sizes_.assign(n, 1);
  }

  size_t size() const noexcept { return parents_.size(); }
  bool contains(IdT x) const noexcept { return x.id >= 0 && size_t(x.id) < parents_.size(); }

  IdT findRoot(IdT x) {
    IdT root = x;
    while (parent(root) != root) root = parent(root);
    while (parent(x) != root) x = std::exchange(parent(x), root);
    return root;
  }

  // The surviving root, and whether the two were apart. On equal sizes the
  // root of `a` survives.
  std::pair<IdT, bool> join(IdT a, IdT b) {
    IdT ra = findRoot(a), rb = findRoot(b);
    if (ra == rb) return {ra, false};
    if (sizeOf(ra) < sizeOf(rb)) std::swap(ra, rb);
    parent(rb) = ra;
    sizeOf(ra) += sizeOf(rb);
    return {ra, true};
  }

  // Afterwards every parent entry is a root, so lookups are one read.
  void flatten() {
    for (size_t i = 0; i < parents_.size(); ++i) findRoot(IdT(i));
  }

  uint64_t componentSize(IdT root) const { return sizes_[size_t(root.id)]; }
  const std::vector<IdT>& parents() const noexcept { return parents_; }

 private:
  IdT& parent(IdT x) { return parents_[size_t(x.id)]; }
  uint64_t& sizeOf(IdT x) { return sizes_[size_t(x.id)]; }

  std::vector<IdT> parents_;
  std::vector<uint64_t> sizes_;
};

}  // namespace wold::alg
