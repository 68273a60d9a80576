#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "Capsa/CapsaDentalWaxUp.h"
#include "Capsa/CapsaHandle.h"
#include "Capsa/WaterTight.h"
#include "Tessel/boolean/SelfCollidingTriangles.h"
#include "Tessel/paths/BoundaryLoop.h"
#include "Tessel/repair/MeshConnectivity.h"
#include "Tessel/repair/MeshExtraction.h"
#include "support/BaseFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/SurfaceChecks.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// The surface swept by a profile of (radius, height) points turned about z;
// a point of radius 0 becomes a pole. Faces point away from the axis side
// that the profile keeps on its left.
std::shared_ptr<Tessel> revolve(const std::vector<std::pair<double, double>>& profile, int segments) {
  std::vector<Vector3d> points;
  std::vector<std::vector<int>> rings;
  for (const auto& [r, z] : profile) {
    std::vector<int> ring;
    if (r == 0) {
      ring.assign(size_t(segments), int(points.size()));
      points.emplace_back(0, 0, z);
    } else {
      for (int s = 0; s < segments; ++s) {
        const double a = 2 * std::numbers::pi * s / segments;
        ring.push_back(int(points.size()));
        points.emplace_back(r * std::cos(a), r * std::sin(a), z);
      }
    }
    rings.push_back(ring);
  }
  std::vector<Vector3i> faces;
  for (size_t k = 0; k + 1 < rings.size(); ++k)
    for (int s = 0; s < segments; ++s) {
      const int t = (s + 1) % segments;
      const int a = rings[k][size_t(s)], b = rings[k][size_t(t)], c = rings[k + 1][size_t(t)], d = rings[k + 1][size_t(s)];
      if (a != b) faces.push_back({a, b, c});
      if (c != d) faces.push_back({a, c, d});
    }
  return std::make_shared<Tessel>(points, faces);
}

// An open cup with its rim at z = 0; with a post its middle rises to `post`
// through the opening, which a flat cap would cut.
std::shared_ptr<Tessel> cup(double post) {
  std::vector<std::pair<double, double>> profile{{0, -2}, {1, -2}, {2, -2}, {2, -1}, {2, 0}};
  if (post > 0) {
    profile = {{0, post}, {0.5, post}};
    for (double z = post - 0.5; z > -2; z -= 0.5) profile.emplace_back(0.5, z);
    for (const auto& p : std::vector<std::pair<double, double>>{{0.5, -2}, {1.2, -2}, {2, -2}, {2, -1}, {2, 0}})
      profile.push_back(p);
  }
  return revolve(profile, 24);
}

double highest(const Tessel& mesh) {
  double z = -1e9;
  for (const VertId v : mesh.VertexIndicesIter()) z = std::max(z, mesh.GetVertex(v).z);
  return z;
}

// A small stand-in for a study model, to keep the volume of the wax-up small.
generated::FlatMesh smallBlock() { return generated::standingBlock({12, 1, 3, 2, 12, 3}); }

bool closedAndSound(Tessel& mesh) { return mesh.IsClosed() && testmesh::consistent(mesh); }

}  // namespace

TEST(WaterTightTooth, AClosedToothNeedsNoCapAndAFlatCupOnePass) {
  auto closed = std::make_shared<Tessel>(testmesh::sphere(8, 12));
  const ToothClosing c = closeTooth(closed, 11);
  EXPECT_TRUE(c.closed);
  EXPECT_EQ(c.passes, 0);

  const std::shared_ptr<Tessel> flat = cup(0);
  const ToothClosing f = closeTooth(flat, 12);
  EXPECT_TRUE(f.closed);
  EXPECT_EQ(f.passes, 1);
  EXPECT_TRUE(closedAndSound(*flat));
  // The cap was neither pushed nor smoothed: it stays in the rim's plane.
  EXPECT_NEAR(highest(*flat), 0.0, 1e-9);
}

TEST(WaterTightTooth, ACapCutByThePostIsPushedClearAndCopiedBack) {
  const std::shared_ptr<Tessel> tooth = cup(1.0);
  const ToothClosing c = closeTooth(tooth, 21);
  EXPECT_TRUE(c.closed);
  EXPECT_GT(c.passes, 1);
  EXPECT_LE(c.passes, 10);
  EXPECT_TRUE(closedAndSound(*tooth));
  EXPECT_GT(highest(*tooth), 1.0);  // the cap now arches over the post
}

