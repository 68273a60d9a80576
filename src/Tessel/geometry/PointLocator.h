#pragma once

#include <memory>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Box3.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// A growing list of bucket triples, reused across queries so that a query
// allocates only when a shell is larger than any before.
struct TESSEL_API PointLocatorBucketNeighbors {
  std::vector<int> ijk = std::vector<int>(3000);
  int count = 0;
  int capacity = 1000;

  void clear() { count = 0; }
  void add(int i, int j, int k);
};

// Nearest point of a fixed point set through a uniform grid of buckets of
// about three points each over the set's box. The grid is built lazily by the
// first query after SetPoints. Queries fill shared scratch, so a locator and
// its copies (which share buckets and scratch) serve one thread at a time.
class TESSEL_API PointLocator {
 public:
  // Buckets per axis of a fixed-size grid; this locator always sizes its grid
  // from the point count instead.
  static constexpr int gridSize = 50;

  PointLocator() = default;

  // An empty list is ignored: the previous points and grid stay.
  void SetPoints(const std::vector<Vector3d>& points);
  // Id (index) of the nearest point, the earlier-scanned one on ties; -1
  // without points.
  int FindClosestPoint(const Vector3d& x);
  // Position of the nearest point, or x itself without points.
  Vector3d Project(const Vector3d& x);
  Vector3d FindClosestPointLocate(const Vector3d& x) { return Project(x); }

  // Buckets per axis for about totalBuckets buckets over box, in proportion
  // to its side lengths; an axis shorter than 1/3000 of the side sum gets one
  // bucket and box is widened along it by half a bucket of the longest axis
  // (by 0.5 on every side when all axes are that short).
  static std::vector<int> ComputeDivisions(int totalBuckets, Box3d& box);

 private:
  bool BuildLocator();
  static Box3d GetPointsBound(const std::vector<Vector3d>& points);
  void ComputeFactors(const Box3d& box, const std::vector<int>& divisions);
  void GetBucketIndices(const Vector3d& x, std::vector<int>& ijk) const;
  int GetBucketIndex(int pointId);
  void GetBucketNeighbors(PointLocatorBucketNeighbors& out, const std::vector<int>& ijk, const Vector3i& divisions,
                          int level) const;
  void GetOverlappingBuckets(PointLocatorBucketNeighbors& out, const Vector3d& x, const std::vector<int>& ijk,
                             float distance, int level) const;
  // Scans the listed buckets; a point strictly nearer than best replaces it.
  void scanBuckets(const PointLocatorBucketNeighbors& list, const Vector3d& x, double& best, int& result) const;

  std::vector<Vector3d> points_;
  bool rebuild_ = false;
  Vector3d origin_{};
  Vector3d factors_{};
  Vector3i divisions_{};
  int sliceSize_ = 0;
  int bucketCount_ = 0;
  int pointsPerBucket_ = 3;
  std::vector<std::shared_ptr<std::vector<int>>> buckets_;
  std::shared_ptr<PointLocatorBucketNeighbors> neighbors_;
  std::vector<int> indexScratch_ = std::vector<int>(3, 0);
};

}  // namespace wold
