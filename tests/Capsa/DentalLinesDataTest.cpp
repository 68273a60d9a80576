#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Capsa/CuttingLine.h"
#include "Capsa/DentalLineFixtures.h"
#include "Capsa/TeethOutline.h"
#include "Capsa/Trimline.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/formats/ObjReader.h"
#include "Tessel/geometry/WoldAABBTree.h"
#include "Tessel/remesh/MeshDecimate.h"
#include "support/LogCapture.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::capsa;

namespace {

struct LabelledScan {
  Tessel mesh;
  std::vector<int> labels;
};

std::vector<int> readLabels(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<int> labels;
  for (int label; in >> label;) labels.push_back(label);
  return labels;
}

struct UpperScan {
  static constexpr const char* mesh = "dental/case0_upper_scan.obj";
  static constexpr const char* labels = "dental/case0_upper_labels.txt";
  static constexpr int keptFaces = 3;  // one face in three
  static constexpr std::array<int, 14> teeth{17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27};
};

// The labelled arch, decimated once for the file: collapses keep the surviving
// vertex ids, so the labels still fit, and the freed slots stay in the mesh.
class DentalLinesOnScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto mesh = testdata::find(UpperScan::mesh);
    const auto labels = testdata::find(UpperScan::labels);
    if (!mesh || !labels) return;
    // The library's reader without its vertex welding: the labels follow
    // the file's vertex order.
    const std::optional<TriangleSoup> soup = readObjFile(*mesh);
    if (!soup) return;
    const std::vector<double> coords(soup->positions.begin(), soup->positions.end());
    scan_ = std::make_unique<LabelledScan>(LabelledScan{Tessel(coords, soup->indices), readLabels(*labels)});
    alg::DecimateSettings coarser;
    coarser.maxReduceFace = int(scan_->mesh.ValidFaceCount() * (UpperScan::keptFaces - 1) / UpperScan::keptFaces);
    alg::decimate(scan_->mesh, coarser);
  }
  static void TearDownTestSuite() { scan_.reset(); }
  void SetUp() override {
    if (!scan_) GTEST_SKIP() << "test data not found: " << UpperScan::mesh;
    ASSERT_EQ(scan_->labels.size(), scan_->mesh.RawVertexCount());
  }

  static const Tessel& mesh() { return scan_->mesh; }
  static const std::vector<int>& labels() { return scan_->labels; }
  static std::vector<int> toothVerts(int tooth) {
    std::vector<int> verts;
    for (size_t i = 0; i < labels().size(); ++i)
      if (labels()[i] == tooth && mesh().Valid(VertId(i))) verts.push_back(int(i));
    return verts;
  }
  static Vector3d centroid(const std::vector<int>& verts) {
    Vector3d sum;
    for (const int v : verts) sum += mesh().GetVertex(VertId(v));
    return sum / double(verts.size());
  }
  // Seen along Y (the occlusal direction), the line winds once around every
  // crown's centroid.
  static void expectAroundEveryTooth(const std::vector<Vector3d>& line) {
    for (const int tooth : UpperScan::teeth)
      EXPECT_EQ(std::abs(dentalfixture::winding(line, centroid(toothVerts(tooth)), 1)), 1) << tooth;
  }
  // Share of the points whose nearest vertex has one of the labels.
  static double onGum(const std::vector<Vector3d>& line, std::initializer_list<int> gum = {0}) {
    const WoldAABBTree& tree = mesh().GetAABBTree(true);
    size_t count = 0;
    for (const Vector3d& p : line)
      count += std::ranges::count(gum, labels()[size_t(tree.FindNearestVertex(p, DBL_MAX).id)]) > 0;
    return double(count) / double(line.size());
  }
  // The centroid of the tenth of the tooth farthest from its neighbour.
  static Vector3d distalEnd(int tooth, int neighbour) {
    const Vector3d towards = centroid(toothVerts(neighbour));
    std::vector<int> verts = toothVerts(tooth);
    std::ranges::sort(verts, [&](int a, int b) {
      return (mesh().GetVertex(VertId(a)) - towards).length() > (mesh().GetVertex(VertId(b)) - towards).length();
    });
    verts.resize(verts.size() / 10);
    return centroid(verts);
  }
  static double longestStep(const std::vector<Vector3d>& line) {
    double step = 0;
    for (size_t i = 0; i < line.size(); ++i) step = std::max(step, (line[(i + 1) % line.size()] - line[i]).length());
    return step;
  }

  // Seen along Y, the mean distance of the points from the centre of the
  // crowns: the outer side of the arch lies farther out than the inner.
  static double spread(std::vector<Vector3d>::const_iterator begin, std::vector<Vector3d>::const_iterator end) {
    Vector3d centre;
    for (const int tooth : UpperScan::teeth) centre += centroid(toothVerts(tooth)) / 14.0;
    double sum = 0;
    for (auto it = begin; it != end; ++it) sum += std::hypot(it->x - centre.x, it->z - centre.z);
    return sum / double(end - begin);
  }

  static std::unique_ptr<LabelledScan> scan_;
};
std::unique_ptr<LabelledScan> DentalLinesOnScan::scan_;


}  // namespace

