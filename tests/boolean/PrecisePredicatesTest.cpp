/*
 * Tests the integer predicates behind mesh intersection and the converters that map coordinates
 * onto their grid. Points are first scaled about the box centre and truncated to integers, so that
 * orientation signs can be decided exactly. Where the geometry gives no sign, vertex ids break the
 * tie, which keeps answers consistent when inputs are reordered. Segment-triangle and
 * segment-segment crossings are checked next, and at the end crossing points are converted back to
 * floating point. Expected values come from an exact kernel or from small figures worked by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include "Tessel/boolean/PrecisePredicates.h"
#include "support/MeshBuilders.h"
#include "support/VectorExpect.h"

using namespace wold;
using namespace wold::alg;

namespace {

// The box is centred on the origin, so x = 5 and x = -5 map to grid values that differ only in
// sign.
const Box3d kBox{{-5, -2, -1}, {5, 2, 1}};  // sides 10, 4, 2

std::array<PreciseVertex, 4> verts(const Vector3i& a, const Vector3i& b, const Vector3i& c, const Vector3i& d) {
  return {PreciseVertex{0, a}, PreciseVertex{1, b}, PreciseVertex{2, c}, PreciseVertex{3, d}};
}

}  // namespace

TEST(CoordinateConverters, MapCentreAndCornersAndRoundTripWithinOneStep) {
  const auto toInt = getToIntConverter(kBox);
  const auto toFloat = getToFloatConverter(kBox);
  EXPECT_EQ(toInt({0, 0, 0}), Vector3i(0, 0, 0));
  EXPECT_EQ(toInt(kBox.max).x, 1063004405);
  EXPECT_EQ(toInt(kBox.min).x, -1063004405);
  // Truncation goes toward zero, not toward minus infinity.
  EXPECT_EQ(toInt({-1e-9, 1e-9, 0}), Vector3i(0, 0, 0));
  // One step is the longest side over kGridSpan, about 4.7e-9, so the -1e-9 above is roughly a
  // fifth of a step and rounding down would have given -1. Truncation loses less than one step per
  // axis, which sets the tolerance.
  const double step = 10 / kGridSpan;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 200; ++i) {
    const Vector3d p(5 * u(rng), 2 * u(rng), u(rng));
    expectNear(toFloat(toInt(p)), p, step);
  }
}

// A degenerate box has no usable scale, so everything maps to 0 and back to the box's own point.
// Converting NaN or an out-of-range double to int is undefined in C++, so such values need fixed
// results: 0 for NaN and the nearest int limit for the rest.
TEST(CoordinateConverters, BoxWithoutExtentMapsToTheOriginInsteadOfDividingByZero) {
  const Box3d point{{1, 2, 3}, {1, 2, 3}};
  EXPECT_FALSE(hasGridExtent(point));
  EXPECT_FALSE(hasGridExtent(Box3d::empty()));
  EXPECT_TRUE(hasGridExtent(kBox));
  EXPECT_EQ(getToIntConverter(point)({7, 8, 9}), Vector3i(0, 0, 0));
  EXPECT_EQ(getToFloatConverter(point)({5, 5, 5}), Vector3d(1, 2, 3));
  EXPECT_EQ(getToIntConverter(Box3d::empty())({7, 8, 9}), Vector3i(0, 0, 0));
  // NaN and far-away points stay defined too.
  EXPECT_EQ(getToIntConverter(kBox)({std::nan(""), 1e300, -1e300}), Vector3i(0, 2147483647, -2147483647 - 1));
}

TEST(CoordinateConverters, OfTwoMeshesCoverBothBoxesWithTheTransform) {
  const Tessel a = testmesh::cube();  // [0, 1]^3
  const Tessel b = testmesh::cube();
  const Affine3d shift = Affine3d::translation({3, 0, 0});
  const CoordinateConverters conv = getCoordinateConverters(a, b, &shift);
  // The shifted b covers x from 3 to 4, so the common box runs from 0 to 4 with its centre at (2,
  // 0.5, 0.5).
  EXPECT_EQ(conv.toInt({2, 0.5, 0.5}), Vector3i(0, 0, 0));
  EXPECT_EQ(conv.toInt({4, 0.5, 0.5}).x, 1063004405);
  const Tessel empty;
  // An empty mesh must not widen the box, so the centre stays that of a.
  EXPECT_EQ(getCoordinateConverters(a, empty).toInt({0.5, 0.5, 0.5}), Vector3i(0, 0, 0));
}

TEST(PreciseOrient, AgreesWithAnExactKernelOnRandomPoints) {
  using K = CGAL::Exact_predicates_inexact_constructions_kernel;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> u(-1063004405, 1063004405);
  auto point = [&] { return Vector3i(u(rng), u(rng), u(rng)); };
  for (int i = 0; i < 2000; ++i) {
    const Vector3i p[4] = {point(), point(), point(), point()};
    auto cg = [](const Vector3i& v) { return K::Point_3(v.x, v.y, v.z); };
    const auto o = CGAL::orientation(cg(p[0]), cg(p[1]), cg(p[2]), cg(p[3]));
    ASSERT_NE(o, CGAL::COPLANAR);
    // Our true is the side opposite the normal, the exact kernel's negative side.
    EXPECT_EQ(preciseOrient(verts(p[0], p[1], p[2], p[3])), o == CGAL::NEGATIVE) << i;
  }
  // Nearly flat configurations, where a double determinant loses the sign.
  for (int i = 0; i < 2000; ++i) {
    const Vector3i a = point(), b = point();
    // c is the midpoint of a and b, moved by -1, 0 or 1 in z, so a, b and c are almost collinear.
    // The sums fit in an int, since twice 1063004405 is 2126008810.
    const Vector3i c((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2 + (i % 3) - 1);
    const Vector3i d = point();
    auto cg = [](const Vector3i& v) { return K::Point_3(v.x, v.y, v.z); };
    const auto o = CGAL::orientation(cg(a), cg(b), cg(c), cg(d));
    // The kernel names no side for coplanar points, while preciseOrient still picks one from the
    // ids, so there is nothing to compare.
    if (o == CGAL::COPLANAR) continue;
    EXPECT_EQ(preciseOrient(verts(a, b, c, d)), o == CGAL::NEGATIVE) << i;
  }
}

TEST(PreciseOrient, SwappingTwoInputsFlipsEvenForCoplanarPoints) {
  const struct {
    const char* what;
    Vector3i p[4];
  } cases[] = {{"general", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {1, 1, 5}}},
               {"coplanar", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {3, 3, 0}}},
               {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}}},
               {"all equal", {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {4, 4, 4}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The ids are deliberately out of order, so a tie broken by array position instead of by id
    // would show up.
    const std::array<PreciseVertex, 4> base{PreciseVertex{7, c.p[0]}, PreciseVertex{2, c.p[1]},
                                            PreciseVertex{9, c.p[2]}, PreciseVertex{4, c.p[3]}};
    const bool s = preciseOrient(base);
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        // Position and id move together, so the same four vertices are presented in another order.
        // Each of the six possible swaps must flip the result, even when the four positions are
        // identical.
        auto swapped = base;
        std::swap(swapped[i], swapped[j]);
        EXPECT_NE(preciseOrient(swapped), s) << i << " " << j;
      }
  }
  // Below the plane's normal side means true.
  EXPECT_TRUE(preciseOrient(verts({0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {1, 1, -5})));
  EXPECT_FALSE(preciseOrient(verts({0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {1, 1, 5})));
  // For a coplanar point only the ids decide, so renumbering can change it.
  const Vector3i p[4] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {3, 3, 0}};
  bool seen[2] = {false, false};
  const int orders[][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 3, 0, 1}, {0, 2, 1, 3}, {3, 0, 1, 2}};
  // The positions keep their places while the ids change, and both answers must turn up among the
  // six numberings.
  for (const auto& o : orders)
    seen[preciseOrient({PreciseVertex{o[0], p[0]}, PreciseVertex{o[1], p[1]}, PreciseVertex{o[2], p[2]},
                        PreciseVertex{o[3], p[3]}})] = true;
  EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(PreciseTriangleSegmentCrossing, DecidesThroughMissAndTouchingEnds) {
  const Vector3i t0{0, 0, 0}, t1{100, 0, 0}, t2{0, 100, 0};
  auto run = [&](const Vector3i& s0, const Vector3i& s1, const int ids[5]) {
    const Vector3i pts[5] = {t0, t1, t2, s0, s1};
    std::array<PreciseVertex, 5> p;
    for (int k = 0; k < 5; ++k) p[k] = {ids[k], pts[k]};
    return preciseTriangleSegmentCrossing(p);
  };
  const int ids[5] = {0, 1, 2, 3, 4};
  const SegmentCrossing up = run({10, 10, -5}, {10, 10, 5}, ids);
  EXPECT_TRUE(up.crosses);
  EXPECT_TRUE(up.startBehind);
  const SegmentCrossing down = run({10, 10, 5}, {10, 10, -5}, ids);
  EXPECT_TRUE(down.crosses);
  EXPECT_FALSE(down.startBehind);
  // At z = 0 the segment passes (90, 90), beyond the slanted edge where x + y = 100. It still
  // starts behind the plane, so startBehind is set without a crossing.
  const SegmentCrossing miss = run({90, 90, -5}, {90, 90, 5}, ids);
  EXPECT_FALSE(miss.crosses);
  EXPECT_TRUE(miss.startBehind);
  EXPECT_FALSE(run({10, 10, 1}, {10, 10, 5}, ids).crosses);

  // An end exactly on the plane: definite, the same for rotated corners, and
  // swapping the ends keeps `crosses` and flips `startBehind`.
  const Vector3i on{10, 10, 0}, above{10, 10, 5};
  const int renumbered[5] = {4, 0, 1, 3, 2};
  for (const int* order : {ids, renumbered}) {
    const SegmentCrossing r = run(on, above, order);
    const Vector3i rotated[5] = {t1, t2, t0, on, above};
    std::array<PreciseVertex, 5> p;
    // Each corner keeps its id while the triangle is rotated; otherwise the tie on the plane would
    // be decided for different vertices.
    const int rot[5] = {order[1], order[2], order[0], order[3], order[4]};
    for (int k = 0; k < 5; ++k) p[k] = {rot[k], rotated[k]};
    const SegmentCrossing rr = preciseTriangleSegmentCrossing(p);
    EXPECT_EQ(rr.crosses, r.crosses);
    EXPECT_EQ(rr.startBehind, r.startBehind);
    std::swap(p[3], p[4]);
    const SegmentCrossing sw = preciseTriangleSegmentCrossing(p);
    EXPECT_EQ(sw.crosses, r.crosses);
    // Without a crossing both ends can count as lying on the same side, so swapping them need not
    // flip startBehind.
    if (r.crosses) {
      EXPECT_NE(sw.startBehind, r.startBehind);
    }
  }
}

TEST(PreciseCoplanarSegmentsCrossing, CrossingCollinearAndDisjointSegments) {
  const Vector3i a{0, 0, 0}, b{100, 0, 0};
  EXPECT_EQ(preciseCoplanarSegmentsCrossing(a, b, {30, -10, 0}, {30, 30, 0}), Vector3i(30, 0, 0));
  // From (20, -10) to (40, 10) the height reaches 0 halfway, at x = 30.
  EXPECT_EQ(preciseCoplanarSegmentsCrossing(a, b, {20, -10, 0}, {40, 10, 0}), Vector3i(30, 0, 0));
  EXPECT_FALSE(preciseCoplanarSegmentsCrossing(a, b, {30, 5, 0}, {30, 30, 0}));
  EXPECT_FALSE(preciseCoplanarSegmentsCrossing(a, b, {130, -10, 0}, {130, 10, 0}));
  // Collinear overlap: the truncated mean of the clamped ends.
  EXPECT_EQ(preciseCoplanarSegmentsCrossing(a, b, {-50, 0, 0}, {51, 0, 0}), Vector3i(25, 0, 0));
  // Clamping the overlap above to 0 and 51 gives a mean of 25.5, cut to 25. The next two segments
  // stop one unit short of either end, which must already count as a miss.
  EXPECT_EQ(preciseCoplanarSegmentsCrossing(a, b, {-51, 0, 0}, {-1, 0, 0}), std::nullopt);
  EXPECT_EQ(preciseCoplanarSegmentsCrossing(a, b, {101, 0, 0}, {150, 0, 0}), std::nullopt);
  // Opposite corners of the grid: squared lengths beyond 128 bits.
  const int m = 1063004405;
  EXPECT_EQ(preciseCoplanarSegmentsCrossing({-m, -m, -m}, {m, m, m}, {-m, m, -m}, {m, -m, m}), Vector3i(0, 0, 0));
}

TEST(FindTriangleSegmentCrossingPoint, PlaneCrossingInPlaneSegmentsAndMisses) {
  const CoordinateConverters conv{getToIntConverter(kBox), getToFloatConverter(kBox)};
  // Four grid steps leave room for truncated inputs and a truncated result.
  const double tol = 4 * 10 / kGridSpan;
  const Vector3d a{-1, -1, 0}, b{1, -1, 0}, c{0, 1, 0};
  expectNear(findTriangleSegmentCrossingPoint(a, b, c, {0.2, 0.1, -0.3}, {0.2, 0.1, 0.9}, conv), {0.2, 0.1, 0}, tol);
  // The segment climbs from -0.25 to 0.75, so it reaches the plane after a quarter of its length,
  // at x = 0.25.
  expectNear(findTriangleSegmentCrossingPoint(a, b, c, {0, 0, -0.25}, {1, 0, 0.75}, conv), {0.25, 0, 0}, tol);
  // In the plane: the mean of the two edge crossings, y = 0 at x = +-0.5.
  expectNear(findTriangleSegmentCrossingPoint(a, b, c, {-2, 0, 0}, {2, 0, 0}, conv), {0, 0, 0}, tol);
  // This segment ends inside the triangle, so it crosses a single edge and that crossing, at x =
  // -0.5, is the answer without averaging.
  expectNear(findTriangleSegmentCrossingPoint(a, b, c, {-2, 0, 0}, {0, 0, 0}, conv), {-0.5, 0, 0}, tol);
  // In the plane and away from the triangle: the midpoint of the ends, exactly.
  EXPECT_EQ(findTriangleSegmentCrossingPoint(a, b, c, {3, 3, 0}, {4, 4, 0}, conv), Vector3d(3.5, 3.5, 0));
  // Default-constructed converters must give the same midpoint, so this fallback may not depend on
  // a configured grid.
  EXPECT_EQ(findTriangleSegmentCrossingPoint(a, b, c, {3, 3, 0}, {4, 4, 0}, CoordinateConverters{}),
            Vector3d(3.5, 3.5, 0));
}
