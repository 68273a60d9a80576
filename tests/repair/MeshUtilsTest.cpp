#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Tessel/repair/MeshUtils.h"

using namespace wold;

namespace {

// Independent reference: the plane projection when it falls inside the
// triangle, else the nearest of the three edges.
double referenceSquaredDistance(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& p) {
  auto segment = [&](const Vector3d& s0, const Vector3d& s1) {
    const Vector3d e = s1 - s0;
    const double u = std::clamp(dot(p - s0, e) / dot(e, e), 0.0, 1.0);
    return distanceSq(s0 + u * e, p);
  };
  const Vector3d n = cross(b - a, c - a);
  const Vector3d q = p - (dot(p - a, n) / dot(n, n)) * n;
  const double wa = dot(cross(b - q, c - q), n), wb = dot(cross(c - q, a - q), n), wc = dot(cross(a - q, b - q), n);
  if (wa >= 0 && wb >= 0 && wc >= 0) return distanceSq(p, q);
  return std::min({segment(a, b), segment(b, c), segment(c, a)});
}

}  // namespace

TEST(TrianglePointDistance, EveryRegionOfTheParameterPlane) {
  const Vector3d a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  const struct {
    const char* where;
    Vector3d p, closest;
    double d2;
  } cases[] = {{"above the face", {0.2, 0.2, 3}, {0.2, 0.2, 0}, 9},
               {"in the face", {0.25, 0.25, 0}, {0.25, 0.25, 0}, 0},
               {"past corner a", {-1, -1, 0}, a, 2},
               {"past corner b", {2, -1, 0}, b, 2},
               {"past corner c", {-1, 2, 0}, c, 2},
               {"past edge ab", {0.5, -2, 0}, {0.5, 0, 0}, 4},
               {"past edge ca", {-2, 0.5, 0}, {0, 0.5, 0}, 4},
               {"past edge bc", {1, 1, 0}, {0.5, 0.5, 0}, 0.5},
               {"beyond b along ab", {3, 0, 1}, b, 5},
               {"beyond c along bc", {-1, 3, 0}, c, 5}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.where);
    Vector3d closest, w;
    EXPECT_NEAR(MeshUtils::TrianglePointSquaredDistance(a, b, c, k.p, closest, w), k.d2, 1e-12);
    EXPECT_LE(distance(closest, k.closest), 1e-12);
    EXPECT_LE(distance(w.x * a + w.y * b + w.z * c, closest), 1e-12);
    EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-12);
  }
}

TEST(TrianglePointDistance, CollinearCornersGiveTheNearestEdgePoint) {
  const struct {
    const char* shape;
    Vector3d a, b, c, p, closest;
    double d2;
  } cases[] = {{"spread along x", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1.5, 1, 0}, {1.5, 0, 0}, 1},
               {"middle corner last", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {-1, 0, 2}, {0, 0, 0}, 5},
               {"two corners equal", {0, 0, 0}, {0, 0, 0}, {0, 0, 4}, {0, 3, 2}, {0, 0, 2}, 9},
               {"one point", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 3}, {1, 1, 1}, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.shape);
    Vector3d closest, w;
    const double d2 = MeshUtils::TrianglePointSquaredDistance(k.a, k.b, k.c, k.p, closest, w);
    EXPECT_NEAR(d2, k.d2, 1e-12);
    EXPECT_LE(distance(closest, k.closest), 1e-12);
    EXPECT_LE(distance(w.x * k.a + w.y * k.b + w.z * k.c, closest), 1e-12);
    EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-12);
  }
}

TEST(TrianglePointDistance, MatchesAnIndependentReferenceOnRandomTriangles) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-2, 2);
  auto point = [&] { return Vector3d(u(rng), u(rng), u(rng)); };
  for (int i = 0; i < 20000; ++i) {
    const Vector3d a = point(), b = point(), c = point(), p = 2.0 * point();
    Vector3d closest, w;
    const double d2 = MeshUtils::TrianglePointSquaredDistance(a, b, c, p, closest, w);
    ASSERT_GE(d2, 0);
    ASSERT_NEAR(d2, referenceSquaredDistance(a, b, c, p), 1e-9 * (1 + d2)) << i;
    ASSERT_NEAR(distanceSq(closest, p), d2, 1e-9 * (1 + d2)) << i;
    ASSERT_LE(distance(a + w.y * (b - a) + w.z * (c - a), closest), 1e-12) << i;
    for (double x : {w.x, w.y, w.z}) ASSERT_GE(x, -1e-12) << i;
  }
}
