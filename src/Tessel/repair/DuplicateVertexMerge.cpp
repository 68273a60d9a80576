#include "Tessel/repair/DuplicateVertexMerge.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <tbb/enumerable_thread_specific.h>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/math/Box3.h"

namespace wold {

namespace {

// Total order on positions: axis by axis, a coordinate decides when it differs
// by more than eps; NaN sorts after every number and equals every NaN, so the
// tree stays well-formed on files with NaN coordinates. With eps 0 this is the
// exact order.
struct PositionLess {
  double eps = 0;
  bool operator()(const Vector3d& a, const Vector3d& b) const noexcept {
    for (int k = 0; k < 3; ++k) {
      const double x = a[k], y = b[k];
      const bool nx = std::isnan(x), ny = std::isnan(y);
      if (nx || ny) {
        if (nx && ny) continue;
        return ny;
      }
      if (x == y) continue;
      if (std::abs(x - y) > eps) return x < y;
    }
    return false;
  }
};

// Exact equality of PositionLess{0} as bit patterns, for hashing. Float
// input is keyed by its float bits: the conversion to double is exact, so the
// classes are the same and the keys half the size.
template <class Bits>
struct ExactKey {
  using BitsType = Bits;
  Bits bits[3];
  friend bool operator==(const ExactKey&, const ExactKey&) = default;
  template <class H>
  friend H AbslHashValue(H h, const ExactKey& k) {
    return H::combine(std::move(h), k.bits[0], k.bits[1], k.bits[2]);
  }
};

template <class T>
using KeyOf = ExactKey<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;

template <class T>
KeyOf<T> exactKey(T x, T y, T z) noexcept {
  KeyOf<T> key;
  const T coords[3] = {x, y, z};
  for (int k = 0; k < 3; ++k) {
    T v = coords[k];
    if (v == 0) v = T(0);
    else if (std::isnan(v)) v = std::numeric_limits<T>::quiet_NaN();
    key.bits[k] = std::bit_cast<typename KeyOf<T>::BitsType>(v);
  }
  return key;
}

// Open addressing over places in some array of keys, for at most a known
// number of them: the table never grows, and a place is all a slot holds, so
// a chunk's table stays in the cache. The caller compares keys.
class PlaceTable {
 public:
  // Empty, with room for n keys at most half full.
  void reset(size_t n) {
    const size_t size = std::bit_ceil(std::max<size_t>(2 * n, 16));
    mask_ = size - 1;
    slots_.assign(size, kFree);
  }
  // The place of the first key looked up that equals this one (of hash h),
  // or `place` itself, now recorded, when none does. sameAt(q) tells whether
  // the key at place q equals it.
  template <class SameAt>
  uint32_t findOrAdd(size_t h, uint32_t place, const SameAt& sameAt) {
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const uint32_t at = slots_[i];
      if (at == kFree) {
        slots_[i] = place;
        return place;
      }
      if (sameAt(at)) return at;
    }
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  size_t mask_ = 0;
  std::vector<uint32_t> slots_;
};

// Exact merge in two steps, each thread-count independent. First every fixed
// chunk of vertices (in input order) keeps its distinct keys in a table small
// enough for the cache, so most repeats never leave their chunk: a soup's
// corners repeat mostly close by. The chunks' distinct keys, in input order,
// then go to a fixed number of shards by hash; equal keys share a shard and
// each shard is scanned in input order, so the representative of a group is
// its first vertex whatever the thread count. A single table over all
// vertices spends most of its time waiting for memory.
// The sink takes the answer. Its arrays are made beside the passes, by one
// thread each while the others work: makeIds() beside the first pass, then
// id(i) is where vertex i's new id goes; makeReps(most) beside the shards
// with a bound on the number of groups, keepReps(n) once it is known, and
// rep(id, i) receives vertex i as the representative of group id.
template <class KeyAt, class Sink>
void exactIdMap(size_t count, const KeyAt& keyAt, Sink& sink) {
  using Key = decltype(keyAt(size_t(0)));
  constexpr size_t kChunk = size_t(1) << 14;
  constexpr size_t kShardBits = 8;
  constexpr size_t kShards = size_t(1) << kShardBits;
  struct Entry {
    Key key;
    uint32_t index;  // vertex, then (in shard order) place among the distinct keys
  };
  const size_t chunks = (count + kChunk - 1) / kChunk;
  auto chunkEnd = [count](size_t c) { return std::min(count, (c + 1) * kChunk); };
  // Tables index by the hash's low bits, shards by its high ones.
  auto hashOf = [](const Key& key) { return size_t(absl::Hash<Key>{}(key)); };
  auto shardOf = [](size_t h) { return h >> (64 - kShardBits); };
  tbb::enumerable_thread_specific<PlaceTable> tables;

  // places[i]: the place of i's key among its chunk's distinct keys.
  detail::ScratchVector<int> places = detail::scratchVector<int>(count);
  std::vector<std::vector<Entry>> distinct(chunks);
  // counts[c * kShards + s]: distinct keys of chunk c in shard s, then their
  // first place in shard order.
  std::vector<size_t> counts(chunks * kShards, 0);
  auto chunkPass = [&] {
    Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
      PlaceTable& local = tables.local();
      local.reset(chunkEnd(c) - c * kChunk);
      std::vector<Entry>& mine = distinct[c];
      mine.reserve(kChunk / 4);
      size_t* n = counts.data() + c * kShards;
      for (size_t i = c * kChunk; i < chunkEnd(c); ++i) {
        const Key key = keyAt(i);
        const size_t h = hashOf(key);
        const uint32_t place =
            local.findOrAdd(h, uint32_t(mine.size()), [&](uint32_t q) { return mine[q].key == key; });
        if (place == mine.size()) {
          mine.push_back({key, uint32_t(i)});
          ++n[shardOf(h)];
        }
        places[i] = int(place);
      }
    });
  };
  Parallel::Together([&] { sink.makeIds(); }, chunkPass);
  // Places of every chunk's distinct keys in input order.
  std::vector<size_t> chunkStart(chunks + 1, 0);
  for (size_t c = 0; c < chunks; ++c) chunkStart[c + 1] = chunkStart[c] + distinct[c].size();
  const size_t distinctCount = chunkStart[chunks];
  // Each shard's size, then where it starts, then where each chunk's part
  // of it starts: a shard's column of counts is read by one thread.
  std::vector<size_t> start(kShards + 1, 0);
  Parallel::For(size_t(0), kShards, Parallel::CallSimplyMaker{}, [&](size_t s) {
    for (size_t c = 0; c < chunks; ++c) start[s + 1] += counts[c * kShards + s];
  });
  for (size_t s = 0; s < kShards; ++s) start[s + 1] += start[s];
  Parallel::For(size_t(0), kShards, Parallel::CallSimplyMaker{}, [&](size_t s) {
    for (size_t c = 0, at = start[s]; c < chunks; ++c) at += std::exchange(counts[c * kShards + s], at);
  });
  // Every place of these three is written before it is read. They are mapped
  // one after the other: mapping fresh arrays at once contends in the kernel.
  detail::ScratchVector<Entry> sorted = detail::scratchVector<Entry>(distinctCount);
  detail::ScratchVector<uint32_t> first = detail::scratchVector<uint32_t>(distinctCount);
  detail::ScratchVector<int> group = detail::scratchVector<int>(distinctCount);
  auto shardPass = [&] {
    Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
      size_t* fill = counts.data() + c * kShards;
      for (size_t j = 0; j < distinct[c].size(); ++j) {
        const Entry& e = distinct[c][j];
        sorted[fill[shardOf(hashOf(e.key))]++] = {e.key, uint32_t(chunkStart[c] + j)};
      }
    });
    // first[u]: place of the first distinct key equal to distinct key u.
    Parallel::For(size_t(0), kShards, Parallel::CallSimplyMaker{}, [&](size_t s) {
      PlaceTable& map = tables.local();
      const Entry* shard = sorted.data() + start[s];
      const size_t size = start[s + 1] - start[s];
      map.reset(size);
      for (size_t k = 0; k < size; ++k) {
        const Key& key = shard[k].key;
        const uint32_t q = map.findOrAdd(hashOf(key), uint32_t(k), [&](uint32_t at) { return shard[at].key == key; });
        first[shard[k].index] = shard[q].index;
      }
    });
  };
  // There are at most as many groups as distinct keys of chunks.
  Parallel::Together([&] { sink.makeReps(distinctCount); }, shardPass);
  sorted = {};
  // Groups numbered in the order of their first vertex, chunk by chunk from a
  // running sum of each chunk's first keys.
  std::vector<int> chunkFirst(chunks + 1, 0);
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    int n = 0;
    for (size_t u = chunkStart[c]; u < chunkStart[c + 1]; ++u) n += first[u] == u;
    chunkFirst[c + 1] = n;
  });
  for (size_t c = 0; c < chunks; ++c) chunkFirst[c + 1] += chunkFirst[c];
  sink.keepReps(size_t(chunkFirst[chunks]));
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    int id = chunkFirst[c];
    for (size_t u = chunkStart[c]; u < chunkStart[c + 1]; ++u)
      if (first[u] == u) {
        group[u] = id;
        sink.rep(id++, size_t(distinct[c][u - chunkStart[c]].index));
      }
  });
  Parallel::For(size_t(0), distinctCount, Parallel::CallSimplyMaker{}, [&](size_t u) {
    if (first[u] != u) group[u] = group[first[u]];
  });
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    const int* g = group.data() + chunkStart[c];
    for (size_t i = c * kChunk; i < chunkEnd(c); ++i) sink.id(i) = g[places[i]];
  });
}

