// The trimline and cutting-line exports as a host calls them.
#include <cmath>
#include <vector>

#include "FlatHost.h"

using namespace flathost;

namespace {

// 20 x 20 unit squares in z = 0.
Mesh plate() { return create(generated::grid(20)); }

// The records point into the two vectors and copy nothing. Both must outlive the returned
// parameters and must not be resized while these are in use. Fields not set here are zero.
TrimlineParams paramsFor(std::vector<int32_t>& vertFlags, std::vector<int32_t>& faceFlags) {
  TrimlineParams p{};
  p.vertFlags = {vertFlags.data(), int32_t(vertFlags.size()), 4};
  p.faceFlags = {faceFlags.data(), int32_t(faceFlags.size()), 4};
  p.outerOffset = p.innerOffset = 1;
  p.endToothKeep = 1;
  return p;
}

// An empty answer still carries its element size, 24 for vectors and 56 for cutting-line points.
// Owner and release are null, so there is nothing to free and the tests drop such a record without
// releasing it.
bool isEmpty(const VectorArrayOutput& a, int typeSize) {
  return !a.data && a.count == 0 && a.typeSize == typeSize && !a.owner && !a.release;
}

// Fourteen crowns of radius 1.4 mm on a half ellipse over a 40 mm plate of
// 0.4 mm cells, labelled 17 .. 11, 21 .. 27 along the arch.
struct FlatArch {
  Mesh mesh;
  std::vector<CapsaVector3d> centres;
  // One label per mesh vertex, 0 where no crown covers it.
  std::vector<int32_t> labels;
};

FlatArch flatArch() {
  generated::FlatMesh plate = generated::grid(100);
  // Grid(100) has unit cells and 101 x 101 vertices, so the factor 0.4 gives coordinates from 0 to
  // 40.
  for (double& c : plate.coords) c *= 0.4;
  FlatArch arch{create(plate), {}, std::vector<int32_t>(plate.coords.size() / 3, 0)};
  const int numbers[14] = {17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27};
  // Runs from phi = 0 at (32, 15) over the top near y = 30 to phi = pi at (8, 15), so the open end
  // of the arch faces low y.
  for (int k = 0; k < 14; ++k) {
    const double phi = 3.14159265358979 * k / 13;
    arch.centres.push_back({20 + 12 * std::cos(phi), 15 + 15 * std::sin(phi), 0});
    // Labels the vertices within the crown's radius. The closest centres, the two at the top, are
    // about 2.89 apart, more than twice 1.4, so no vertex falls into two crowns and no label is
    // overwritten.
    for (size_t v = 0; v < arch.labels.size(); ++v)
      if (std::hypot(plate.coords[3 * v] - arch.centres.back().x, plate.coords[3 * v + 1] - arch.centres.back().y) <=
          1.4)
        arch.labels[v] = numbers[k];
  }
  return arch;
}

// Turns of the closed polyline around p in the x-y plane.
int winding(const std::vector<CapsaVector3d>& line, const CapsaVector3d& p) {
  double turned = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const CapsaVector3d& a = line[i];
    // The index wraps round, so the segment from the last point back to the first is counted too.
    const CapsaVector3d& b = line[(i + 1) % line.size()];
    const double ax = a.x - p.x, ay = a.y - p.y, bx = b.x - p.x, by = b.y - p.y;
    // The atan2 of cross and dot product is the signed angle from a to b as seen from p. A square
    // around p adds four turns of 90 degrees, which makes 1; for a point outside, the angles
    // cancel to 0.
    turned += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
  }
  // Rounded, because the sum misses a whole number of turns by a small floating-point error.
  return int(std::lround(turned / (2 * 3.14159265358979)));
}

// Copies the elements before the release, since the data belongs to the record. The caller's own
// copy of the record is stale afterwards and must not be read or released again. An empty record
// is passed to the release as well.
std::vector<CapsaVector3d> takeVectors(VectorArrayOutput a) {
  std::vector<CapsaVector3d> out;
  if (a.data) out.assign(static_cast<CapsaVector3d*>(a.data), static_cast<CapsaVector3d*>(a.data) + a.count);
  Wold_ReleaseVectorArrayOutput(&a);
  return out;
}

// Same contract as takeVectors, for cutting-line points.
std::vector<CuttingLinePoint> takePoints(VectorArrayOutput a) {
  std::vector<CuttingLinePoint> out;
  if (a.data) out.assign(static_cast<CuttingLinePoint*>(a.data), static_cast<CuttingLinePoint*>(a.data) + a.count);
  Wold_ReleaseVectorArrayOutput(&a);
  return out;
}

}  // namespace

