/*
 * Feeds short OBJ texts to readObj through a string stream and compares the positions and
 * zero-based indices it returns with exact lists. Two tables of cases put their face lines after a
 * shared block of four vertices, so a case states only its faces and the expected result. A failed
 * read is an empty optional; the log or standard error is captured around such reads to check what
 * was reported.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Tessel/formats/ObjReader.h"
#include "formats/FormatsTestSupport.h"

using namespace wold;
using namespace formatstest;

namespace {

// Four vertices give 12 floats and make 0 to 3 the valid zero-based indices.
const std::string kFourVertices = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

std::optional<TriangleSoup> read(const std::string& text) {
  std::istringstream in(text);
  return readObj(in);
}

}  // namespace

TEST(ObjReader, SplitsPolygonsIntoFansAndAcceptsEveryCornerForm) {
  const struct {
    const char* what;
    std::string faces;
    std::vector<int> corners;
  } cases[] = {
      {"quad", "f 1 2 3 4\n", {0, 1, 2, 0, 2, 3}},
      {"texture and normal indices", "f 1/1/1 2/2/2 3/3/3\n", {0, 1, 2}},
      {"normal indices only", "F 1//1 2//2 3//3\n", {0, 1, 2}},
      {"trailing text after the number", "f 1abc 2/x 3\n", {0, 1, 2}},
      {"too few corners", "f 1 2\n", {}},
      {"comment that looks like a face", "# f 1 2 3\nf 1 2 3 # f 4 3 2\n", {0, 1, 2}},
      {"ignored records", "vt 0 0\nvn 0 0 1\ng a\no b\ns 1\nusemtl m\nmtllib m.mtl\nl 1 2\nv1 5 5 5\n", {}},
      {"CRLF and no final newline", "f 1 2 3\r\nf 1 3 4", {0, 1, 2, 0, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto soup = read(kFourVertices + c.faces);
    ASSERT_TRUE(soup);
    // The count stays at 12 in the ignored records case too, so the line starting with v1 must not
    // be taken for a vertex.
    EXPECT_EQ(soup->positions.size(), 12u);
    EXPECT_EQ(soup->indices, c.corners);
  }
}

TEST(ObjReader, FacesMayNameLaterVertices) {
  const auto soup = read("f 1 2 3\nv 0 0 0\nv 1 0 0 # comment\nV 0 1 0\n");
  ASSERT_TRUE(soup);
  EXPECT_EQ(soup->positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST(ObjReader, MissingCoordinatesAreZero) {
  // The rest of a line is dropped at the first coordinate that is not a finite number: 3 nan 4
  // becomes 3, 0, 0, without the 4.
  const auto soup = read("v 1 2\nv 3 nan 4\nv\n");
  ASSERT_TRUE(soup);
  EXPECT_EQ(soup->positions, (std::vector<float>{1, 2, 0, 3, 0, 0, 0, 0, 0}));
}

TEST(ObjReader, CornersOutsideTheVerticesFailAndTheFirstIsLogged) {
  // Face numbers count from 1 and the log shows them less 1, so 5 is reported as 4 and 0 as -1.
  // Negative numbers do not count back from the last vertex: -1 becomes -2 and fails.
  const struct {
    const char* what;
    std::string faces;
    std::string log;  // empty: fails without a range message
  } cases[] = {
      {"past the end", "f 1 2 5\nf 1 2 6\n", "encounter vid: 4, vertexCount: 4"},
      {"relative numbers", "f -1 -2 -3\n", "encounter vid: -2, vertexCount: 4"},
      {"zero", "f 1 0 2\n", "encounter vid: -1, vertexCount: 4"},
      {"largest 32-bit number", "f 1 2 2147483647\n", "encounter vid: 2147483646, vertexCount: 4"},
      {"smallest 32-bit number", "f 1 2 -2147483648\n", "encounter vid: -2147483648, vertexCount: 4"},
      {"beyond 32 bits", "f 1 2 2147483648\n", ""},
      {"beyond 64 bits", "f 1 2 99999999999999999999999\n", ""},
      {"no leading integer", "f 1 2 /3\n", ""},
      {"sign only", "f 1 2 -\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testlog::LogCapture log;
    EXPECT_FALSE(read(kFourVertices + c.faces));
    if (c.log.empty()) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      // The first case has two bad faces, 5 and then 6, yet only the 5 may be logged.
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_TRUE(hasLine(log, 4, "OBJReader invalid vertex index encountered: " + c.log)) << log.lines()[0].second;
    }
  }
}

TEST(ObjReader, AMissingFileIsReportedOnStandardError) {
  TempDir dir;
  const auto path = dir / "no \"such\" file.obj";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(readObjFile(path));
  const std::string err = testing::internal::GetCapturedStderr();
  // The path is printed in quotes, with a backslash before each quote inside it.
  EXPECT_EQ(err, "Failed to open OBJ file: \"" + dir.path().string() + "/no \\\"such\\\" file.obj\"\n");
}