TEST_F(DentalLinesOnScan, TrimlineIsClosedAroundTheTeethOnTheGum) {
  const TrimlineSettings settings{1.0, 1.0, 2.0, 2.0, 0.5, 1.0, 5, 0.5};
  const std::vector<Vector3d> line = findTrimline(mesh(), labels(), settings);
  ASSERT_GT(line.size(), 200u);
  EXPECT_LT(longestStep(line), 1.0) << "closed: no jump, not even from the last point to the first";
  expectAroundEveryTooth(line);
  // The end teeth are not grown, so the line runs along their rims; it keeps
  // off every other crown.
  EXPECT_LT(1 - onGum(line, {0, 17, 27}), 0.02);
  const WoldAABBTree& tree = mesh().GetAABBTree(true);
  for (const Vector3d& p : line) ASSERT_LT((tree.Project(p) - p).length(), 1e-9) << "on the surface";
  for (const auto& [end, neighbour] : {std::pair{17, 16}, std::pair{27, 26}})
    EXPECT_EQ(std::abs(dentalfixture::winding(line, distalEnd(end, neighbour), 1)), 1) << "whole end tooth " << end;
}

TEST_F(DentalLinesOnScan, TrimlineRunsOutsideFirstAndLeavesTheDistalPartOfEndTeethOut) {
  // A wider outer offset tells the two halves apart by their distance.
  const TrimlineSettings settings{2.5, 1.0, 2.0, 2.0, 0.5, 0.5, 5, 0.5};
  const std::vector<Vector3d> line = findTrimline(mesh(), labels(), settings);
  ASSERT_GT(line.size(), 200u);
  EXPECT_LT(longestStep(line), 4.0) << "the joints bridge the two offsets";
  // From the first end tooth: the outer side of its half of the arch first,
  // the inner side of the same half last.
  const auto fifth = std::ptrdiff_t(line.size() / 5);
  EXPECT_GT(spread(line.begin(), line.begin() + fifth), spread(line.end() - fifth, line.end()) + 1.0);
  for (const auto& [end, neighbour] : {std::pair{17, 16}, std::pair{27, 26}}) {
    EXPECT_EQ(dentalfixture::winding(line, distalEnd(end, neighbour), 1), 0) << end;
    EXPECT_EQ(std::abs(dentalfixture::winding(line, centroid(toothVerts(neighbour)), 1)), 1) << neighbour;
  }
}

TEST_F(DentalLinesOnScan, OutlineSurroundsEveryTooth) {
  const std::vector<Vector3d> line = extractTeethOutline(mesh(), labels(), 1.0, 2.0, 0.5);
  ASSERT_GT(line.size(), 200u);
  EXPECT_EQ(line.front(), line.back());
  expectAroundEveryTooth(line);
  EXPECT_GT(onGum(line), 0.9);
}

TEST_F(DentalLinesOnScan, CuttingLineAtOneMillimetreFromATooth) {
  const std::vector<int> tooth = toothVerts(16);
  VertBitSet starts(mesh().RawVertexCount());
  for (const int v : tooth) starts.set(size_t(v));
  const testlog::LogCapture log;
  const std::vector<CuttingLinePoint> records = findCuttingLine(mesh(), starts, 1.0);
  ASSERT_GT(records.size(), 50u);
  const auto lines = log.texts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], fmt::format("IsoLine[0] - point count: {}, closed: true", records.size()));
  std::vector<Vector3d> line;
  std::vector<double> nearest;
  for (const CuttingLinePoint& r : records) {
    const Vector3d p(r.position.x, r.position.y, r.position.z);
    line.push_back(p);
    double d = 1e300;
    for (const int v : tooth) d = std::min(d, (mesh().GetVertex(VertId(v)) - p).length());
    nearest.push_back(d);
  }
  // Straight distances: never much above the surface distance (the points
  // interpolate along the edges of a coarse mesh), shorter where the line
  // crosses the gaps between crowns.
  std::ranges::sort(nearest);
  EXPECT_LT(nearest.back(), 1.2);
  EXPECT_GT(nearest[nearest.size() / 2], 0.8);
  EXPECT_EQ(std::abs(dentalfixture::winding(line, centroid(tooth), 1)), 1);
}

