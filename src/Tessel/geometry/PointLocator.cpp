/*
 * Answers nearest-point queries by hashing the points into a uniform grid and searching outward
 * from the query's own bucket. SetPoints only stores the points and raises a flag; the next
 * FindClosestPoint runs BuildLocator, which sizes the grid, then files each id under its bucket. A
 * query scans growing shells of buckets until one yields a point, then scans the buckets a cube of
 * that radius touches, since a nearer point may sit just outside the shell. The grid fields and
 * the scratch list are shared by these steps, so BuildLocator has to come first.
 */
#include "Tessel/geometry/PointLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace wold {

namespace {

// The bucket of a coordinate, clamped to the grid; NaN goes to the first
// bucket and nothing out of int range reaches the conversion.
int bucketOf(double scaled, int divisions) {
  if (!(scaled >= 1)) return 0;
  // A point on the box's upper face scales to exactly `divisions`, one past the last bucket, and
  // is brought back here.
  if (scaled >= divisions - 1) return divisions - 1;
  return static_cast<int>(scaled);
}

}  // namespace

void PointLocatorBucketNeighbors::add(int i, int j, int k) {
  if (count == capacity) {
    capacity *= 2;
    ijk.resize(3 * static_cast<size_t>(capacity));
  }
  // Taken after the resize, which may move the storage. Capacity counts triples, so ijk holds
  // three ints for each.
  int* t = &ijk[3 * static_cast<size_t>(count++)];
  t[0] = i;
  t[1] = j;
  t[2] = k;
}

void PointLocator::SetPoints(const std::vector<Vector3d>& points) {
  if (points.empty()) return;
  // The old buckets stay until the next query, when BuildLocator replaces them.
  points_ = points;
  rebuild_ = true;
}

Box3d PointLocator::GetPointsBound(const std::vector<Vector3d>& points) {
  Box3d box;
  for (const Vector3d& p : points) box.include(p);
  return box;
}

std::vector<int> PointLocator::ComputeDivisions(int totalBuckets, Box3d& box) {
  const int n = std::max(totalBuckets, 1);
  const Vector3d len = box.max - box.min;
  const double total = len.x + len.y + len.z;
  const double tol = total * 0.0003333333588670939;
  int nonZero = 0, longest = 0;
  bool isNonZero[3];
  for (int k = 0; k < 3; ++k) {
    isNonZero[k] = len[k] > tol;
    nonZero += isNonZero[k];
    if (len[k] > len[longest]) longest = k;
  }
  if (nonZero == 0) {
    box = box.expanded(0.5);
    return {1, 1, 1};
  }
  // Picks f so that the product of f * len / total over the counted axes is n. For sides 4, 2, 1
  // and n = 100, f is about 16.2, giving 9.28, 4.64 and 2.32, hence 9 x 4 x 2 = 72 buckets.
  double f = n;
  for (int k = 0; k < 3; ++k)
    if (isNonZero[k]) f /= len[k] / total;
  f = std::pow(f, 1.0 / nonZero);
  std::vector<int> div(3, 1);
  for (int k = 0; k < 3; ++k)
    if (isNonZero[k]) div[k] = std::max(1, static_cast<int>(std::floor(f * len[k] / total)));
  // Raising a thin axis to one bucket can push the product past n: sides 100, 1, 1 with n = 10
  // start as 46 x 1 x 1 and shrink to 10 x 1 x 1. The loop ends because n is at least 1 and no
  // axis drops below 1.
  while (static_cast<std::int64_t>(div[0]) * div[1] * div[2] > n)
    for (int& d : div) d = std::max(1, d - 1);
  // Without this widening a flat set would leave a zero extent for ComputeFactors to divide by.
  const double delta = static_cast<float>(0.5 * len[longest] / div[longest]);
  for (int k = 0; k < 3; ++k) {
    if (isNonZero[k]) continue;
    box.min[k] -= delta;
    box.max[k] += delta;
  }
  return div;
}

void PointLocator::ComputeFactors(const Box3d& box, const std::vector<int>& divisions) {
  origin_ = box.min;
  const Vector3d extent = box.max - box.min;
  for (int k = 0; k < 3; ++k) {
    divisions_[k] = divisions[k];
    // Buckets per unit of length, so (x - origin) * factor is a bucket coordinate.
    factors_[k] = divisions[k] / extent[k];
  }
  sliceSize_ = divisions_.x * divisions_.y;
  bucketCount_ = sliceSize_ * divisions_.z;
}

bool PointLocator::BuildLocator() {
  if (points_.empty()) return false;
  if (!rebuild_) return true;
  buckets_.clear();
  Box3d box = GetPointsBound(points_);
  const int total = static_cast<int>(std::min<size_t>(points_.size() / pointsPerBucket_, INT32_MAX));
  // ComputeDivisions may widen `box`, and ComputeFactors reads it by reference only afterwards, so
  // origin and factors match the widened box. Fewer than three points give a total of 0, which
  // ComputeDivisions raises to 1.
  ComputeFactors(box, ComputeDivisions(total, box));
  buckets_.assign(bucketCount_, nullptr);
  neighbors_ = std::make_shared<PointLocatorBucketNeighbors>();
  for (int id = 0; id < static_cast<int>(points_.size()); ++id) {
    // A bucket without points stays null, which scanBuckets relies on. Ids go in ascending order,
    // so the lowest id in a bucket wins a tie there.
    auto& bucket = buckets_[GetBucketIndex(id)];
    if (!bucket) {
      bucket = std::make_shared<std::vector<int>>();
      bucket->reserve(3);
    }
    bucket->push_back(id);
  }
  rebuild_ = false;
  return true;
}

