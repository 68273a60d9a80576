#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Capsa/BasedModel.h"
#include "Capsa/ModelBase.h"
#include "Capsa/PlaneCut.h"
#include "Capsa/Trimline.h"
#include "CutFixtures.h"
#include "support/LogCapture.h"
#include "support/MeshBuilders.h"
#include "support/DataFiles.h"
#include "support/TestData.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/formats/TesselReader.h"
#include "Tessel/paths/BoundaryLoop.h"

using namespace wold;
using namespace wold::capsa;

namespace {

bool logged(const testlog::LogCapture& log, const std::string& text) {
  const auto texts = log.texts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Radii of the side wall away from the stitch and the caps: above and below.
void expectWalls(const Tessel& mesh, double upper, double lower) {
  for (VertId v : mesh.VertexIndicesIter()) {
    const Vector3d p = mesh.GetVertex(v);
    if (p.y > 1 && p.y < 4.9) {
      ASSERT_NEAR(cutfixture::radiusOf(p), upper, 1e-6) << p.y;
    }
    if (p.y < -0.5 && p.y > -4.9) {
      ASSERT_NEAR(cutfixture::radiusOf(p), lower, 1e-6) << p.y;
    }
  }
}

}  // namespace

TEST(BasedModel, JoinsTheTargetSideAlongTheDirectionWithTheStudySideAgainstIt) {
  const std::shared_ptr<Tessel> target = cutfixture::cylinder(5), study = cutfixture::cylinder(6);
  const std::vector<Vector3d> curve = cutfixture::ring(5, 0.25, 16);
  const size_t targetFaces = target->ValidFaceCount(), studyFaces = study->ValidFaceCount();
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    int code = -1;
    // The length of the direction does not matter.
    const std::shared_ptr<Tessel> based = createBasedDentalModel(*target, curve, curve, *study, {0, 3 * sign, 0}, &code, {});
    ASSERT_TRUE(based);
    EXPECT_EQ(code, BasedModelOk);
    EXPECT_TRUE(findBounaryLoops(*based, false).empty()) << "the stitch closes the model";
    EXPECT_TRUE(testmesh::consistent(*based)) << testmesh::checkConsistency(*based);
    if (sign > 0)
      expectWalls(*based, 5, 6);
    else
      expectWalls(*based, 6, 5);
  }
  EXPECT_EQ(target->ValidFaceCount(), targetFaces);
  EXPECT_EQ(study->ValidFaceCount(), studyFaces);
}

