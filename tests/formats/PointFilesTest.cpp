#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

#include "Tessel/formats/PointFiles.h"
#include "formats/FormatsTestSupport.h"

using namespace wold;
using namespace formatstest;

namespace {

std::vector<Vector3d> read3(const std::string& text) {
  std::istringstream in(text);
  return readPoints3d(in);
}

}  // namespace

TEST(PointFiles, CountLinesCommentsCommasAndBadLines) {
  const struct {
    const char* what;
    std::string text;
    std::vector<Vector3d> points;
    std::vector<std::string> warnings;
  } cases[] = {
      {"count met", "3\n1 2 3\n4 5 6\n7 8 9\n", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {}},
      {"count not met", "3\n1 2 3\n4 5 6\n", {{1, 2, 3}, {4, 5, 6}}, {"Expected 3 points but parsed 2"}},
      {"count 0 is never checked", "0\n1 2 3\n", {{1, 2, 3}}, {}},
      {"3.0 is a point line", "3.0\n1 2 3\n", {{1, 2, 3}}, {"Invalid point at line 1: 3.0"}},
      {"count with a trailing blank", "3 \n1 2 3\n", {{1, 2, 3}}, {"Invalid point at line 1: 3 "}},
      {"negative count", "-3\n1 2 3\n", {{1, 2, 3}}, {"Invalid point at line 1: -3"}},
      {"commas", "1,2,3\n1 2 3\n", {{1, 2, 3}, {1, 2, 3}}, {}},
      {"comments and empty lines count",
       "# header\n\n1 2 3\n1 2\n",
       {{1, 2, 3}},
       {"Invalid point at line 4: 1 2"}},
      {"only the first data line may count", "1 2 3\n5\n", {{1, 2, 3}}, {"Invalid point at line 2: 5"}},
      {"text after the numbers", "1 2 3 red\n", {{1, 2, 3}}, {}},
      {"CRLF and no final newline", "2\r\n1 2 3\r\n4 5 6", {{1, 2, 3}, {4, 5, 6}}, {}},
      {"NaN and infinity", "nan 0 0\n1 inf 0\n1e999 0 0\n", {}, {"Invalid point at line 1: nan 0 0",
                                                                 "Invalid point at line 2: 1 inf 0",
                                                                 "Invalid point at line 3: 1e999 0 0"}},
      {"huge count", "99999999999999\n1 2 3\n", {{1, 2, 3}}, {"Expected 99999999999999 points but parsed 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testlog::LogCapture log;
    EXPECT_EQ(read3(c.text), c.points);
    std::vector<std::pair<int, std::string>> expected;
    for (const auto& w : c.warnings) expected.emplace_back(3, w);
    EXPECT_EQ(log.lines(), expected);
  }
}

TEST(PointFiles, TwoDimensionalReaderTakesTwoNumbers) {
  std::istringstream in("1 2\n3,4,5\n6\n");
  testlog::LogCapture log;
  EXPECT_EQ(readPoints2d(in), (std::vector<Vector2d>{{1, 2}, {3, 4}}));
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(PointFiles, WritesShortestRoundTripTextInAnyDimension) {
  const struct {
    const char* what;
    std::function<bool(std::ostream&)> write;
    std::string text;
  } cases[] = {
      {"2D as 3D", [](std::ostream& o) { return writePoints3d(std::vector<Vector2d>{{1.5, 2}}, o); }, "1.5 2 0\n"},
      {"3D as 2D", [](std::ostream& o) { return writePoints2d(std::vector<Vector3d>{{1, 2, 3}}, o); }, "1 2\n"},
      {"3D", [](std::ostream& o) { return writePoints3d(std::vector<Vector3d>{{0.1 + 0.2, -0.0, 1e21}}, o); },
       "0.30000000000000004 -0 1e+21\n"},
      {"2D", [](std::ostream& o) { return writePoints2d(std::vector<Vector2d>{{123456.789, 1e-7}}, o); },
       "123456.789 1e-07\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    EXPECT_TRUE(c.write(out));
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST(PointFiles, FileRoundTripKeepsEveryDouble) {
  TempDir dir;
  const std::vector<Vector3d> points{{0.1, 1.0 / 3.0, -2.5e-300}, {1e308, -0.0, 42}};
  ASSERT_TRUE(writePoints3d(points, dir / "p.txt", false));
  EXPECT_EQ(readPoints3d(dir / "p.txt"), points);
}

TEST(PointFiles, PathChecksAndOverwrite) {
  TempDir dir;
  testlog::LogCapture log;
  const auto path = dir / "points.xyz";
  ASSERT_TRUE(writePoints3d(std::vector<Vector3d>{}, path, false));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(readBytes(path), "");

  EXPECT_FALSE(writePoints2d(std::vector<Vector2d>{{1, 2}}, path, false));
  EXPECT_TRUE(hasLine(log, 4, "File already exists: " + path.string()));
  EXPECT_EQ(readBytes(path), "");
  EXPECT_TRUE(writePoints2d(std::vector<Vector2d>{{1, 2}}, path, true));
  EXPECT_EQ(readBytes(path), "1 2\n");

  EXPECT_FALSE(writePoints3d(std::vector<Vector3d>{}, dir / "missing" / "p.txt", true));
  EXPECT_TRUE(hasLine(log, 4, "Failed to open file: " + (dir / "missing" / "p.txt").string()));
  EXPECT_TRUE(readPoints3d(dir / "absent.txt").empty());
  EXPECT_TRUE(hasLine(log, 4, "Failed to open file: " + (dir / "absent.txt").string()));
  EXPECT_TRUE(hasLine(log, 4, "Point file " + (dir / "absent.txt").string() +
                                  ": cannot open the file: No such file or directory"));
  // A directory opens as a stream but reads no point.
  EXPECT_TRUE(readPoints3d(dir.path()).empty());
  // Only the written file and nothing temporary remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