TEST(WaterTightTooth, ACapThatStaysCutFailsAfterElevenPassesAndIsDumpedWhenAsked) {
  const auto folder = std::filesystem::temp_directory_path() / "tessel_watertight_dump";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::shared_ptr<Tessel> tall = cup(40.0);
  {
    testlog::LogCapture log;
    const ToothClosing c = closeTooth(tall, 21);  // no folder set: nothing is written
    EXPECT_FALSE(c.closed);
    EXPECT_EQ(c.passes, 11);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], std::make_pair(4, std::string("Tooth 21 intersection fix iteration failed")));
    EXPECT_EQ(lines.back().first, 4);
    EXPECT_EQ(lines.back().second.rfind("Last ray origin: [", 0), 0u) << lines.back().second;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  setWaterTightDumpFolder(folder);
  testlog::LogCapture quiet;
  EXPECT_FALSE(closeTooth(cup(40.0), 21).closed);
  setWaterTightDumpFolder({});
  EXPECT_TRUE(std::filesystem::exists(folder / "fix_failed_tooth_21.stl"));
  std::filesystem::remove_all(folder);
}

TEST(WaterTightTooth, SmallHolesAreFilledFirstAndOnlyTheRimGetsACap) {
  std::shared_ptr<Tessel> holed = cup(0);
  // A small hole in the bottom: the faces around the pole.
  const VertId pole(0);
  std::vector<FaceId> around;
  for (const FaceId f : holed->VertexFaceIter(pole)) around.push_back(f);
  holed->RemoveFaces(around);
  ASSERT_EQ(findBounaryLoops(*holed, false).size(), 2u);
  const ToothClosing c = closeTooth(holed, 31);
  EXPECT_TRUE(c.closed);
  EXPECT_EQ(c.passes, 1);
  EXPECT_TRUE(closedAndSound(*holed));
}

// A dome of radius 2 and height 3 whose rim is bent into a saddle (up to
// 0.8 at two sides, down to -0.8 at the other two), as a crown's rim rises
// between the teeth.
std::shared_ptr<Tessel> saddleDome(int rings, int segments) {
  std::vector<std::pair<double, double>> profile{{0, 3}};
  for (int k = 1; k <= rings; ++k) {
    const double a = k * std::numbers::pi / (2 * rings);
    profile.emplace_back(2 * std::sin(a), 3 * std::cos(a));
  }
  std::shared_ptr<Tessel> dome = revolve(profile, segments);
  for (const VertId v : dome->VertexIndicesIter()) {
    const Vector3d p = dome->GetVertex(v);
    if (std::abs(p.z) < 1e-9) dome->SetVertex(v, {p.x, p.y, 0.8 * (p.x * p.x - p.y * p.y) / 4});
  }
  return dome;
}

// Walls from the rim down the axis, a flat floor 0.5 below the rim's lowest
// corner, the crown untouched; a patch of a few faces is no crown.
TEST(WaterTightTooth, ASkirtHangsFromTheRimToAFlatFloorBelowIt) {
  const std::shared_ptr<Tessel> speck = saddleDome(3, 16);
  ASSERT_LT(speck->ValidFaceCount(), 300u);
  EXPECT_EQ(skirtCrown(*speck, 11), nullptr);

  const std::shared_ptr<Tessel> crown = saddleDome(12, 48);
  const std::shared_ptr<Tessel> closed = skirtCrown(*crown, 11);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closedAndSound(*closed));
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*closed), 0);
  EXPECT_FALSE(*alg::findSelfCollidingTriangles(RegionMesh<FaceTag>(*closed), nullptr));
  double lowest = 1e9;
  size_t onFloor = 0;
  for (const VertId v : closed->VertexIndicesIter()) lowest = std::min(lowest, closed->GetVertex(v).z);
  for (const VertId v : closed->VertexIndicesIter()) onFloor += closed->GetVertex(v).z == lowest;
  EXPECT_NEAR(lowest, -0.8 - 0.5, 1e-9);
  EXPECT_EQ(onFloor, 48u);  // the rim's corners only, all exactly in the floor's plane
  const WoldAABBTree& tree = closed->GetAABBTree(true);
  double farthest = 0;
  for (const VertId v : crown->VertexIndicesIter())
    farthest = std::max(farthest, distance(crown->GetVertex(v), tree.Project(crown->GetVertex(v))));
  EXPECT_LT(farthest, 1e-12);
}