// The counts must equal the raw vertex and face counts exactly. Each case expects a single line,
// so the check stops at the first mismatch, and the last case shows that vertices are looked at
// before faces.
TEST(CapsaDentalLines, TrimlineRejectsLabelCountsThatDoNotFitTheMesh) {
  const Mesh mesh = plate();
  const int verts = Wold_RawVertexCount(mesh.get()), faces = Wold_RawFaceCount(mesh.get());
  const struct {
    const char* what;
    int vertCount, faceCount;
    const char* text;
  } cases[] = {
      {"one label too many", verts + 1, faces, "Wold_FindDentalModelTrimline: vertFlags size mismatch"},
      {"no labels", 0, faces, "Wold_FindDentalModelTrimline: vertFlags size mismatch"},
      {"one face label short", verts, faces - 1, "Wold_FindDentalModelTrimline: faceFlags size mismatch"},
      {"both wrong: vertices first", verts - 1, faces + 1, "Wold_FindDentalModelTrimline: vertFlags size mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled with 11, a label the arch below also uses, so the count is what is wrong and not the
    // label.
    std::vector<int32_t> vertFlags(size_t(c.vertCount), 11), faceFlags(size_t(c.faceCount), 0);
    const TrimlineParams params = paramsFor(vertFlags, faceFlags);
    LogLines log;
    EXPECT_TRUE(isEmpty(Wold_FindDentalModelTrimline(mesh.get(), &params), 24));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.lines()[0].first, 4);
    EXPECT_EQ(log.lines()[0].second, c.text);
  }
}

// The result is the same empty record as for a size mismatch, so only the log tells the two apart:
// the line about missing tooth labels comes from behind the size checks.
TEST(CapsaDentalLines, TrimlineWithFittingCountsRunsTheService) {
  const Mesh mesh = plate();
  std::vector<int32_t> vertFlags(size_t(Wold_RawVertexCount(mesh.get())), 0);
  std::vector<int32_t> faceFlags(size_t(Wold_RawFaceCount(mesh.get())), 7);
  const TrimlineParams params = paramsFor(vertFlags, faceFlags);
  LogLines log;
  EXPECT_TRUE(isEmpty(Wold_FindDentalModelTrimline(mesh.get(), &params), 24));
  EXPECT_TRUE(log.contains("Trimline - no permanent tooth label, no end teeth"));
  EXPECT_FALSE(log.contains("mismatch"));
}

TEST(CapsaDentalLines, TrimlineRunsAroundAFlatArch) {
  FlatArch arch = flatArch();
  std::vector<int32_t> faceFlags(size_t(Wold_RawFaceCount(arch.mesh.get())), 0);
  TrimlineParams params = paramsFor(arch.labels, faceFlags);
  params.outerGapClose = params.innerGapClose = 1;
  params.bridgeGrow = 0.5;
  params.smoothIterations = 3;
  params.smoothFactor = 0.5;
  LogLines log;
  // Kept as a record first, because element size, owner and release have to be checked before
  // takeVectors releases it.
  const VectorArrayOutput out = Wold_FindDentalModelTrimline(arch.mesh.get(), &params);
  EXPECT_EQ(out.typeSize, 24);
  EXPECT_TRUE(out.owner && out.release);
  const std::vector<CapsaVector3d> line = takeVectors(out);
  ASSERT_GT(line.size(), 50u);
  // Each crown centre must be enclosed exactly once. The absolute value leaves the line free to
  // run either way round.
  for (const CapsaVector3d& c : arch.centres) EXPECT_EQ(std::abs(winding(line, c)), 1) << c.x << " " << c.y;
  for (const CapsaVector3d& p : line) EXPECT_NEAR(p.z, 0, 1e-9) << "smoothed back onto the plate";

  // Per-face labels are counted, never read.
  for (size_t f = 0; f < faceFlags.size(); ++f) faceFlags[f] = int32_t(f % 97);
  const std::vector<CapsaVector3d> again = takeVectors(Wold_FindDentalModelTrimline(arch.mesh.get(), &params));
  ASSERT_EQ(again.size(), line.size());
  for (size_t i = 0; i < line.size(); ++i) EXPECT_TRUE(same(again[i], line[i], 0)) << i;
}

