#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace wold {

// Empty tags that type ids, bit sets and vectors so one kind cannot stand in
// for another.
struct VertTag {};
struct EdgeTag {};
struct FaceTag {};
struct HEdgeTag {};

inline constexpr int INVALID_ID = -1;

// A 32-bit slot number of one element kind; -1 (the default) is invalid and
// every negative value is treated as invalid by the mesh checks.
template <class Tag>
struct Id {
  int id = INVALID_ID;

  constexpr Id() noexcept = default;
  template <std::integral I>
  constexpr explicit Id(I value) noexcept : id(static_cast<int>(value)) {}

  constexpr explicit operator int() const noexcept { return id; }
  constexpr bool isValid() const noexcept { return id >= 0; }

  constexpr Id& operator++() noexcept { ++id; return *this; }
  constexpr Id operator++(int) noexcept { Id old = *this; ++id; return old; }

  friend constexpr bool operator==(Id, Id) noexcept = default;
  friend constexpr auto operator<=>(Id, Id) noexcept = default;

  template <class H>
  friend H AbslHashValue(H h, Id v) { return H::combine(std::move(h), v.id); }
};

using VertId = Id<VertTag>;
using EdgeId = Id<EdgeTag>;
using FaceId = Id<FaceTag>;
using HEdgeId = Id<HEdgeTag>;

// Half-edge 2e takes side e1 of edge e as its own, 2e + 1 side e2.
constexpr EdgeId edgeOf(HEdgeId h) noexcept { return EdgeId(h.id >> 1); }
constexpr int sideOf(HEdgeId h) noexcept { return h.id & 1; }
constexpr HEdgeId twin(HEdgeId h) noexcept { return HEdgeId(h.id ^ 1); }
constexpr HEdgeId hedgeOf(EdgeId e, int side) noexcept { return HEdgeId(2 * e.id + side); }

// N consecutive values in order; ids default to -1 in every place.
template <class T, int N>
struct Index {
  T v[N]{};

  constexpr T& operator[](int k) noexcept { return v[k]; }
  constexpr const T& operator[](int k) const noexcept { return v[k]; }
  constexpr T* begin() noexcept { return v; }
  constexpr T* end() noexcept { return v + N; }
  constexpr const T* begin() const noexcept { return v; }
  constexpr const T* end() const noexcept { return v + N; }
  static constexpr int size() noexcept { return N; }

  friend constexpr bool operator==(const Index&, const Index&) = default;

  template <class H>
  friend H AbslHashValue(H h, const Index& x) {
    for (const T& e : x.v) h = H::combine(std::move(h), e);
    return h;
  }
};

// Half-open range [first, end).
template <class T>
struct IdRange {
  T first{};
  T end{};
};

}  // namespace wold

template <class Tag>
struct std::hash<wold::Id<Tag>> {
  size_t operator()(wold::Id<Tag> v) const noexcept { return std::hash<int>{}(v.id); }
};