template <class KeyAt, class PointAt>
std::vector<int> idMap(size_t count, const KeyAt& keyAt, const PointAt& pointAt, double eps,
                       std::vector<Vector3d>& reps) {
  reps.clear();
  if (!(eps > 0)) {
    struct Sink {
      size_t count;
      const PointAt& pointAt;
      std::vector<int> ids;
      std::vector<Vector3d>& reps;
      void makeIds() { ids = detail::freshVector<int>(count); }
      int& id(size_t i) { return ids[i]; }
      void makeReps(size_t most) { reps = detail::freshVector<Vector3d>(most); }
      void keepReps(size_t n) { reps.resize(n); }
      void rep(int id, size_t i) { reps[size_t(id)] = pointAt(i); }
    } sink{count, pointAt, {}, reps};
    exactIdMap(count, keyAt, sink);
    return std::move(sink.ids);
  }
  reps.reserve(count);
  std::vector<int> ids(count, 0);
  // The tolerant order is not transitive: a vertex joins the node the search
  // reaches (lower bound, then one comparison), as the ordered map does.
  std::map<Vector3d, int, PositionLess> map(PositionLess{eps});
  for (size_t i = 0; i < count; ++i) {
    const Vector3d p = pointAt(i);
    auto it = map.lower_bound(p);
    if (it == map.end() || map.key_comp()(p, it->first)) {
      const size_t before = map.size();
      it = map.emplace_hint(it, p, int(reps.size()));
      if (map.size() != before) reps.push_back(p);
    }
    ids[i] = it->second;
  }
  return ids;
}