// Crowns of the labelled upper scan that the fill's cap cuts however far it
// is pushed: 11, whose rim passes one corner twice, and 26, which folds over
// its rim where the skirt first runs into it. Both end closed by a skirt
// that crosses nothing, with nearly all of the crown.
TEST(WaterTightTooth, RealCrownsThatTheCapCutsAreClosedByASkirt) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_upper_scan.obj");
  TESSEL_REQUIRE_DATA(labelPath, "dental/case0_upper_labels.txt");
  const Tessel scan = testdata::readObj(path);
  const std::vector<int> vertexLabels = testdata::readLabels(labelPath);
  ASSERT_EQ(vertexLabels.size(), scan.RawVertexCount());
  for (const int label : {11, 26}) {
    SCOPED_TRACE(label);
    FaceBitSet faces(scan.RawFaceCount());
    for (const FaceId f : scan.FaceIndexIter()) {
      bool all = true;
      for (const VertId v : scan.GetFaceVerts(f)) all = all && vertexLabels[size_t(v.id)] == label;
      faces.set(f, all);
    }
    const std::shared_ptr<Tessel> crown = ExtractMesh(scan, faces);
    ASSERT_TRUE(crown);
    const Tessel open = *crown;
    testlog::LogCapture log;
    const ToothClosing c = closeTooth(crown, label);
    EXPECT_TRUE(c.closed);
    EXPECT_TRUE(c.skirted);
    EXPECT_GT(c.passes, 10);  // the fill's cap was pushed to the limit first
    EXPECT_TRUE(closedAndSound(*crown));
    EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*crown), 0);
    EXPECT_FALSE(*alg::findSelfCollidingTriangles(RegionMesh<FaceTag>(*crown), nullptr));
    const WoldAABBTree& tree = crown->GetAABBTree(true);
    size_t kept = 0, total = 0;
    for (const VertId v : open.VertexIndicesIter()) {
      ++total;
      kept += distance(open.GetVertex(v), tree.Project(open.GetVertex(v))) < 1e-9;
    }
    EXPECT_GE(double(kept), 0.97 * double(total));
    for (const std::string& line : log.texts())
      EXPECT_EQ(line.find("intersection fix iteration failed"), std::string::npos) << line;
  }
}

TEST(WaterTightModel, LabelsThatNameNoToothLeaveTheModelWhole) {
  const generated::FlatMesh flat = smallBlock();
  const Tessel block(flat.coords, flat.indices);
  const int n = int(block.RawFaceCount());
  std::vector<int> odd(size_t(n), 0);
  for (int f = 0; f < n; ++f) odd[size_t(f)] = f % 3 == 0 ? 100 + f : -f;
  const struct {
    const char* what;
    std::vector<int> labels;
  } cases[] = {{"all 0", std::vector<int>(size_t(n), 0)}, {"100 and more, negative", odd}, {"empty list", {}}};
  size_t faces = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> out{7};
    const std::shared_ptr<Tessel> model = CreateWaterTightDentalModel(block, c.labels, out, {});
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->IsClosed());
    EXPECT_EQ(out, std::vector<int>(model->RawFaceCount(), 0));
    if (!faces) faces = model->ValidFaceCount();
    EXPECT_EQ(model->ValidFaceCount(), faces);
  }
}

// Tooth 11 (a cup whose post no cap clears) fails; tooth 12 after it (a
// closed ball sunk into the top) is still united.
TEST(WaterTightModel, AFailedToothIsLeftOutAndTheNextLabelsStillJoin) {
  const generated::FlatMesh flat = smallBlock();
  std::vector<Vector3d> points;
  std::vector<Vector3i> faces;
  std::vector<int> labels;
  auto add = [&](const Tessel& part, const Vector3d& by, int label) {
    std::map<int, int> index;
    for (const VertId v : part.VertexIndicesIter()) {
      index[v.id] = int(points.size());
      points.push_back(part.GetVertex(v) + by);
    }
    for (const FaceId f : part.FaceIndexIter()) {
      if (!part.Valid(f)) continue;
      const auto corners = part.GetFaceVerts(f);
      faces.push_back({index[corners[0].id], index[corners[1].id], index[corners[2].id]});
      labels.push_back(label);
    }
  };
  add(Tessel(flat.coords, flat.indices), {}, 0);
  add(*cup(40.0), {50, 0, 0}, 11);
  add(testmesh::sphere(10, 14, 1.5), {6.1, 5.9, 6.2}, 12);
  const Tessel model(points, faces);
  ASSERT_EQ(labels.size(), model.RawFaceCount());

  testlog::LogCapture log;
  std::vector<int> out;
  const std::shared_ptr<Tessel> result = CreateWaterTightDentalModel(model, labels, out, {});
  ASSERT_TRUE(result);
  EXPECT_TRUE(closedAndSound(*result));
  // United, not waxed over: the ball's pole is there as it was.
  const Vector3d pole(6.1, 5.9, 7.7);
  bool poleKept = false;
  for (const VertId v : result->VertexIndicesIter()) poleKept = poleKept || (result->GetVertex(v) - pole).length() < 1e-9;
  EXPECT_TRUE(poleKept);
  EXPECT_LT(highest(*result), 10.0);  // no post
  MeshConnectivity parts(std::make_shared<Tessel>(*result));
  parts.Update({});
  EXPECT_EQ(parts.GetLargestAreaMesh()->ValidFaceCount(), result->ValidFaceCount());
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::make_pair(4, std::string("Tooth 11 intersection fix iteration failed"))),
            lines.end());
}