TEST(BasedModel, EachFailedCutHasItsCodeAndLine) {
  const std::shared_ptr<Tessel> target = cutfixture::cylinder(5), study = cutfixture::cylinder(6);
  const std::vector<Vector3d> curve = cutfixture::ring(5, 0.25, 16), onePoint{curve[0]};
  const Tessel empty;
  const struct {
    const char* what;
    const Tessel& study;
    std::vector<Vector3d> studyCurve, targetCurve;
    int code;
    bool targetLine, studyLine;
  } cases[] = {{"a curve of one point", *study, onePoint, onePoint, StudyCutFailed, true, true},
               {"only the target curve is short", *study, curve, onePoint, TargetCutFailed, true, false},
               {"an empty study model", empty, curve, curve, StudyCutFailed, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testlog::LogCapture log;
    int code = -1;
    EXPECT_FALSE(createBasedDentalModel(*target, c.studyCurve, c.targetCurve, c.study, {0, 1, 0}, &code, {}));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(logged(log, "Cut target mesh failed"), c.targetLine);
    EXPECT_EQ(logged(log, "Cut study mesh failed"), c.studyLine);
  }
  EXPECT_FALSE(createBasedDentalModel(*target, onePoint, onePoint, *study, {0, 1, 0}, nullptr, {}))
      << "the code is optional";
}

namespace {

// The unit normal of a planar loop (Newell's sum).
Vector3d loopNormal(const Tessel& mesh, const BoundaryLoop& loop) {
  Vector3d n;
  for (size_t i = 0; i < loop.size(); ++i) {
    const Vector3d a = mesh.GetVertex(mesh.HEOrg(loop[i])), b = mesh.GetVertex(mesh.HEOrg(loop[(i + 1) % loop.size()]));
    n += cross(a, b);
  }
  return n.normalized();
}

}  // namespace

// The lower scan's teeth and gum above a curve 1.5 mm over its open rim, on
// the lower model's base below it. The scan is a crop of the model, so the
// carried curve lands on the same surface and the result is one closed model
// that keeps every tooth of the scan.
TEST(BasedModel, ScanOnTheModelsBaseIsClosedAndKeepsTheTeeth) {
  TESSEL_REQUIRE_DATA(scanPath, "dental/case0_lower_scan.obj");
  TESSEL_REQUIRE_DATA(modelPath, "dental/case0_lower_model.obj");
  TESSEL_REQUIRE_DATA(labelPath, "dental/case0_lower_labels.txt");
  std::string err;
  const auto scan = TesselReader::ReadMesh(scanPath, err);
  const auto model = TesselReader::ReadMesh(modelPath, err);
  ASSERT_TRUE(scan && model) << err;
  const std::vector<int> labels = testdata::readLabels(labelPath);
  ASSERT_EQ(labels.size(), scan->RawVertexCount());

  const BoundaryLoops rims = findBounaryLoops(*scan, false);
  ASSERT_EQ(rims.size(), 1u);
  const Vector3d rimPoint = scan->GetVertex(scan->HEOrg(rims[0][0]));
  Vector3d up = loopNormal(*scan, rims[0]);
  size_t teeth = 0;
  Vector3d teethCentre;
  for (size_t v = 0; v < labels.size(); ++v)
    if (labels[v] != 0) teethCentre += scan->GetVertex(VertId(v)), ++teeth;
  teethCentre = teethCentre / double(teeth);
  if (dot(up, teethCentre - rimPoint) < 0) up = -up;

  // The curve: every twelfth vertex of the section 1.5 mm above the rim.
  const std::shared_ptr<Tessel> above = cutWithPlane(scan, Plane3d(up, dot(up, rimPoint) + 1.5), 0);
  ASSERT_TRUE(above);
  const BoundaryLoops sections = findBounaryLoops(*above, false);
  ASSERT_FALSE(sections.empty());
  std::vector<Vector3d> curve;
  for (size_t i = 0; i < sections[0].size(); i += 12) curve.push_back(above->GetVertex(above->HEOrg(sections[0][i])));

  // Only the model's base side of the curve is kept, so its teeth are
  // cropped away first to keep the test short.
  const std::shared_ptr<Tessel> base = cutWithPlane(model, Plane3d(-up, -dot(up, rimPoint) - 4), 0);
  ASSERT_TRUE(base);

  int code = -1;
  const std::shared_ptr<Tessel> based = createBasedDentalModel(*scan, curve, curve, *base, up, &code, {});
  ASSERT_TRUE(based);
  EXPECT_EQ(code, BasedModelOk);
  EXPECT_TRUE(findBounaryLoops(*based, false).empty());
  // The base reaches down to the model's bottom, well below the scan's rim.
  double lowest = DBL_MAX;
  for (VertId v : based->VertexIndicesIter()) lowest = std::min(lowest, dot(up, based->GetVertex(v)));
  EXPECT_LT(lowest, dot(up, rimPoint) - 4);
  // Every tooth vertex of the scan is there, unmoved.
  const std::vector<cutfixture::Position> positions = cutfixture::sortedPositions(*based);
  size_t missing = 0;
  for (size_t v = 0; v < labels.size(); ++v)
    if (labels[v] != 0) missing += !cutfixture::contains(positions, scan->GetVertex(VertId(v)));
  EXPECT_EQ(missing, 0u);
}

namespace {

struct Arch {
  std::shared_ptr<Tessel> scan, model;
  std::vector<int> labels;
  Vector3d up, rimPoint;
};

std::optional<Arch> loadArch(const std::string& jaw) {
  const auto scanPath = testdata::find("dental/case0_" + jaw + "_scan.obj");
  const auto modelPath = testdata::find("dental/case0_" + jaw + "_model.obj");
  const auto labelPath = testdata::find("dental/case0_" + jaw + "_labels.txt");
  if (!scanPath || !modelPath || !labelPath) return std::nullopt;
  Arch a;
  a.scan = std::make_shared<Tessel>(testdata::readObj(*scanPath));
  a.model = std::make_shared<Tessel>(testdata::readObj(*modelPath));
  a.labels = testdata::readLabels(*labelPath);
  const BoundaryLoops rims = findBounaryLoops(*a.scan, false);
  if (rims.size() != 1) return std::nullopt;
  a.rimPoint = a.scan->GetVertex(a.scan->HEOrg(rims[0][0]));
  a.up = loopNormal(*a.scan, rims[0]);
  Vector3d teeth;
  size_t count = 0;
  for (size_t v = 0; v < a.labels.size(); ++v)
    if (a.labels[v] != 0) teeth += a.scan->GetVertex(VertId(int(v))), ++count;
  if (dot(a.up, teeth / double(count) - a.rimPoint) < 0) a.up = -a.up;
  return a;
}

}  // namespace

// Each arch's scan on its own study model along the scan's trimline (outer
// and inner offsets 1.5, every eighth point): one closed manifold model.
TEST(BasedModel, EachScanOnItsStudyModelAlongItsTrimlineIsClosed) {
  for (const char* jaw : {"upper", "lower"}) {
    SCOPED_TRACE(jaw);
    const auto arch = loadArch(jaw);
    if (!arch) GTEST_SKIP() << "test data not found";
    const TrimlineSettings settings{1.5, 1.5, 2.0, 2.0, 0.5, 1.0, 5, 0.5};
    const std::vector<Vector3d> line = findTrimline(*arch->scan, arch->labels, settings);
    ASSERT_GT(line.size(), 200u);
    std::vector<Vector3d> curve;
    for (size_t i = 0; i < line.size(); i += 8) curve.push_back(line[i]);
    testlog::LogCapture log;
    int code = -1;
    const std::shared_ptr<Tessel> based =
        createBasedDentalModel(*arch->scan, curve, curve, *arch->model, arch->up, &code, {});
    EXPECT_EQ(code, BasedModelOk);
    ASSERT_TRUE(based);
    EXPECT_EQ(closedManifoldFault(*based), "");
  }
}

// The section 1.5 above the scan's rim as the curve: a closed model, or no
// model with a failure code, never code 0 with an open mesh.
TEST(BasedModel, PlanarSectionGivesAClosedModelOrAFailureCode) {
  for (const char* jaw : {"upper", "lower"}) {
    SCOPED_TRACE(jaw);
    const auto arch = loadArch(jaw);
    if (!arch) GTEST_SKIP() << "test data not found";
    const std::shared_ptr<Tessel> above =
        cutWithPlane(arch->scan, Plane3d(arch->up, dot(arch->up, arch->rimPoint) + 1.5), 0);
    ASSERT_TRUE(above);
    const BoundaryLoops sections = findBounaryLoops(*above, false);
    ASSERT_FALSE(sections.empty());
    std::vector<Vector3d> curve;
    for (size_t i = 0; i < sections[0].size(); i += 8) curve.push_back(above->GetVertex(above->HEOrg(sections[0][i])));
    testlog::LogCapture log;
    int code = -1;
    const std::shared_ptr<Tessel> based =
        createBasedDentalModel(*arch->scan, curve, curve, *arch->model, arch->up, &code, {});
    if (code == BasedModelOk) {
      ASSERT_TRUE(based);
      EXPECT_EQ(closedManifoldFault(*based), "");
      } else {
      EXPECT_FALSE(based);
      EXPECT_FALSE(log.texts().empty());
    }
  }
}