int mapCorner(const std::vector<int>& ids, int corner) noexcept {
  return corner >= 0 && size_t(corner) < ids.size() ? ids[size_t(corner)] : -1;
}

template <class T>
std::vector<int> mergeFlatExact(const T* p, size_t count, std::vector<double>& outPositions) {
  struct Sink {
    const T* p;
    size_t count;
    std::vector<int> ids;
    std::vector<double>& positions;
    void makeIds() { ids = detail::freshVector<int>(count); }
    int& id(size_t i) { return ids[i]; }
    void makeReps(size_t most) { positions = detail::freshVector<double>(3 * most); }
    void keepReps(size_t n) { positions.resize(3 * n); }
    void rep(int id, size_t i) {
      for (size_t k = 0; k < 3; ++k) positions[3 * size_t(id) + k] = double(p[3 * i + k]);
    }
  } sink{p, count, {}, outPositions};
  exactIdMap(count, [p](size_t i) { return exactKey(p[3 * i], p[3 * i + 1], p[3 * i + 2]); }, sink);
  return std::move(sink.ids);
}

template <class T>
void flatMerge(const std::vector<T>& positions, const std::vector<int>& corners, std::vector<double>& outPositions,
               std::vector<int>& outCorners, double eps) {
  const T* p = positions.data();
  const size_t count = positions.size() / 3;
  auto pointAt = [p](size_t i) { return Vector3d(double(p[3 * i]), double(p[3 * i + 1]), double(p[3 * i + 2])); };
  std::vector<int> ids;
  std::vector<double> merged;
  if (!(eps > 0)) {
    // The representatives go straight to the flat output.
    ids = mergeFlatExact(p, count, merged);
  } else {
    std::vector<Vector3d> reps;
    ids = idMap(
        count, [p](size_t i) { return exactKey(p[3 * i], p[3 * i + 1], p[3 * i + 2]); }, pointAt, eps, reps);
    merged.resize(3 * reps.size());
    Parallel::For(size_t(0), reps.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
      merged[3 * i] = reps[i].x;
      merged[3 * i + 1] = reps[i].y;
      merged[3 * i + 2] = reps[i].z;
    });
  }
  std::vector<int> mapped = detail::freshVector<int>(corners.size());
  Parallel::For(size_t(0), corners.size(), Parallel::CallSimplyMaker{},
                [&](size_t i) { mapped[i] = mapCorner(ids, corners[i]); });
  outPositions = std::move(merged);
  outCorners = std::move(mapped);
}

