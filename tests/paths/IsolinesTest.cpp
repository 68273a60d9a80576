#include <gtest/gtest.h>

#include <vector>

#include "Tessel/core/Tessel.h"
#include "Tessel/paths/Isolines.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace wold::alg;

namespace {

using Line = std::vector<MeshEdgePoint>;

// The checks every isoline must pass: each point runs from a negative to a
// non-negative vertex with t in (0, 1] at the interpolated crossing, and
// consecutive points share a face with the negative side on the left.
void expectWellFormed(const Tessel& mesh, const Line& line, const VertValueFn& f) {
  ASSERT_FALSE(line.empty());
  EXPECT_TRUE(isConsistentlyOriented(mesh, line));
  for (const MeshEdgePoint& p : line) {
    const double fo = f(mesh.HEOrg(p.hedge)), fd = f(mesh.HEDest(p.hedge));
    EXPECT_LT(fo, 0);
    EXPECT_GE(fd, 0);
    EXPECT_DOUBLE_EQ(p.t, fo / (fo - fd));
  }
}

bool closed(const Line& line) { return line.size() > 1 && line.front() == line.back(); }

}  // namespace

TEST(Isolines, NoCrossingNoLine) {
  const Tessel mesh = testmesh::grid(3);
  for (double value : {-1.0, 0.0, 2.0}) {
    const VertValueFn f = [value](VertId) { return value; };
    EXPECT_TRUE(extractIsolines(mesh, f).empty()) << value;
    EXPECT_FALSE(hasAnyIsoline(mesh, f)) << value;
  }
}

// A negative vertex of valence k among positive neighbours, on closed fans and
// at the centre of a grid (valence 6).
TEST(Isolines, LoopAroundOneVertexHasValencePlusOnePoints) {
  struct Case {
    const char* what;
    Tessel mesh;
    VertId centre;
    size_t valence;
  };
  const Case cases[] = {{"fan 3", testmesh::fan(3, true), VertId(0), 3},
                        {"fan 7", testmesh::fan(7, true), VertId(0), 7},
                        {"grid", testmesh::grid(2), VertId(4), 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VertValueFn f = [&](VertId v) { return v == c.centre ? -1.0 : 1.0; };
    EXPECT_TRUE(hasAnyIsoline(c.mesh, f));
    const auto lines = extractIsolines(c.mesh, f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), c.valence + 1);
    EXPECT_TRUE(closed(lines[0]));
    expectWellFormed(c.mesh, lines[0], f);
    for (const MeshEdgePoint& p : lines[0]) EXPECT_EQ(p.t, 0.5);
  }
}

// The lowest crossed edge of y - 1.5 on the 4 x 4 grid is interior, so the line
// is traced both ways from it and still comes out whole, rim to rim.
TEST(Isolines, OpenLineRunsFromRimToRim) {
  const Tessel mesh = testmesh::grid(4);
  const VertValueFn f = [&](VertId v) { return mesh.GetVertex(v).y - 1.5; };
  const auto lines = extractIsolines(mesh, f);
  ASSERT_EQ(lines.size(), 1u);
  const Line& line = lines[0];
  EXPECT_EQ(line.size(), 9u);  // five columns of edges and four diagonals
  EXPECT_FALSE(closed(line));
  EXPECT_TRUE(mesh.IsBoundary(edgeOf(line.front().hedge)));
  EXPECT_TRUE(mesh.IsBoundary(edgeOf(line.back().hedge)));
  expectWellFormed(mesh, line, f);
}

TEST(Isolines, ZeroVertexAmongNegativeOnesIsCrossedAtTEqualsOne) {
  const Tessel mesh = testmesh::grid(2);
  const VertValueFn f = [](VertId v) { return v == VertId(4) ? 0.0 : -1.0; };
  const auto lines = extractIsolines(mesh, f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 7u);
  for (const MeshEdgePoint& p : lines[0]) {
    EXPECT_EQ(p.t, 1.0);
    EXPECT_EQ(mesh.HEDest(p.hedge), VertId(4));
  }
}

// The horizontal line of y - 1.5 limited to the faces left of x = 2: it ends
// where it would leave the region.
TEST(Isolines, RegionCutsTheLineAtItsRim) {
  const Tessel mesh = testmesh::grid(4);
  FaceBitSet left(mesh.RawFaceCount());
  for (FaceId t : mesh.FaceIndexIter())
    if (mesh.GetFaceCenter(t).x < 2) left.set(t);
  const VertValueFn f = [&](VertId v) { return mesh.GetVertex(v).y - 1.5; };
  const auto lines = extractIsolines(mesh, f, &left);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 5u);  // edges at x = 0, 1, 2 and two diagonals
  expectWellFormed(mesh, lines[0], f);
  for (const MeshEdgePoint& p : lines[0]) {
    const auto faces = mesh.GetEdgeTriangles(edgeOf(p.hedge));
    EXPECT_TRUE(left.test(faces[0]) || left.test(faces[1]));
  }
  FaceBitSet none(mesh.RawFaceCount());
  EXPECT_FALSE(hasAnyIsoline(mesh, f, &none));
}

