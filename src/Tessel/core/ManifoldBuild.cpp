#include "Tessel/core/ManifoldBuild.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <utility>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"

namespace wold::detail {

namespace {

// Above this many slots at one lowest vertex, matching pairs are found by
// sorting instead of comparing every pair.
constexpr int kPairwiseLimit = 16;

struct Slots {
  const std::vector<Index<VertId, 3>>& faces;
  int from(int s) const noexcept { return faces[size_t(s / 3)][s % 3].id; }
  int to(int s) const noexcept { return faces[size_t(s / 3)][(s % 3 + 1) % 3].id; }
  int high(int s) const noexcept { return std::max(from(s), to(s)); }
};

// The lower end of each of a face's three slots.
std::array<int, 3> lowEnds(const Index<VertId, 3>& c) noexcept {
  return {std::min(c[0].id, c[1].id), std::min(c[1].id, c[2].id), std::min(c[2].id, c[0].id)};
}

// out[i] = in[0] + ... + in[i] (in may be out): fixed chunks sum on their
// own, then each adds its predecessors' total.
void runningSums(const int* in, int* out, size_t n) {
  constexpr size_t kChunk = size_t(1) << 16;
  const size_t chunks = (n + kChunk - 1) / kChunk;
  auto chunkEnd = [n](size_t c) { return std::min(n, (c + 1) * kChunk); };
  std::vector<int> before(chunks + 1, 0);
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    int sum = 0;
    for (size_t i = c * kChunk; i < chunkEnd(c); ++i) sum += in[i];
    before[c + 1] = sum;
  });
  for (size_t c = 0; c < chunks; ++c) before[c + 1] += before[c];
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    int sum = before[c];
    for (size_t i = c * kChunk; i < chunkEnd(c); ++i) out[i] = sum += in[i];
  });
}

// Pairs the slots of one lowest vertex that join the same two vertices and
// sets every slot's twin (-1 without one); false when three of them do.
bool pairSlots(const Slots& slots, int* first, int* last, int* twin) {
  const int n = int(last - first);
  if (n <= kPairwiseLimit) {
    // Each slot's far end once. Slot j pairs with the earlier slot of the
    // same far end, with no branch on whether there is one: which slots pair
    // cannot be predicted. A second earlier one makes three.
    int high[kPairwiseLimit];
    for (int j = 0; j < n; ++j) high[j] = slots.high(first[j]);
    bool three = false;
    for (int j = 0; j < n; ++j) {
      unsigned same = 0;
      for (int i = 0; i < j; ++i) same |= unsigned(high[i] == high[j]) << i;
      three |= (same & (same - 1)) != 0;
      // Without an earlier match i is j, and the second store replaces the
      // first.
      const int i = std::countr_zero(same | 1u << j);
      twin[size_t(first[i])] = first[j];
      twin[size_t(first[j])] = i == j ? -1 : first[i];
    }
    return !three;
  }
  std::sort(first, last, [&](int a, int b) {
    const int ha = slots.high(a), hb = slots.high(b);
    return ha != hb ? ha < hb : a < b;
  });
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && slots.high(first[j]) == slots.high(first[i])) ++j;
    if (j - i > 2) return false;
    if (j - i == 2) {
      twin[size_t(first[i])] = first[i + 1];
      twin[size_t(first[i + 1])] = first[i];
    } else {
      twin[size_t(first[i])] = -1;
    }
    i = j;
  }
  return true;
}

}  // namespace