std::vector<Vector3i> mapTriangles(const std::vector<int>& ids, const std::vector<Vector3i>& triangles) {
  std::vector<Vector3i> out(triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i)
    out[i] = {mapCorner(ids, triangles[i].x), mapCorner(ids, triangles[i].y), mapCorner(ids, triangles[i].z)};
  return out;
}

}  // namespace

void MeshUtils::RemoveDuplicateVertices(const std::vector<float>& positions, const std::vector<int>& corners,
                             std::vector<double>& outPositions, std::vector<int>& outCorners, double eps) {
  flatMerge(positions, corners, outPositions, outCorners, eps);
}

void MeshUtils::RemoveDuplicateVertices(const std::vector<double>& positions, const std::vector<int>& corners,
                             std::vector<double>& outPositions, std::vector<int>& outCorners, double eps) {
  flatMerge(positions, corners, outPositions, outCorners, eps);
}

void weldSoupExact(const float* positions, size_t corners, std::vector<Vector3d>& points,
                   std::vector<Index<VertId, 3>>& faces) {
  // Both arrays become the mesh's own, so they keep its room for edits.
  struct Sink {
    const float* p;
    size_t faceCount;
    std::vector<Vector3d>& points;
    std::vector<Index<VertId, 3>>& faces;
    void makeIds() { faces = detail::freshVector<Index<VertId, 3>>(faceCount, {}, detail::withEditRoom(faceCount)); }
    int& id(size_t i) { return faces[i / 3][int(i % 3)].id; }
    void makeReps(size_t most) { points = detail::freshVector<Vector3d>(most, {}, detail::withEditRoom(most)); }
    void keepReps(size_t n) { points.resize(n); }
    void rep(int id, size_t i) { points[size_t(id)] = Vector3d(double(p[3 * i]), double(p[3 * i + 1]), double(p[3 * i + 2])); }
  } sink{positions, corners / 3, points, faces};
  const float* p = positions;
  exactIdMap(3 * (corners / 3), [p](size_t i) { return exactKey(p[3 * i], p[3 * i + 1], p[3 * i + 2]); }, sink);
}