TEST(CapsaDentalLines, BadHandlesAndPointersGiveEmptyArrays) {
  const Mesh mesh = plate();
  int32_t ids[1] = {0};
  const NativeArray vertices{ids, 1, 4};
  std::vector<int32_t> none;
  const TrimlineParams params = paramsFor(none, none);
  // Created and destroyed at once, which leaves a pointer that is not null but no longer names a
  // mesh. Both exports have to notice that without reading through it.
  void* stale = Wold_CreateEmptyMesh();
  ASSERT_TRUE(Wold_MeshDestroy(stale));
  LogLines log;
  for (void* handle : {static_cast<void*>(nullptr), stale}) {
    log.clear();
    EXPECT_TRUE(isEmpty(Wold_FindDentalModelTrimline(handle, &params), 24));
    EXPECT_TRUE(isEmpty(Wold_FindDentalModelCuttingline(handle, &vertices, 1.0), 56));
    // One line from each of the two exports.
    EXPECT_EQ(log.size(), 2u);
  }
  log.clear();
  EXPECT_TRUE(isEmpty(Wold_FindDentalModelTrimline(mesh.get(), nullptr), 24));
  EXPECT_EQ(log.only(), "Wold_FindDentalModelTrimline: params is null.");
  log.clear();
  EXPECT_TRUE(isEmpty(Wold_FindDentalModelCuttingline(mesh.get(), nullptr, 1.0), 56));
  EXPECT_EQ(log.only(), "Wold_FindDentalModelCuttingline: vertices is null.");
}

TEST(CapsaDentalLines, CuttingLineRecordsGiveTheirPositionFromTheFace) {
  const Mesh mesh = plate();
  // Vertices run row by row with 21 in a row, so row 10, column 10 is id 220.
  int32_t centre[1] = {10 * 21 + 10};  // (10, 10)
  const NativeArray vertices{centre, 1, 4};
  const LogLines log;
  const std::vector<CuttingLinePoint> points = takePoints(Wold_FindDentalModelCuttingline(mesh.get(), &vertices, 3.5));
  ASSERT_GT(points.size(), 8u);
  for (const CuttingLinePoint& p : points) {
    const CapsaIdTriple corners = Wold_GetFaceVerts(mesh.get(), p.face);
    // Rebuilds the point as the weighted sum of the face's three corners. A host can thus carry a
    // point by face and weights alone and get the same position back.
    CapsaVector3d at{0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      const CapsaVector3d c = Wold_GetVertexPos(mesh.get(), corners.ids[k]);
      at = {at.x + p.weights[k] * c.x, at.y + p.weights[k] * c.y, at.z + p.weights[k] * c.z};
    }
    EXPECT_TRUE(same(at, p.position, 1e-9));
    // The line is a contour at distance 3.5 from the chosen vertex. On unit cells it follows the
    // circle only roughly, hence the tolerance of 0.5.
    EXPECT_NEAR(std::hypot(p.position.x - 10, p.position.y - 10), 3.5, 0.5) << "one vertex on a coarse grid";
  }
}

TEST(CapsaDentalLines, CuttingLineSkipsIdsOutsideTheMesh) {
  const Mesh mesh = plate();
  int32_t good[1] = {10 * 21 + 10};
  // Valid ids run from 0 to 440, so 441 is the first one past the end. Only 220 is left, and the
  // line must equal the one from that id alone.
  int32_t mixed[4] = {-1, 10 * 21 + 10, 441, 1 << 30};
  const NativeArray goodIds{good, 1, 4}, mixedIds{mixed, 4, 4};
  LogLines log;
  const std::vector<CuttingLinePoint> reference = takePoints(Wold_FindDentalModelCuttingline(mesh.get(), &goodIds, 3.5));
  // Drops anything the reference call logged, so that the count below belongs to the mixed call.
  log.clear();
  const std::vector<CuttingLinePoint> points = takePoints(Wold_FindDentalModelCuttingline(mesh.get(), &mixedIds, 3.5));
  ASSERT_EQ(points.size(), reference.size());
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].face, reference[i].face);
    EXPECT_TRUE(same(points[i].position, reference[i].position));
  }
  // The three bad ids share one warning of level 3 that gives their number, instead of one line
  // each.
  int warnings = 0;
  for (const auto& [level, text] : log.lines())
    warnings += level == 3 && text == "Wold_FindDentalModelCuttingline: 3 vertex ids outside the mesh skipped";
  EXPECT_EQ(warnings, 1);
}

// None of these counts as an error. There is no id to measure from, or no contour: the plate's
// diagonal is about 28.3, so no vertex is 1000 away from the corner, and nothing compares equal to
// or beyond NaN.
TEST(CapsaDentalLines, CuttingLineWithoutIdsOrCrossingIsEmptyAndSilent) {
  const Mesh mesh = plate();
  int32_t corner[1] = {0};
  const NativeArray noIds{nullptr, 0, 4}, cornerId{corner, 1, 4};
  LogLines log;
  EXPECT_TRUE(isEmpty(Wold_FindDentalModelCuttingline(mesh.get(), &noIds, 1.0), 56));
  EXPECT_TRUE(isEmpty(Wold_FindDentalModelCuttingline(mesh.get(), &cornerId, 1000.0), 56));
  EXPECT_TRUE(isEmpty(Wold_FindDentalModelCuttingline(mesh.get(), &cornerId, NAN), 56));
  EXPECT_EQ(log.size(), 0u);
}
