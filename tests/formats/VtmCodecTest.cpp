/*
 * Checks the VTM reader and writer against byte strings put together by hand. The layout they pin
 * is two int32 counts, then the coordinates as doubles, then the vertex ids as int32; the counts
 * are of single numbers, so one triangle has 9 and 3. The reader tests compare the soup or the
 * logged text, while the writer test decodes its output at fixed offsets and then sends it back
 * through the reader into a new mesh.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Tessel/formats/VtmCodec.h"
#include "formats/FormatsTestSupport.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace formatstest;

namespace {

// The lengths are written as given and not compared with the vectors, so a case can declare counts
// that its data does not match.
std::string vtmBytes(int32_t vertexLength, int32_t triangleLength, const std::vector<double>& coords,
                     const std::vector<int32_t>& ids) {
  std::string bytes;
  put(bytes, vertexLength);
  put(bytes, triangleLength);
  for (double c : coords) put(bytes, c);
  for (int32_t i : ids) put(bytes, i);
  return bytes;
}

const std::vector<double> kTriangle{0, 0, 0, 1, 0, 0, 0, 1, 0};

}  // namespace

TEST(VtmReader, ReadsDoublesAndIdsAndAcceptsTrailingBytes) {
  for (const std::string tail : {"", "trailing"}) {
    // 1e-300 is below the range of float, so a detour through float would turn it into 0 and fail
    // the exact comparison.
    std::istringstream in(vtmBytes(9, 3, {0, 0, 0, 1, 0, 0, 0, 1e-300, 0}, {0, 1, 2}) + tail);
    const auto soup = readVtm(in);
    ASSERT_TRUE(soup);
    EXPECT_EQ(soup->doublePositions, (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1e-300, 0}));
    EXPECT_EQ(soup->indices, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(soup->positions.empty());
  }
}

TEST(VtmReader, RejectsBadHeadersAndShortDataWithTheirTexts) {
  const std::string good = vtmBytes(9, 3, kTriangle, {0, 1, 2});
  // Three bytes still give vertexLength=9, as the low byte comes first and the missing one counts
  // as 0. The sizes in the texts leave out the 8 header bytes: 9 * 8 + 3 * 4 = 84. The huge counts
  // are divisible by 3 and so reach the size check, where 2147483646 * 12 = 25769803752 does not
  // fit in 32 bits.
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", "Invalid VTM header: vertexLength=0, triangleLength=0"},
      {"three bytes", good.substr(0, 3), "Invalid VTM header: vertexLength=9, triangleLength=0"},
      {"not divisible", vtmBytes(10, 3, {}, {}), "Invalid VTM header: vertexLength=10, triangleLength=3"},
      {"no triangles", vtmBytes(9, 0, kTriangle, {}), "Invalid VTM header: vertexLength=9, triangleLength=0"},
      {"negative", vtmBytes(-3, 3, {}, {}), "Invalid VTM header: vertexLength=-3, triangleLength=3"},
      {"one byte short", good.substr(0, good.size() - 1),
       "Not enough VTM data: required=84 bytes, available=83 bytes"},
      {"huge counts", vtmBytes(2147483646, 2147483646, {}, {}),
       "Not enough VTM data: required=25769803752 bytes, available=0 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testlog::LogCapture log;
    std::istringstream in(c.bytes);
    EXPECT_FALSE(readVtm(in));
    EXPECT_TRUE(hasLine(log, 4, c.text)) << (log.lines().empty() ? "" : log.lines().front().second);
  }
}

TEST(VtmReader, ReportsAMissingFile) {
  TempDir dir;
  testlog::LogCapture log;
  EXPECT_FALSE(readVtmFile(dir / "absent.vtm"));
  EXPECT_TRUE(hasLine(log, 4, "Failed to open VTM file: " + (dir / "absent.vtm").string()));
}

TEST(VtmWriter, KeepsVertexSlotsAndWritesOnlyValidFaces) {
  // Five vertex slots, slot 2 unused and then freed; face 1 freed.
  Tessel mesh(std::vector<double>{0, 0, 0, 1, 0, 0, 9, 9, 9, 0, 1, 0, 1, 1, 0},
              std::vector<int>{0, 1, 3, 1, 4, 3, 0, 3, 4});
  // A count of -1 marks the slot as freed. Its coordinates must still be written, because dropping
  // them would shift ids 3 and 4.
  mesh.vertexRefs().Decrease(2);
  mesh.deallocateFace(FaceId(1));
  ASSERT_EQ(mesh.VertexRefCounts()[2], -1);
  std::ostringstream out;
  ASSERT_TRUE(writeVtm(mesh, out));
  const std::string bytes = out.str();
  EXPECT_EQ(get<int32_t>(bytes, 0), 15);
  EXPECT_EQ(get<int32_t>(bytes, 4), 6);
  ASSERT_EQ(bytes.size(), 8u + 15 * 8 + 6 * 4);
  EXPECT_EQ(get<double>(bytes, 8 + 6 * 8), 9.0);  // the freed slot keeps its last position
  const size_t ids = 8 + 15 * 8;
  const int32_t expected[] = {0, 1, 3, 0, 3, 4};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(get<int32_t>(bytes, ids + 4 * k), expected[k]);

  std::istringstream in(bytes);
  const auto soup = readVtm(in);
  ASSERT_TRUE(soup);
  const Tessel back(soup->doublePositions, soup->indices);
  EXPECT_EQ(back.RawVertexCount(), 5u);
  EXPECT_EQ(back.ValidFaceCount(), 2u);
  // The file has no mark for a freed slot; slot 2 comes back invalid with no face using it. Faces
  // are renumbered without gaps, so the old face 2 is now face 1.
  EXPECT_FALSE(back.Valid(VertId(2)));
  EXPECT_EQ(back.FaceRecords()[FaceId(1)], (Index<VertId, 3>{VertId(0), VertId(3), VertId(4)}));
}

TEST(VtmWriter, FileFormFailsForAFolderThatDoesNotExist) {
  TempDir dir;
  EXPECT_FALSE(writeVtmFile(testmesh::cube(), dir / "missing" / "cube.vtm"));
  std::ostringstream failed;
  // The stream is already broken before the first byte, so the result has to reflect the stream's
  // state.
  failed.setstate(std::ios::badbit);
  EXPECT_FALSE(writeVtm(testmesh::cube(), failed));
}