std::vector<int> duplicateVertexMap(const std::vector<Vector3d>& positions, double eps,
                                    std::vector<Vector3d>& representatives) {
  std::vector<Vector3d> reps;
  auto ids = idMap(
      positions.size(), [&positions](size_t i) { return exactKey(positions[i].x, positions[i].y, positions[i].z); },
      [&positions](size_t i) { return positions[i]; }, eps, reps);
  representatives = std::move(reps);
  return ids;
}

void MeshUtils::RemoveDuplicateVertices(const std::vector<Vector3d>& positions, const std::vector<Vector3i>& triangles,
                             std::vector<Vector3d>& outPositions, std::vector<Vector3i>& outTriangles, double eps) {
  std::vector<Vector3d> reps;
  const auto ids = duplicateVertexMap(positions, eps, reps);
  auto mapped = mapTriangles(ids, triangles);
  outPositions = std::move(reps);
  outTriangles = std::move(mapped);
}

void MeshUtils::RemoveDuplicateVerticesWithGrid(const std::vector<Vector3d>& positions, const std::vector<Vector3i>& triangles,
                                     std::vector<Vector3d>& outPositions, std::vector<Vector3i>& outTriangles,
                                     double eps, int gridSize) {
  const int64_t n = std::max(gridSize, 1);
  Box3d box;
  for (const Vector3d& p : positions) box.include(p);
  const Vector3d extent = box.max - box.min;
  const double cell = std::max({extent.x, extent.y, extent.z}) / double(n);
  // NaN (zero cell, NaN coordinate) and negative values land in cell 0.
  auto cellOf = [&](double v, int k) -> int64_t {
    double t = std::floor((v - box.min[k]) / cell);
    if (!(t >= 0)) return 0;
    return t > double(n - 1) ? n - 1 : int64_t(t);
  };
  const double eps2 = eps * eps;
  std::vector<Vector3d> reps;
  reps.reserve(positions.size());
  std::vector<int> ids(positions.size(), 0);
  // Cells keyed by their three coordinates, so no grid size can overflow a key.
  absl::flat_hash_map<std::array<int64_t, 3>, std::vector<int>> cells;
  for (size_t i = 0; i < positions.size(); ++i) {
    const Vector3d& p = positions[i];
    const int64_t c[3] = {cellOf(p.x, 0), cellOf(p.y, 1), cellOf(p.z, 2)};
    int found = -1;
    for (int dx = -1; dx <= 1 && found < 0; ++dx)
      for (int dy = -1; dy <= 1 && found < 0; ++dy)
        for (int dz = -1; dz <= 1 && found < 0; ++dz) {
          auto clampCell = [n](int64_t v) { return std::clamp<int64_t>(v, 0, n - 1); };
          const auto it = cells.find(std::array<int64_t, 3>{clampCell(c[0] + dx), clampCell(c[1] + dy),
                                                            clampCell(c[2] + dz)});
          if (it == cells.end()) continue;
          for (int r : it->second)
            if (distanceSq(positions[size_t(r)], p) <= eps2) {
              found = ids[size_t(r)];
              break;
            }
        }
    if (found < 0) {
      found = int(reps.size());
      cells[std::array<int64_t, 3>{c[0], c[1], c[2]}].push_back(int(i));
      reps.push_back(p);
    }
    ids[i] = found;
  }
  auto mapped = mapTriangles(ids, triangles);
  outPositions = std::move(reps);
  outTriangles = std::move(mapped);
}

}  // namespace wold