bool buildManifold(const std::vector<Index<VertId, 3>>& faces, size_t vertexCount, ManifoldBuild& out) {
  // Slots and list values are counted in int: two list values per edge, at
  // most six per face.
  if (faces.size() > size_t(INT_MAX / 6) || vertexCount > size_t(INT_MAX) - 1) return false;
  const Slots slots{faces};
  const int slotCount = int(3 * faces.size());

  // Slots grouped by their lower vertex. The order inside a group is left to
  // the threads: the pairing below gives the same twins in any order.
  // Fresh arrays are made one after the other: mapping two at once contends
  // in the kernel.
  ScratchVector<int> start = scratchVector<int>(vertexCount + 1);
  ScratchVector<int> grouped = scratchVector<int>(size_t(slotCount));
  ScratchVector<int> twin = scratchVector<int>(size_t(slotCount));
  Parallel::For(size_t(0), vertexCount + 1, Parallel::CallSimplyMaker{}, [&](size_t v) { start[v] = 0; });
  // The arrays the mesh adopts are made while the slots are checked, grouped
  // and paired. A closed mesh has half as many edges as slots; any other has
  // its edge arrays grown or cut to the count found below. All keep room for
  // the mesh's edits, the edge arrays with an eighth more for the sides of
  // holes and borders.
  const size_t edgeGuess = size_t(slotCount) / 2, edgeRoom = withEditRoom(edgeGuess + edgeGuess / 8);
  // A face with a corner out of range or repeated is refused here, for the
  // one-by-one build to handle.
  std::atomic<bool> accepted{true}, manifold{true};
  Parallel::Together(
      [&] {
        // Mapped one after the other, then filled side by side: a vector
        // fills itself on one thread.
        reserveFresh(out.edges, edgeGuess, edgeRoom);
        reserveFresh(out.edgeCounts, edgeGuess, edgeRoom);
        reserveFresh(out.faceEdges, faces.size(), withEditRoom(faces.size()));
        reserveFresh(out.vertexCounts, vertexCount, withEditRoom(vertexCount));
        out.listOffsets = scratchVector<int>(vertexCount + 1);
        out.listValues = scratchVector<int>(2 * edgeGuess, 2 * size_t(slotCount));
        Parallel::Together([&] { out.edges.resize(edgeGuess); }, [&] { out.edgeCounts.resize(edgeGuess); },
                           [&] { out.faceEdges.resize(faces.size()); },
                           [&] { out.vertexCounts.resize(vertexCount); });
      },
      [&] {
        // Face by face: each face's corners are read once for its three slots.
        Parallel::For(size_t(0), faces.size(), Parallel::CallSimplyMaker{}, [&](size_t f) {
          const Index<VertId, 3> c = faces[f];
          const unsigned n = unsigned(vertexCount);
          if ((unsigned(c[0].id) >= n) | (unsigned(c[1].id) >= n) | (unsigned(c[2].id) >= n) | (c[0] == c[1]) |
              (c[1] == c[2]) | (c[2] == c[0])) {
            accepted.store(false, std::memory_order_relaxed);
            return;
          }
          for (const int low : lowEnds(c))
            std::atomic_ref<int>(start[size_t(low) + 1]).fetch_add(1, std::memory_order_relaxed);
        });
        if (!accepted.load()) return;
        runningSums(start.data() + 1, start.data() + 1, vertexCount);
        // Placing a slot moves its group's start on, so that afterwards
        // start[v] is where group v ends and group v + 1 begins.
        Parallel::For(size_t(0), faces.size(), Parallel::CallSimplyMaker{}, [&](size_t f) {
          const std::array<int, 3> lows = lowEnds(faces[f]);
          for (int k = 0; k < 3; ++k) {
            const int at = std::atomic_ref<int>(start[size_t(lows[k])]).fetch_add(1, std::memory_order_relaxed);
            grouped[size_t(at)] = int(3 * f) + k;
          }
        });
        Parallel::For(size_t(0), vertexCount, Parallel::CallSimplyMaker{}, [&](size_t v) {
          int* group = grouped.data();
          if (!pairSlots(slots, group + (v > 0 ? start[v - 1] : 0), group + start[v], twin.data()))
            manifold.store(false, std::memory_order_relaxed);
        });
      });
  if (!accepted.load() || !manifold.load()) return false;

  // Edges numbered by their first slot: each fixed chunk of slots counts its
  // first uses, a running sum gives every chunk its first id.
  auto firstUse = [&](int s) { return twin[size_t(s)] < 0 || twin[size_t(s)] > s; };
  constexpr int kChunk = 1 << 16;
  const int chunks = (slotCount + kChunk - 1) / kChunk;
  auto chunkEnd = [slotCount](int c) { return std::min(slotCount, (c + 1) * kChunk); };
  std::vector<int> chunkFirst(size_t(chunks) + 1, 0);
  Parallel::For(0, chunks, Parallel::CallSimplyMaker{}, [&](int c) {
    int n = 0;
    for (int s = c * kChunk; s < chunkEnd(c); ++s) n += firstUse(s);
    chunkFirst[size_t(c) + 1] = n;
  });
  for (int c = 0; c < chunks; ++c) chunkFirst[size_t(c) + 1] += chunkFirst[size_t(c)];
  const size_t edgeCount = size_t(chunkFirst[size_t(chunks)]);
  // A mesh with more border than that, such as separate faces, has its edge
  // arrays made afresh, so that they too keep room for as many edges again.
  if (out.edges.capacity() < withEditRoom(edgeCount)) {
    out.edges = {};
    out.edgeCounts = {};
    reserveFresh(out.edges, edgeCount, withEditRoom(edgeCount));
    reserveFresh(out.edgeCounts, edgeCount, withEditRoom(edgeCount));
  }
  // Two list values per edge.
  out.edges.resize(edgeCount);
  out.edgeCounts.resize(edgeCount);
  out.listValues.resize(2 * edgeCount);
  std::atomic<bool> conflict{false};
  // A first use also gives its edge to its twin's slot, so every slot is
  // written once, by the owner of its edge.
  Parallel::For(0, chunks, Parallel::CallSimplyMaker{}, [&](int c) {
    int e = chunkFirst[size_t(c)];
    const int end = chunkEnd(c);
    // Whether a slot is a first use cannot be predicted, so they are found
    // 64 slots at a time and visited by their bits.
    for (int base = c * kChunk; base < end; base += 64) {
      uint64_t uses = 0;
      for (int k = 0; k < std::min(64, end - base); ++k) uses |= uint64_t(firstUse(base + k)) << k;
      for (; uses != 0; uses &= uses - 1) {
        const int s = base + std::countr_zero(uses);
        const int t = twin[size_t(s)];
        const int from = slots.from(s), to = slots.to(s);
        out.edges[size_t(e)] = {{VertId(from), FaceId(s / 3)}, {VertId(to), t >= 0 ? FaceId(t / 3) : FaceId()}};
        out.edgeCounts[size_t(e)] = t >= 0 ? 2 : 1;
        out.faceEdges[size_t(s / 3)][s % 3] = EdgeId(e);
        if (t >= 0) {
          out.faceEdges[size_t(t / 3)][t % 3] = EdgeId(e);
          if (slots.from(t) == from) conflict.store(true, std::memory_order_relaxed);
        }
        std::atomic_ref<int>(out.vertexCounts[size_t(from)]).fetch_add(1, std::memory_order_relaxed);
        std::atomic_ref<int>(out.vertexCounts[size_t(to)]).fetch_add(1, std::memory_order_relaxed);
        ++e;
      }
    }
  });
  out.conflict = conflict.load();
  out.listOffsets[0] = 0;
  runningSums(out.vertexCounts.data(), out.listOffsets.data() + 1, vertexCount);
  // Filled in any order: each list is sorted as the mesh takes it.
  ScratchVector<int> at = scratchVector<int>(vertexCount);
  Parallel::For(size_t(0), vertexCount, Parallel::CallSimplyMaker{}, [&](size_t v) { at[v] = out.listOffsets[v]; });
  Parallel::For(0, int(edgeCount), Parallel::CallSimplyMaker{}, [&](int e) {
    const EdgeRecord& r = out.edges[size_t(e)];
    for (VertId v : {r.e1.v, r.e2.v})
      out.listValues[size_t(std::atomic_ref<int>(at[size_t(v.id)]).fetch_add(1, std::memory_order_relaxed))] = e;
  });
  return true;
}

}  // namespace wold::detail
