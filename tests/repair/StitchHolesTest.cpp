#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/repair/AlgFillHole.h"
#include "Tessel/repair/AlgMetric.h"
#include "repair/HoleFixtures.h"
#include "support/MeshBuilders.h"
#include "support/MeshState.h"

using namespace wold;
using namespace wold::alg;

namespace {

// Corner ids go into unordered sets, so two strips compare equal whatever the order their faces
// were created in and whichever corner a face starts from. Winding is lost as well, and two faces
// on the same three vertices would merge into one entry.
std::set<std::set<int>> faceCorners(const Tessel& mesh, const FaceBitSet& faces) {
  std::set<std::set<int>> out;
  for (FaceId f : faces) {
    std::set<int> c;
    for (VertId v : mesh.GetFaceVerts(f)) c.insert(v.id);
    out.insert(c);
  }
  return out;
}

}  // namespace

// A rim edge gets one triangle, so the strip has as many faces as both rims have edges: 3 + 3 = 6,
// 3 + 5 = 8 and 6 + 6 = 12.
TEST(StitchHoles, JoinsTwoRimsByOneFacePerRimEdge) {
  const struct {
    const char* what;
    Tessel mesh;
    size_t faces;
  } cases[] = {
      {"two triangles, one tube", holes::openSphere(4, 3, true, true), 6},
      {"triangle and pentagon", holes::twoOpenSpheres(3, 5), 8},
      {"hexagons", holes::openSphere(5, 6, true, true), 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tessel mesh = c.mesh;
    const auto [a, b] = holes::twoHoleHalfEdges(mesh);
    ASSERT_TRUE(b.isValid());
    // The rims are walked before stitching, while their half-edges still border the holes; the
    // same ids are then looked up in the stitched copy.
    const std::vector<HEdgeId> rimA = holes::rimOf(mesh, a), rimB = holes::rimOf(mesh, b);
    // The metrics are built on the unstitched mesh, which stays unchanged while each pass stitches
    // its own copy.
    for (const FillHoleMetric& metric : {FillHoleMetric{}, getComplexStitchMetric(mesh), getEdgeLengthStitchMetric(mesh),
                                          getUniversalMetric(mesh)}) {
      Tessel m = mesh;
      FaceBitSet created;
      StitchHolesParams params{metric, &created};
      ASSERT_TRUE(stitchTwoHoles(m, a, b, params));
      EXPECT_EQ(created.count(), c.faces);
      // The left side of a rim half-edge was the hole, so it must now be a face of the new strip.
      for (HEdgeId x : rimA) EXPECT_TRUE(created.test(m.HELeft(x)));
      for (HEdgeId x : rimB) EXPECT_TRUE(created.test(m.HELeft(x)));
      EXPECT_EQ(testmesh::checkConsistency(m), "");
      EXPECT_TRUE(m.IsClosed());
    }
  }
}

// Swapping the rims may change face ids and creation order but not the triangles chosen, hence the
// comparison by corner sets.
TEST(StitchHoles, EitherOrderGivesTheSameStrip) {
  const Tessel mesh = holes::twoOpenSpheres(4, 6);
  const auto [a, b] = holes::twoHoleHalfEdges(mesh);
  Tessel m1 = mesh, m2 = mesh;
  FaceBitSet f1, f2;
  ASSERT_TRUE(stitchTwoHoles(m1, a, b, {{}, &f1}));
  ASSERT_TRUE(stitchTwoHoles(m2, b, a, {{}, &f2}));
  EXPECT_EQ(faceCorners(m1, f1), faceCorners(m2, f2));
}

TEST(StitchHoles, RefusalsLeaveTheMeshAsItWas) {
  Tessel mesh = holes::openSphere(4, 3, true, true);
  const auto [a, b] = holes::twoHoleHalfEdges(mesh);
  const testmesh::MeshState before(mesh);
  testing::internal::CaptureStderr();
  // The twin of a rim half-edge has a mesh face on its left, so it does not stand for a hole.
  EXPECT_FALSE(stitchTwoHoles(mesh, twin(a), b, {}));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Message: stitch two holes: edges do not represent holes"), std::string::npos) << err;
  // The message is matched together with its number, so a change of that number fails the test
  // even when the refusal itself still works.
  EXPECT_NE(err.find("line 394"), std::string::npos) << err;
  // Both half-edges on one rim.
  const std::vector<HEdgeId> rimA = holes::rimOf(mesh, a);
  EXPECT_FALSE(stitchTwoHoles(mesh, rimA[0], rimA[1], {}));
  // No strip of finite cost.
  StitchHolesParams params;
  // With infinite cost for any triangle, no sequence of bridges has a finite total, although both
  // half-edges are valid holes.
  params.metric.triangleMetric = [](VertId, VertId, VertId) { return std::numeric_limits<double>::infinity(); };
  EXPECT_FALSE(stitchTwoHoles(mesh, a, b, params));
  // One snapshot serves all three refusals, so a change made by any of them shows up here.
  EXPECT_TRUE(testmesh::MeshState(mesh) == before);
}

TEST(StitchHoles, BridgesAvoidVertexPairsThatAreAlreadyJoined) {
  // On this short tube every vertex of one rim is already joined to two of
  // the other; the three pairs left cannot carry six bridges, so nothing may
  // change (no partial strip, no faceless bridge).
  Tessel mesh = holes::openSphere(3, 3, true, true);
  const auto [a, b] = holes::twoHoleHalfEdges(mesh);
  const testmesh::MeshState before(mesh);
  FaceBitSet created;
  // Of the 3 x 3 = 9 vertex pairs between the rims, 3 x 2 = 6 are edges already, which leaves the
  // three mentioned above.
  EXPECT_FALSE(stitchTwoHoles(mesh, a, b, {{}, &created}));
  EXPECT_EQ(created.count(), 0u);
  EXPECT_TRUE(testmesh::MeshState(mesh) == before);

  // A faceless edge over the closest pair moves the first bridge elsewhere.
  Tessel tube = holes::openSphere(4, 3, true, true);
  const auto [ta, tb] = holes::twoHoleHalfEdges(tube);
  VertId closestA, closestB;
  double best = 1e300;
  // Compares all pairs of rim vertices; the strict comparison keeps the first pair found when
  // distances tie.
  for (HEdgeId x : holes::rimOf(tube, ta))
    for (HEdgeId y : holes::rimOf(tube, tb))
      if (const double d = distanceSq(tube.HEOrgPos(x), tube.HEOrgPos(y)); d < best) {
        best = d;
        closestA = tube.HEOrg(x);
        closestB = tube.HEOrg(y);
      }
  ASSERT_TRUE(tube.AppendEdge(closestA, closestB).isValid());
  FaceBitSet strip;
  ASSERT_TRUE(stitchTwoHoles(tube, ta, tb, {{}, &strip}));
  EXPECT_EQ(strip.count(), 6u);
  // The strip still needs 3 + 3 faces, but none may hold both closest vertices, because its side
  // between them would duplicate the appended edge.
  for (FaceId f : strip) {
    const auto c = tube.GetFaceVerts(f);
    const std::set<VertId> corners(c.begin(), c.end());
    EXPECT_FALSE(corners.count(closestA) && corners.count(closestB));
  }
  EXPECT_EQ(testmesh::checkConsistency(tube), "");
}

TEST(StitchHoles, RimsTooLongForTheSearchTableAreRefused) {
  // With 3001 edges on each rim, a table over both would need about nine million cells. The
  // refusal has to come before any face is added.
  Tessel mesh = holes::openSphere(4, 3001, true, true);
  const auto [a, b] = holes::twoHoleHalfEdges(mesh);
  const size_t faces = mesh.ValidFaceCount();
  EXPECT_FALSE(stitchTwoHoles(mesh, a, b, {}));
  EXPECT_EQ(mesh.ValidFaceCount(), faces);
}

TEST(StitchHoles, TriangleTermsAloneGiveTheSearchsStrip) {
  // A plain sum of triangle terms is found by sweeping the table; the same sum
  // given as a combine goes through the search, which must agree face for
  // face, ties (the unjittered tubes, the constant terms) and rims much
  // shorter than the other (whose whole length may not stay at one vertex)
  // included.
  using MetricOf = std::function<FillHoleMetric(const Tessel&)>;
  const MetricOf metrics[] = {
      [](const Tessel& m) { return getMinAreaMetric(m); },
      [](const Tessel& m) { return getMinTriAngleMetric(m); },
      [](const Tessel&) {
        FillHoleMetric c;
        c.triangleMetric = [](VertId, VertId, VertId) { return 1.0; };
        return c;
      },
      [](const Tessel&) {
        FillHoleMetric z;
        z.triangleMetric = [](VertId, VertId, VertId) { return 0.0; };
        return z;
      },
  };
  const Tessel meshes[] = {holes::openSphere(4, 3, true, true),  holes::openSphere(5, 6, true, true),
                           holes::openSphere(3, 9, true, true),  holes::openSphere(6, 40, true, true),
                           holes::twoOpenSpheres(3, 5),          holes::twoOpenSpheres(3, 14),
                           holes::twoOpenSpheres(17, 4),         holes::twoOpenSpheres(23, 31)};
  std::mt19937 rng(11);
  int stitched = 0;
  for (size_t k = 0; k < std::size(meshes); ++k)
    for (const double jitter : {0.0, 0.03, 0.3}) {
      Tessel mesh = meshes[k];
      // With jitter 0 the shifts are all zero, which keeps the ties of the regular tubes. The
      // generator runs on from mesh to mesh, so inserting a mesh changes the shapes of those after
      // it.
      std::uniform_real_distribution<double> shift(-jitter, jitter);
      for (VertId v : mesh.VertexIndicesIter())
        mesh.SetVertex(v, mesh.GetVertex(v) + Vector3d(shift(rng), shift(rng), shift(rng)));
      const auto [a, b] = holes::twoHoleHalfEdges(mesh);
      for (size_t m = 0; m < std::size(metrics); ++m) {
        SCOPED_TRACE(testing::Message() << "mesh " << k << ", jitter " << jitter << ", metric " << m);
        Tessel swept = mesh, searched = mesh;
        FaceBitSet f1, f2;
        // Each metric is built on the very copy it will be used with, as stitching changes the two
        // copies separately.
        StitchHolesParams p1{metrics[m](swept), &f1}, p2{metrics[m](searched), &f2};
        p2.metric.combineMetric = [](double total, double term) { return total + term; };
        const bool r1 = stitchTwoHoles(swept, a, b, p1), r2 = stitchTwoHoles(searched, a, b, p2);
        // A pair of refusals counts as agreement, so the number of successful runs is checked
        // separately at the end.
        ASSERT_EQ(r1, r2);
        EXPECT_EQ(faceCorners(swept, f1), faceCorners(searched, f2));
        stitched += r1;
      }
    }
  // There are 8 meshes x 3 jitters x 4 metrics = 96 runs. More than 60 must really stitch, or the
  // comparison could pass on refusals alone.
  EXPECT_GT(stitched, 60);
}

TEST(StitchHoles, TheSweepAgreesWithTheSearchWhereTheStripOutrunsTheRowsBefore) {
  // Two rims of 300 edges, half of the second's vertices crowded into a few
  // degrees halfway round from where the strip starts. The metric's area is
  // infinite for a triangle with a bridge turning more than a few degrees, so
  // only cells near the strip are reached; where the crowd begins, a few rows
  // then take all of it, far past the span the rows before reached.
  constexpr int n = 300;
  constexpr double pi = 3.141592653589793, arc = 0.17;
  Tessel mesh = holes::openSphere(3, n, true, true);
  for (int k = 0; k < n; ++k) {
    // The northern ring, turned half round: the sphere's edges between the
    // rings then join no two vertices the strip would bridge.
    const VertId v(1 + (k + n / 2) % n);
    const double phi = k >= n / 4 && k < 3 * n / 4 ? pi + (k - n / 2) * arc / (n / 2)
                                                 : pi + arc / 2 + (k + n / 4) % n * (2 * pi - arc) / (n / 2);
    const Vector3d p = mesh.GetVertex(v);
    const double r = std::hypot(p.x, p.y);
    mesh.SetVertex(v, {r * std::cos(phi), r * std::sin(phi), p.z});
  }
  const auto [a, b] = holes::twoHoleHalfEdges(mesh);
  auto metricOf = [](const Tessel& m) {
    FillHoleMetric aligned;
    aligned.triangleMetric = [&m](VertId x, VertId y, VertId z) {
      const Vector3d p[3] = {m.GetVertex(x), m.GetVertex(y), m.GetVertex(z)};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (p[i].z > 0 && p[j].z < 0) {
            const double turn = std::abs(std::atan2(p[i].y, p[i].x) - std::atan2(p[j].y, p[j].x));
            if (std::min(turn, 2 * pi - turn) > 0.06) return std::numeric_limits<double>::infinity();
          }
      return cross(p[1] - p[0], p[2] - p[0]).length();
    };
    return aligned;
  };
  Tessel swept = mesh, searched = mesh;
  FaceBitSet f1, f2;
  StitchHolesParams p1{metricOf(swept), &f1}, p2{metricOf(searched), &f2};
  p2.metric.combineMetric = [](double total, double term) { return total + term; };
  ASSERT_TRUE(stitchTwoHoles(swept, a, b, p1));
  ASSERT_TRUE(stitchTwoHoles(searched, a, b, p2));
  EXPECT_EQ(faceCorners(swept, f1), faceCorners(searched, f2));
}