TEST(WaterTightModel, ExportAnswersLabelsPerFaceSlotOrTheZeroRecord) {
  const generated::FlatMesh flat = smallBlock();
  Capsa* block = Capsa::Create(Tessel(flat.coords, flat.indices));
  NativeArray none{nullptr, 0, 4};
  const CapsaWithLabels made = Wold_CreateWaterTightDentalModel(block, &none);
  ASSERT_NE(made.mesh, nullptr);
  const std::shared_ptr<Tessel> model = Capsa::FromHandle(made.mesh)->GetMesh();
  ASSERT_EQ(made.labels.count, int(model->RawFaceCount()));
  EXPECT_EQ(made.labels.typeSize, 4);
  const int* labels = static_cast<const int*>(made.labels.data);
  EXPECT_TRUE(std::all_of(labels, labels + made.labels.count, [](int l) { return l == 0; }));
  Wold_ArrayDestroy(made.labels.data);
  EXPECT_TRUE(Capsa::Destroy(made.mesh));
  EXPECT_TRUE(Capsa::Destroy(block));

  // A ball has no base to wax up: the whole model fails.
  Capsa* ball = Capsa::Create(testmesh::sphere(10, 12, 2.0));
  testlog::LogCapture log;
  const CapsaWithLabels failed = Wold_CreateWaterTightDentalModel(ball, &none);
  EXPECT_EQ(failed.mesh, nullptr);
  EXPECT_EQ(failed.labels.data, nullptr);
  EXPECT_EQ(failed.labels.count, 0);
  EXPECT_EQ(failed.labels.typeSize, 0);
  EXPECT_TRUE(Capsa::Destroy(ball));
}

// A front piece of the lower scan, cut by a plane that slopes down toward the
// incisors and stays above the scan's open rim, so the cut is one flat hole
// the base is found on. Face labels come from the vertex labels: a face whose
// three corners carry one label has it, any other face has 0; only teeth the
// piece holds whole keep their labels.
TEST(WaterTightModel, AFrontPieceOfTheLabelledScanBecomesOneClosedManifold) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower_scan.obj");
  TESSEL_REQUIRE_DATA(labelPath, "dental/case0_lower_labels.txt");
  const Tessel scan = testdata::readObj(path);
  std::vector<int> vertexLabels;
  std::ifstream in(labelPath);
  for (int l = 0; in >> l;) vertexLabels.push_back(l);
  ASSERT_EQ(vertexLabels.size(), scan.RawVertexCount());

  auto faceLabel = [&](FaceId f) {
    const auto c = scan.GetFaceVerts(f);
    const int l = vertexLabels[size_t(c[0].id)];
    return vertexLabels[size_t(c[1].id)] == l && vertexLabels[size_t(c[2].id)] == l ? l : 0;
  };
  FaceBitSet piece(scan.RawFaceCount());
  std::map<int, int> total, kept;
  for (const FaceId f : scan.FaceIndexIter()) {
    bool inside = true;
    for (const VertId v : scan.GetFaceVerts(f)) inside = inside && scan.GetVertex(v).y + 0.6 * scan.GetVertex(v).z > 5;
    piece.set(f, inside);
    ++total[faceLabel(f)];
    kept[faceLabel(f)] += inside;
  }
  ExtractedFaceMap toScan;
  const std::shared_ptr<Tessel> front = ExtractMesh(scan, piece, nullptr, &toScan);
  ASSERT_TRUE(front);
  std::vector<int> labels(front->RawFaceCount(), 0);
  int teeth = 0;
  for (const FaceId f : front->FaceIndexIter()) {
    const int l = faceLabel(toScan[f]);
    if (l && kept[l] == total[l]) labels[size_t(f.id)] = l;
  }
  for (const auto& [l, count] : kept) teeth += l && count == total[l];
  ASSERT_GE(teeth, 2);

  testlog::LogCapture log;
  std::vector<int> out;
  const std::shared_ptr<Tessel> model = CreateWaterTightDentalModel(*front, labels, out, {});
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->IsClosed());
  EXPECT_EQ(testmesh::checkConsistency(*model), "");
  MeshConnectivity parts(*model);
  parts.Update({});
  EXPECT_EQ(parts.GroupCount(), 1);
  EXPECT_EQ(out.size(), model->RawFaceCount());
  const auto crossing = alg::findSelfCollidingTrianglePairs(RegionMesh<FaceTag>(*model));
  ASSERT_TRUE(crossing.has_value()) << crossing.error();
  EXPECT_EQ(crossing->size(), 0u);
  // Every tooth got closed and united (here a first union of the capped
  // tooth 31 crosses itself and is tried again).
  for (const std::string& line : log.texts()) {
    EXPECT_EQ(line.find("intersection fix iteration failed"), std::string::npos) << line;
    EXPECT_EQ(line.find("Boolean union failed"), std::string::npos) << line;
  }
}

