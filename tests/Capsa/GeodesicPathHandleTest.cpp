/*
 * Drives the geodesic path handle through its C functions, once with no mesh behind it and once on
 * a dental scan. The first test checks how failure is reported: the value handed back and exactly
 * one log line per call. The second runs the working order: create the path from a mesh handle,
 * set points, set the loop flag, compute, then fetch the two cut pieces as new mesh handles. It
 * judges the pieces by comparing vertex positions with the scan's tooth labels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/GeodesicPathHandle.h"
#include "CutFixtures.h"
#include "support/DataFiles.h"
#include "support/LogCapture.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/formats/TesselReader.h"
#include "Tessel/paths/BoundaryLoop.h"

using namespace wold;
using namespace wold::capsa;

// A path handle made without a mesh holds no operator: every call answers
// its failure value with the same line instead of reaching for one.
TEST(GeodesicPathHandle, WithoutAMeshEveryCallFailsWithTheSameLine) {
  const std::string noMesh = "CapsaGeodesicPath: Tessel pointer is null";
  void* path = nullptr;
  {
    // The block ends this capture before the loop below opens its own, so the line logged on
    // creation is counted here alone.
    const testlog::LogCapture log;
    path = createGeodesicPathHandle(nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(log.texts(), std::vector<std::string>{noMesh});
  }
  const CPathPoint a{0, 0, 0, 0, 0}, b{1, 0, 1, 0, 0};
  CPathPoint both[2] = {a, b};
  // 32 is the byte size of one CPathPoint: two 4-byte ints and three 8-byte doubles.
  const NativeArray points{both, 2, 32};
  // Each entry turns its function's failure value into false, so one loop can check them all. The
  // lambdas capture nothing, as conversion to a plain function pointer requires, and so take their
  // inputs as parameters.
  const struct {
    const char* what;
    bool (*call)(void*, const CPathPoint&, const CPathPoint&, const NativeArray&);
  } calls[] = {
      {"SetStartEnd", [](void* h, const CPathPoint& s, const CPathPoint& e, const NativeArray&) {
         return Wold_CapsaGeodesicPath_SetStartEnd(h, &s, &e);
       }},
      {"SetPoints", [](void* h, const CPathPoint&, const CPathPoint&, const NativeArray& p) {
         return Wold_CapsaGeodesicPath_SetPoints(h, &p);
       }},
      {"setters", [](void* h, const CPathPoint&, const CPathPoint&, const NativeArray&) {
         // The setter has no result to test; the constant false leaves the log line as the real
         // check.
         Wold_CapsaGeodesicPath_SetLoop(h, true);
         return false;
       }},
      {"ComputePath", [](void* h, const CPathPoint&, const CPathPoint&, const NativeArray&) {
         return Wold_CapsaGeodesicPath_ComputePath(h);
       }},
      {"GetPathPoints", [](void* h, const CPathPoint&, const CPathPoint&, const NativeArray&) {
         const NativeArray out = Wold_CapsaGeodesicPath_GetPathPoints(h);
         return out.data != nullptr || out.count != 0 || out.typeSize != 0;
       }},
      {"GetInsideCuttingMesh", [](void* h, const CPathPoint&, const CPathPoint&, const NativeArray&) {
         return Wold_CapsaGeodesicPath_GetInsideCuttingMesh(h, true) != nullptr;
       }},
      {"GetOutsideCuttingMesh", [](void* h, const CPathPoint&, const CPathPoint&, const NativeArray&) {
         return Wold_CapsaGeodesicPath_GetOutsideCuttingMesh(h, false) != nullptr;
       }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    const testlog::LogCapture log;
    EXPECT_FALSE(c.call(path, a, b, points));
    EXPECT_EQ(log.texts(), std::vector<std::string>{noMesh});
  }
  const testlog::LogCapture log;
  Wold_DestroyCapsaGeodesicPath(path);
  EXPECT_TRUE(log.texts().empty()) << "destroying it only frees the handle";
}

// A host draws a closed path through points along the rim of lower tooth 46
// on the scan and cuts the crown off through the handle. The crown touches
// both neighbours, so the path must cross the contacts, not pass under them.
TEST(GeodesicPathHandle, CutsACrownOffTheScanAlongAPathDrawnAroundIt) {
  TESSEL_REQUIRE_DATA(scanPath, "dental/case0_lower_scan.obj");
  TESSEL_REQUIRE_DATA(labelPath, "dental/case0_lower_labels.txt");
  const int tooth = 46;
  std::string error;
  const std::shared_ptr<Tessel> scan = TesselReader::ReadMesh(scanPath, error);
  ASSERT_TRUE(scan) << error;
  const std::vector<int> labels = testdata::readLabels(labelPath);
  // Labels are looked up by raw vertex id below, so there must be one for each raw vertex.
  ASSERT_EQ(labels.size(), scan->RawVertexCount());

  FaceBitSet crownFaces(scan->RawFaceCount());
  for (FaceId f : scan->FaceIndexIter()) {
    const auto corners = scan->GetFaceVerts(f);
    // Faces with mixed labels stay out, so the rim runs along vertices that all carry the tooth's
    // label.
    crownFaces.set(f, std::all_of(corners.begin(), corners.end(), [&](VertId v) { return labels[v.id] == tooth; }));
  }
  const BoundaryLoops rims = findBounaryLoops(*scan, crownFaces, true);
  ASSERT_FALSE(rims.empty());
  std::vector<CPathPoint> controls;
  // Thins the rim to roughly 24 points or somewhat more: 250 edges give step 10 and 25 points. The
  // minimum of 1 keeps the loop advancing when the rim has fewer than 24 edges.
  const size_t step = std::max<size_t>(1, rims[0].size() / 24);
  for (size_t i = 0; i < rims[0].size(); i += step) {
    const Vector3d p = scan->GetVertex(scan->HEOrg(rims[0][i]));
    controls.push_back({int(i), 0, p.x, p.y, p.z});
  }

  Capsa* mesh = Capsa::Create(scan, false);
  void* path = Wold_CreateCapsaGeodesicPath(mesh);
  // The mesh handle goes before the path is used, so the path has to keep the mesh alive by
  // itself.
  Wold_MeshDestroy(mesh);
  ASSERT_NE(path, nullptr);
  const NativeArray points{controls.data(), int32_t(controls.size()), 32};
  ASSERT_TRUE(Wold_CapsaGeodesicPath_SetPoints(path, &points));
  Wold_CapsaGeodesicPath_SetLoop(path, true);
  ASSERT_TRUE(Wold_CapsaGeodesicPath_ComputePath(path));
  void* inside = Wold_CapsaGeodesicPath_GetInsideCuttingMesh(path, false);
  void* outside = Wold_CapsaGeodesicPath_GetOutsideCuttingMesh(path, false);
  Wold_DestroyCapsaGeodesicPath(path);
  ASSERT_TRUE(inside && outside);
  // Copies the meshes out, so both handles can be destroyed before the checks.
  const Tessel in = *Capsa::FromHandle(inside)->GetMesh(), out = *Capsa::FromHandle(outside)->GetMesh();
  Wold_MeshDestroy(inside);
  Wold_MeshDestroy(outside);
  // Which side counts as inside is not assumed; the piece with fewer vertices is taken as the
  // crown.
  const Tessel& crown = in.ValidVertexCount() < out.ValidVertexCount() ? in : out;
  const Tessel& rest = in.ValidVertexCount() < out.ValidVertexCount() ? out : in;

  // The labelled vertices off the rim: all on the crown, none on the rest.
  const std::vector<cutfixture::Position> crownPoints = cutfixture::sortedPositions(crown),
                                          restPoints = cutfixture::sortedPositions(rest);
  // Rim vertices lie along the cut and could fall to either piece, so they are left out of the
  // count.
  const VertBitSet rimVerts = [&] {
    VertBitSet s(scan->RawVertexCount());
    for (const HEdgeId h : rims[0]) s.set(scan->HEOrg(h));
    return s;
  }();
  size_t toothVerts = 0, onCrown = 0, onRest = 0;
  for (size_t v = 0; v < labels.size(); ++v) {
    if (labels[v] != tooth || rimVerts.test(VertId(v))) continue;
    const Vector3d p = scan->GetVertex(VertId(v));
    ++toothVerts;
    onCrown += cutfixture::contains(crownPoints, p);
    onRest += cutfixture::contains(restPoints, p);
  }
  // Keeps the percentages below meaningful. With 2000 vertices, more than 1900 must be on the
  // crown, fewer than 100 on the rest, and the crown must have fewer than 2400 points in total.
  ASSERT_GT(toothVerts, 1000u);
  // The spans between the points cut the rim's corners a little.
  EXPECT_GT(onCrown, toothVerts * 95 / 100);
  EXPECT_LT(onRest, toothVerts * 5 / 100);
  EXPECT_LT(crownPoints.size(), toothVerts * 12 / 10) << "the crown and little else";
}