TEST(Isolines, VectorValuesAgainstAnIsoValue) {
  const Tessel mesh = testmesh::grid(1);  // corners 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1)
  const WoldVector<double, VertId> values(std::vector<double>{2, 3, 3, 3});
  const auto lines = extractIsolines(mesh, values, 2.5f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 3u);  // the three edges at vertex 0, rim to rim
  for (const MeshEdgePoint& p : lines[0]) EXPECT_EQ(p.t, 0.5);
  EXPECT_TRUE(hasAnyIsoline(mesh, values, 2.5f));

  // Vertices beyond a short vector read as on the line (non-negative).
  const WoldVector<double, VertId> shortValues(std::vector<double>{0});
  const auto shortLines = extractIsolines(mesh, shortValues, 0.5f);
  ASSERT_EQ(shortLines.size(), 1u);
  for (const MeshEdgePoint& p : shortLines[0]) EXPECT_EQ(p.t, 1.0);
  EXPECT_FALSE(hasAnyIsoline(mesh, WoldVector<double, VertId>(), 0.5f));
}

TEST(Isolines, ConsistentOrientation) {
  const Tessel mesh = testmesh::grid(2);
  const VertValueFn f = [](VertId v) { return v == VertId(4) ? -1.0 : 1.0; };
  Line line = extractIsolines(mesh, f)[0];
  EXPECT_TRUE(isConsistentlyOriented(mesh, {}));
  EXPECT_TRUE(isConsistentlyOriented(mesh, {line[0]}));
  Line reversed(line.rbegin(), line.rend());
  EXPECT_FALSE(isConsistentlyOriented(mesh, reversed));
  line[1].hedge = HEdgeId(10000);
  EXPECT_FALSE(isConsistentlyOriented(mesh, line));
}

// Height levels of a closed real tooth: every line is closed and well formed,
// and every crossed edge appears once.
TEST(Isolines, RealToothHeightLevelsAreClosedLoops) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  const Tessel mesh = testdata::readObj(path);
  const Box3d box = mesh.ComputeBoundBox();
  for (double level : {0.3, 0.5, 0.8}) {
    SCOPED_TRACE(level);
    const double z = box.min.z + level * (box.max.z - box.min.z);
    const VertValueFn f = [&](VertId v) { return mesh.GetVertex(v).z - z; };
    const auto lines = extractIsolines(mesh, f);
    ASSERT_FALSE(lines.empty());
    size_t points = 0, crossed = 0;
    for (const Line& line : lines) {
      EXPECT_TRUE(closed(line));
      expectWellFormed(mesh, line, f);
      points += line.size() - 1;
    }
    for (EdgeId e : mesh.EdgeIndicesIter()) {
      const auto ends = mesh.GetEdge(e);
      crossed += (f(ends[0]) < 0) != (f(ends[1]) < 0);
    }
    EXPECT_EQ(points, crossed);
  }
}

TEST(Isolines, SectionAndBoundaryStubsAnswerEmpty) {
  Tessel mesh = testmesh::grid(2);
  const FaceBitSet all = mesh.GetValidFaces();
  const MeshFacePoint start(mesh, VertId(0));
  MeshFacePoint end(mesh, VertId(8));
  const MeshFacePoint endBefore = end;
  EXPECT_TRUE(trackSection(mesh, start, end, Vector3d(1, 0, 0), 2.0f).empty());
  EXPECT_EQ(end, endBefore);
  const auto tracked = trackSection(mesh, start, endBefore, Vector3d(), true);
  ASSERT_TRUE(tracked.has_value());
  EXPECT_TRUE(tracked->empty());
  const Plane3f plane{};
  const RegionMesh<FaceTag> view(mesh, &all);
  EXPECT_TRUE(extractPlaneSections(view, plane, UseAABBTree::Yes).empty());
  EXPECT_TRUE(extractXYPlaneSections(mesh, 0.0f, UseAABBTree::No).empty());
  EXPECT_FALSE(hasAnyPlaneSection(mesh, plane, UseAABBTree::Yes));
  EXPECT_FALSE(hasAnyXYPlaneSection(view, 0.0f, UseAABBTree::No));
  std::vector<FaceId> faces{FaceId(3)};
  EXPECT_TRUE(findTriangleSectionsByXYPlane(mesh, 0.0f, &faces, UseAABBTree::Yes).empty());
  EXPECT_EQ(faces, std::vector<FaceId>{FaceId(3)});
  EXPECT_TRUE(planeSectionToContour2(mesh, {}, Affine3d()).empty());
  EXPECT_TRUE(planeSectionsToContours2(mesh, {{}}, Affine3d()).empty());
  EXPECT_TRUE(findRightBoundary(mesh, nullptr).empty());
  EXPECT_TRUE(findLeftBoundaryInsideMesh(mesh, all).empty());
  EXPECT_TRUE(delRegionKeepBd(mesh, &all).empty());
  EXPECT_EQ(mesh.ValidFaceCount(), 8u);
}