namespace {

// The whole labelled scan of one arch: one closed manifold that crosses
// nowhere, and each tooth keeps nine in ten of its labelled scan vertices.
void expectWholeArchKeepsEveryTooth(const std::string& scanFile, const std::string& labelFile) {
  const auto scanPath = testdata::find(scanFile);
  const auto labelPath = testdata::find(labelFile);
  if (!scanPath || !labelPath) GTEST_SKIP() << "test data not found: " << scanFile;
  const Tessel scan = testdata::readObj(*scanPath);
  const std::vector<int> vertexLabels = testdata::readLabels(*labelPath);
  ASSERT_EQ(vertexLabels.size(), scan.RawVertexCount());
  std::vector<int> labels(scan.RawFaceCount(), 0);
  std::map<int, std::vector<VertId>> toothVertices;
  VertBitSet seen(scan.RawVertexCount());
  for (const FaceId f : scan.FaceIndexIter()) {
    const auto c = scan.GetFaceVerts(f);
    const int l = vertexLabels[size_t(c[0].id)];
    if (l == 0 || vertexLabels[size_t(c[1].id)] != l || vertexLabels[size_t(c[2].id)] != l) continue;
    labels[size_t(f.id)] = l;
    for (const VertId v : c)
      if (!seen.test(v)) seen.set(v), toothVertices[l].push_back(v);
  }
  ASSERT_EQ(toothVertices.size(), 14u);

  testlog::LogCapture log;
  std::vector<int> out;
  const std::shared_ptr<Tessel> model = CreateWaterTightDentalModel(scan, labels, out, {});
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->IsClosed());
  EXPECT_EQ(surfacecheck::openOrNonManifoldComponents(*model), 0);
  MeshConnectivity parts(*model);
  parts.Update({});
  EXPECT_EQ(parts.GroupCount(), 1);
  const auto crossing = alg::findSelfCollidingTrianglePairs(RegionMesh<FaceTag>(*model));
  ASSERT_TRUE(crossing.has_value()) << crossing.error();
  EXPECT_EQ(crossing->size(), 0u);

  const WoldAABBTree& tree = model->GetAABBTree(true);
  for (const auto& [label, vertices] : toothVertices) {
    size_t near = 0;
    for (const VertId v : vertices) near += distance(scan.GetVertex(v), tree.Project(scan.GetVertex(v))) <= 0.05;
    EXPECT_GE(double(near), 0.9 * double(vertices.size()))
        << "tooth " << label << " keeps " << near << " of " << vertices.size();
  }
  if (::testing::Test::HasFailure())
    for (const std::string& line : log.texts()) std::cerr << line << "\n";
}

}  // namespace

TEST(WaterTightModel, TheWholeUpperScanKeepsEveryTooth) {
  expectWholeArchKeepsEveryTooth("dental/case0_upper_scan.obj", "dental/case0_upper_labels.txt");
}

TEST(WaterTightModel, TheWholeLowerScanKeepsEveryTooth) {
  expectWholeArchKeepsEveryTooth("dental/case0_lower_scan.obj", "dental/case0_lower_labels.txt");
}
