#include "Tessel/repair/DuplicateVertexMerge.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <type_traits>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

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

// Exact merge in a fixed number of shards by hash: equal positions always
// share a shard, a shard's table stays small enough for the cache, and each
// shard is scanned in input order, so the representative of a group is its
// first vertex whatever the thread count. A single table over all vertices
// spends most of its time waiting for memory. The keys are copied into shard
// order in fixed chunks, so the shard scans read memory in sequence rather
// than the positions in random order.
template <class KeyAt, class PointAt>
std::vector<int> exactIdMap(size_t count, const KeyAt& keyAt, const PointAt& pointAt, std::vector<Vector3d>& reps) {
  using Key = decltype(keyAt(size_t(0)));
  constexpr size_t kShardBits = 6;
  constexpr size_t kShards = size_t(1) << kShardBits;
  constexpr size_t kChunk = size_t(1) << 16;
  const size_t chunks = (count + kChunk - 1) / kChunk;
  std::vector<uint8_t> shard(count);
  // counts[c * kShards + s]: entries of chunk c in shard s, then their first
  // place in shard order.
  std::vector<size_t> counts(chunks * kShards, 0);
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    size_t* n = counts.data() + c * kShards;
    for (size_t i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i) {
      shard[i] = uint8_t(absl::Hash<Key>{}(keyAt(i)) >> (64 - kShardBits));
      ++n[shard[i]];
    }
  });
  std::vector<size_t> start(kShards + 1, 0);
  for (size_t s = 0, at = 0; s < kShards; ++s) {
    start[s] = at;
    for (size_t c = 0; c < chunks; ++c) {
      const size_t n = counts[c * kShards + s];
      counts[c * kShards + s] = at;
      at += n;
    }
    start[s + 1] = at;
  }
  struct Entry {
    Key key;
    uint32_t index;
  };
  std::vector<Entry> sorted(count);
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    size_t* fill = counts.data() + c * kShards;
    for (size_t i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i)
      sorted[fill[shard[i]]++] = {keyAt(i), uint32_t(i)};
  });
  std::vector<uint32_t> first(count);
  Parallel::For(size_t(0), kShards, Parallel::CallSimplyMaker{}, [&](size_t s) {
    absl::flat_hash_map<Key, uint32_t> map;
    map.reserve((start[s + 1] - start[s]) / 4);
    for (size_t k = start[s]; k < start[s + 1]; ++k)
      first[sorted[k].index] = map.try_emplace(sorted[k].key, sorted[k].index).first->second;
  });
  // Groups numbered in the order of their first vertex, chunk by chunk from a
  // running sum of each chunk's first vertices.
  std::vector<int> ids(count);
  std::vector<int> chunkFirst(chunks + 1, 0);
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    int n = 0;
    for (size_t i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i) n += first[i] == i;
    chunkFirst[c + 1] = n;
  });
  for (size_t c = 0; c < chunks; ++c) chunkFirst[c + 1] += chunkFirst[c];
  Parallel::For(size_t(0), chunks, Parallel::CallSimplyMaker{}, [&](size_t c) {
    int id = chunkFirst[c];
    for (size_t i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i)
      if (first[i] == i) ids[i] = id++;
  });
  reps.resize(size_t(chunkFirst[chunks]));
  Parallel::For(size_t(0), count, Parallel::CallSimplyMaker{}, [&](size_t i) {
    if (first[i] == i)
      reps[size_t(ids[i])] = pointAt(i);
    else
      ids[i] = ids[first[i]];
  });
  return ids;
}

template <class KeyAt, class PointAt>
std::vector<int> idMap(size_t count, const KeyAt& keyAt, const PointAt& pointAt, double eps,
                       std::vector<Vector3d>& reps) {
  reps.clear();
  reps.reserve(count);
  if (!(eps > 0)) return exactIdMap(count, keyAt, pointAt, reps);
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
void flatMerge(const std::vector<T>& positions, const std::vector<int>& corners, std::vector<double>& outPositions,
               std::vector<int>& outCorners, double eps) {
  const T* p = positions.data();
  std::vector<Vector3d> reps;
  const auto ids = idMap(
      positions.size() / 3, [p](size_t i) { return exactKey(p[3 * i], p[3 * i + 1], p[3 * i + 2]); },
      [p](size_t i) { return Vector3d(double(p[3 * i]), double(p[3 * i + 1]), double(p[3 * i + 2])); }, eps, reps);
  std::vector<int> mapped(corners.size());
  Parallel::For(size_t(0), corners.size(), Parallel::CallSimplyMaker{},
                [&](size_t i) { mapped[i] = mapCorner(ids, corners[i]); });
  outPositions.resize(3 * reps.size());
  Parallel::For(size_t(0), reps.size(), Parallel::CallSimplyMaker{}, [&](size_t i) {
    outPositions[3 * i] = reps[i].x;
    outPositions[3 * i + 1] = reps[i].y;
    outPositions[3 * i + 2] = reps[i].z;
  });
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
