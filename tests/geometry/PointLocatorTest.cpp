/*
 * Exercises a bucket-based nearest-point search and the function that picks its bucket counts. The
 * division test calls that function on bare boxes, which it also widens in place. The search tests
 * fill a locator with SetPoints, query it, and compare with a linear scan or a hand-worked answer.
 * The results are point ids, which index the list last accepted by SetPoints, with -1 for no
 * answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Tessel/geometry/PointLocator.h"

using namespace wold;

namespace {

// Returns the smallest squared distance rather than an id, so a caller need not care which of
// several equally near points was chosen.
double bruteForce(const std::vector<Vector3d>& pts, const Vector3d& q) {
  double best = std::numeric_limits<double>::infinity();
  for (const Vector3d& p : pts) best = std::min(best, distanceSq(p, q));
  return best;
}

}  // namespace

TEST(PointLocatorDivisions, ProportionalToTheSidesWithThinAxesWidened) {
  Box3d line({0, 0, 0}, {9, 0, 0});
  EXPECT_EQ(PointLocator::ComputeDivisions(3, line), (std::vector<int>{3, 1, 1}));
  // The two flat axes come back 3 wide and centred on 0, the same width as one of the three
  // buckets along x (9 / 3).
  EXPECT_EQ(line.min, Vector3d(0, -1.5, -1.5));
  EXPECT_EQ(line.max, Vector3d(9, 1.5, 1.5));

  Box3d point({1, 2, 3}, {1, 2, 3});
  // A budget of 0 still gives one bucket.
  EXPECT_EQ(PointLocator::ComputeDivisions(0, point), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(point.min, Vector3d(0.5, 1.5, 2.5));

  Box3d cube({0, 0, 0}, {1, 1, 1});
  const std::vector<int> c = PointLocator::ComputeDivisions(1000, cube);
  // The ideal is 10 per axis; 9 is accepted because a cube root may round to just under 10.
  EXPECT_TRUE(c[0] == c[1] && c[1] == c[2] && c[0] * c[1] * c[2] <= 1000 && c[0] >= 9) << c[0];
  Box3d slab({0, 0, 0}, {4, 1, 0});
  const std::vector<int> d = PointLocator::ComputeDivisions(100, slab);
  EXPECT_LE(d[0] * d[1] * d[2], 100);
  EXPECT_EQ(d[2], 1);
  // Sides of 4 to 1 with 100 buckets would ideally split 20 by 5; the check leaves room for
  // rounding.
  EXPECT_GT(d[0], 2 * d[1]);

  // Product reduction: floors that stay above the budget are all lowered.
  Box3d thin({0, 0, 0}, {1, 0.001, 0});
  const std::vector<int> t = PointLocator::ComputeDivisions(3, thin);
  EXPECT_LE(t[0] * t[1] * t[2], 3);
}

TEST(PointLocator, NearestAgreesWithBruteForce) {
  std::mt19937 rng(37);
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> g(0, 0.01);
  std::vector<std::vector<Vector3d>> sets(4);
  for (int i = 0; i < 2000; ++i) sets[0].emplace_back(u(rng), u(rng), u(rng));                // uniform
  for (int i = 0; i < 600; ++i) sets[1].emplace_back(0.1 * (i % 3) + g(rng), g(rng), g(rng)); // clusters
  for (int i = 0; i < 800; ++i) sets[2].emplace_back(10 * u(rng), 3 * u(rng), 0);             // flat
  for (int i = 0; i < 300; ++i) sets[3].emplace_back(u(rng), 2 * u(rng), 4 * u(rng));
  sets[3].emplace_back(100, 100, 100);  // one far outlier leaves most buckets empty
  for (size_t s = 0; s < sets.size(); ++s) {
    PointLocator loc;
    loc.SetPoints(sets[s]);
    for (int k = 0; k < 500; ++k) {
      // Inside the set's range and well outside it.
      const double spread = k % 5 == 0 ? 30 : 1.2;
      const Vector3d q(spread * (u(rng) - 0.1), spread * (u(rng) - 0.1), spread * (u(rng) - 0.1));
      const int id = loc.FindClosestPoint(q);
      ASSERT_GE(id, 0);
      // Exact equality is fair here: both sides evaluate distanceSq on stored coordinates with the
      // arguments in the same order.
      ASSERT_EQ(distanceSq(sets[s][id], q), bruteForce(sets[s], q)) << s << " " << k;
      ASSERT_EQ(loc.Project(q), sets[s][id]);
    }
  }
}

TEST(PointLocator, TiesExactHitsAndFarPoints) {
  PointLocator two;
  two.SetPoints({{1, 0, 0}, {-1, 0, 0}});
  EXPECT_EQ(two.FindClosestPoint({0, 0, 0}), 0);  // one bucket: lower id on a tie
  // Squared distances are 26.44 to point 0 and 25.64 to point 1.
  EXPECT_EQ(two.FindClosestPoint({-0.2, 5, 0}), 1);
  // Swapping the points shows that the id decides the tie, not the position.
  two.SetPoints({{-1, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(two.FindClosestPoint({0, 0, 0}), 0);

  std::vector<Vector3d> grid;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) grid.emplace_back(i, j, 0);
  PointLocator loc;
  loc.SetPoints(grid);
  for (int id : {0, 37, 99}) EXPECT_EQ(loc.FindClosestPoint(grid[id]), id);

  // Farther than the square root of the largest float: still found.
  PointLocator far;
  far.SetPoints({{1e20, 0, 0}, {2e20, 0, 0}, {3e20, 1e20, 0}});
  EXPECT_EQ(far.FindClosestPoint({0, 0, 0}), 0);
  EXPECT_EQ(far.FindClosestPoint({5e20, 1e20, 0}), 2);
}

TEST(PointLocator, EmptyInputNaNAndCopies) {
  PointLocator none;
  EXPECT_EQ(none.FindClosestPoint({1, 2, 3}), -1);
  EXPECT_EQ(none.Project({1, 2, 3}), Vector3d(1, 2, 3));
  none.SetPoints({});
  EXPECT_EQ(none.FindClosestPoint({1, 2, 3}), -1);

  PointLocator loc;
  loc.SetPoints({{0, 0, 0}, {5, 5, 5}, {9, 0, 1}});
  EXPECT_EQ(loc.FindClosestPointLocate({6, 6, 6}), Vector3d(5, 5, 5));
  loc.SetPoints({});  // ignored: the old points and grid stay
  // Id 2 is (9, 0, 1), at squared distance 2.
  EXPECT_EQ(loc.FindClosestPoint({8, 0, 0}), 2);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(loc.FindClosestPoint({nan, 0, 0}), -1);
  EXPECT_EQ(loc.FindClosestPoint({1e6, -1e6, 0}), 2);  // far outside the grid

  PointLocator copy = loc;
  EXPECT_EQ(copy.FindClosestPoint({0.1, 0, 0}), 0);
  // Refilling the source must leave the copy with its own three points, where (4, 4, 4) is nearest
  // to id 1.
  loc.SetPoints({{7, 7, 7}});
  EXPECT_EQ(loc.FindClosestPoint({0, 0, 0}), 0);
  EXPECT_EQ(copy.FindClosestPoint({4, 4, 4}), 1);

  PointLocator coincide;
  // Twenty equal points span a box without extent, and all tie, so id 0 is expected.
  coincide.SetPoints(std::vector<Vector3d>(20, Vector3d(3, 3, 3)));
  EXPECT_EQ(coincide.FindClosestPoint({-50, 0, 0}), 0);
}