void PointLocator::GetBucketIndices(const Vector3d& x, std::vector<int>& ijk) const {
  for (int k = 0; k < 3; ++k) ijk[k] = bucketOf((x[k] - origin_[k]) * factors_[k], divisions_[k]);
}

int PointLocator::GetBucketIndex(int pointId) {
  GetBucketIndices(points_[pointId], indexScratch_);
  // x runs fastest, then y, then z; scanBuckets must use the same layout. In a 9 x 4 x 2 grid the
  // triple (3, 2, 1) is 1 * 36 + 2 * 9 + 3 = 57.
  return indexScratch_[2] * sliceSize_ + indexScratch_[1] * divisions_.x + indexScratch_[0];
}

// Lists the buckets whose largest index offset from ijk is exactly `level`, clipped to the grid.
// Away from the border, level 1 gives 9 + 9 for the two i faces and 8 for the ring between them,
// 26 in all.
void PointLocator::GetBucketNeighbors(PointLocatorBucketNeighbors& out, const std::vector<int>& ijk,
                                      const Vector3i& divisions, int level) const {
  out.clear();
  if (level == 0) {
    out.add(ijk[0], ijk[1], ijk[2]);
    return;
  }
  int lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::max(0, ijk[k] - level);
    hi[k] = std::min(ijk[k] + level, divisions[k] - 1);
  }
  for (int i = lo[0]; i <= hi[0]; ++i) {
    const bool iOnShell = i == ijk[0] - level || i == ijk[0] + level;
    for (int j = lo[1]; j <= hi[1]; ++j) {
      if (iOnShell || j == ijk[1] - level || j == ijk[1] + level) {
        for (int k = lo[2]; k <= hi[2]; ++k) out.add(i, j, k);
        continue;
      }
      // Inside the shell's i and j range only the two k faces belong to it.
      if (ijk[2] - level >= lo[2]) out.add(i, j, ijk[2] - level);
      if (ijk[2] + level <= hi[2]) out.add(i, j, ijk[2] + level);
    }
  }
}

// Lists the buckets touched by the cube of half-side `distance` around x, leaving out those within
// `level` of ijk.
void PointLocator::GetOverlappingBuckets(PointLocatorBucketNeighbors& out, const Vector3d& x,
                                         const std::vector<int>& ijk, float distance, int level) const {
  out.clear();
  const Vector3d r(distance, distance, distance);
  std::vector<int> lo(3), hi(3);
  GetBucketIndices(x - r, lo);
  GetBucketIndices(x + r, hi);
  for (int i = lo[0]; i <= hi[0]; ++i)
    for (int j = lo[1]; j <= hi[1]; ++j)
      for (int k = lo[2]; k <= hi[2]; ++k)
        if (std::abs(i - ijk[0]) > level || std::abs(j - ijk[1]) > level || std::abs(k - ijk[2]) > level)
          out.add(i, j, k);
}

void PointLocator::scanBuckets(const PointLocatorBucketNeighbors& list, const Vector3d& x, double& best,
                               int& result) const {
  for (int b = 0; b < list.count; ++b) {
    const int* t = &list.ijk[3 * static_cast<size_t>(b)];
    const auto& bucket = buckets_[t[2] * sliceSize_ + t[1] * divisions_.x + t[0]];
    if (!bucket) continue;
    for (int id : *bucket) {
      const double d = distanceSq(points_[id], x);
      // best and result carry over between calls, so scanning a bucket twice changes nothing.
      if (d < best) {
        best = d;
        result = id;
      }
    }
  }
}

int PointLocator::FindClosestPoint(const Vector3d& x) {
  if (!BuildLocator()) return -1;
  std::vector<int> ijk(3);
  GetBucketIndices(x, ijk);
  // Infinity rather than a finite cap, so points farther than any cap are
  // still found.
  double best = std::numeric_limits<double>::infinity();
  int result = -1;
  PointLocatorBucketNeighbors& list = *neighbors_;
  for (int level = 0; level < divisions_.x || level < divisions_.y || level < divisions_.z; ++level) {
    GetBucketNeighbors(list, ijk, divisions_, level);
    scanBuckets(list, x, best, result);
    // The first hit need not be the nearest. With unit buckets along one axis and x at 0.9, a
    // point at 0.1 shares its bucket, yet one at 1.1 is nearer; the cube of radius 0.8 reaches it.
    if (result >= 0) break;
  }
  if (result >= 0 && best > 0) {
    // Rounded up to single precision so that the cube still holds every
    // point within the best distance.
    const double r = std::sqrt(best);
    float rf = static_cast<float>(r);
    if (rf < r) rf = std::nextafter(rf, std::numeric_limits<float>::infinity());
    // Level 0 leaves out only x's own bucket; other shells already visited may be scanned again.
    GetOverlappingBuckets(list, x, ijk, rf, 0);
    scanBuckets(list, x, best, result);
  }
  return result;
}

Vector3d PointLocator::Project(const Vector3d& x) {
  const int id = FindClosestPoint(x);
  return id >= 0 ? points_[id] : x;
}

}  // namespace wold
