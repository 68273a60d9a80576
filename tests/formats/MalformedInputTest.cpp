// Every reader against broken and hostile files: each answer is the reader's
// failure text or a clean mesh, quickly and without large allocations.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "Tessel/formats/TesselReader.h"
#include "formats/AllocationTracker.h"
#include "formats/FormatsTestSupport.h"

using namespace wold;
using namespace formatstest;

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kAnyFaces = -1;

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

std::string withCount(std::string bytes, size_t at, uint32_t count) {
  std::memcpy(bytes.data() + at, &count, 4);
  return bytes;
}

const std::string kAsciiStl =
    "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
    "endsolid t\n";
const std::string kObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const std::string kPlyHeader =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
const std::string kPly = kPlyHeader + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

std::string binaryPly(float x, uint32_t faces, int32_t corner) {
  std::string bytes =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face " + std::to_string(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
  for (float c : {x, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put(bytes, c);
  put<uint8_t>(bytes, 3);
  for (int32_t i : {0, 1, corner}) put(bytes, i);
  return bytes;
}

std::string vtm(int32_t vertexLength, int32_t triangleLength, double x, std::vector<int32_t> ids) {
  std::string bytes;
  put(bytes, vertexLength);
  put(bytes, triangleLength);
  for (double c : {x, 0., 0., 1., 0., 0., 0., 1., 0.}) put(bytes, c);
  for (int32_t i : ids) put(bytes, i);
  return bytes;
}

}  // namespace

TEST(MalformedInput, EveryReaderAnswersWithItsTextOrACleanMesh) {
  const std::string stl = binaryStl(twoTriangles());
  const std::string badStl = "Failed to read STL file.", badObj = "Failed to read OBJ file.";
  const std::string badPly = "Failed to read PLY file.", badVtm = "Failed to read VTM file.";
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
    std::string error;  // empty: the read succeeds
    int faces;
  } cases[] = {
      {"STL empty", "a.stl", "", badStl, 0},
      {"STL truncated binary", "a.stl", stl.substr(0, stl.size() - 50), badStl, 0},
      {"STL count above the length", "a.stl", withCount(stl, 80, 3), badStl, 0},
      {"STL count below the length", "a.stl", withCount(stl, 80, 1), badStl, 0},
      {"STL two billion facets", "a.stl", withCount(stl, 80, 2000000000), badStl, 0},
      // Read as ASCII, where the binary records hold no facet lines.
      {"STL solid header with a huge count", "a.stl", withCount(binaryStl(twoTriangles(), "solid x"), 80, 4000000000u),
       "", 0},
      {"STL NaN and infinite corners", "a.stl",
       binaryStl({Facet{kNaNf, 0, 0, 1, 0, 0, 0, 1, 0}, Facet{0, 0, 0, std::numeric_limits<float>::infinity(), 0, 0, 0, 1, 0}}),
       "", kAnyFaces},
      {"STL ascii CRLF", "a.stl", crlf(kAsciiStl), "", 1},
      {"STL ascii without final newline", "a.stl", kAsciiStl.substr(0, kAsciiStl.size() - 1), "", 1},
      {"STL ascii truncated inside a facet", "a.stl", kAsciiStl.substr(0, 60), badStl, 0},
      {"STL ascii NaN", "a.stl", "solid t\nfacet normal 0 0 1\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n",
       badStl, 0},
      {"STL ascii infinity", "a.stl", "solid t\nfacet normal 0 0 1\nvertex inf 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n",
       badStl, 0},
      {"STL ascii without facets", "a.stl", "solid t\nendsolid t\n", "", 0},

      {"OBJ empty", "a.obj", "", "", 0},
      {"OBJ CRLF", "a.obj", crlf(kObj), "", 1},
      {"OBJ without final newline", "a.obj", kObj.substr(0, kObj.size() - 1), "", 1},
      {"OBJ truncated face line", "a.obj", kObj.substr(0, kObj.size() - 3), "", 0},
      {"OBJ index past the vertices", "a.obj", kObj + "f 1 2 4\n", badObj, 0},
      {"OBJ negative index", "a.obj", kObj + "f -1 -2 -3\n", badObj, 0},
      {"OBJ index beyond 32 bits", "a.obj", kObj + "f 1 2 99999999999\n", badObj, 0},
      {"OBJ NaN coordinate", "a.obj", "v nan 0 0\nv 1 inf 0\nv 0 1 0\nf 1 2 3\n", "", 1},
      {"OBJ binary noise", "a.obj", std::string("\0\xff\x01\nf\0 1\n", 9), "", 0},

      {"PLY empty", "a.ply", "", badPly, 0},
      {"PLY ascii CRLF", "a.ply", crlf(kPly), "", 1},
      {"PLY ascii without final newline", "a.ply", kPly.substr(0, kPly.size() - 1), badPly, 0},
      {"PLY truncated header", "a.ply", kPlyHeader.substr(0, 40), badPly, 0},
      {"PLY truncated binary", "a.ply", binaryPly(0, 1, 2).substr(0, binaryPly(0, 1, 2).size() - 2), badPly, 0},
      {"PLY face count above the data", "a.ply", binaryPly(0, 2, 2), badPly, 0},
      {"PLY two billion faces", "a.ply", binaryPly(0, 2000000000, 2), badPly, 0},
      {"PLY two billion rows without properties", "a.ply",
       "ply\nformat binary_big_endian 1.0\nelement pad 2147483647\nend_header\n", badPly, 0},
      {"PLY NaN coordinate", "a.ply", binaryPly(kNaNf, 1, 2), "", 1},
      {"PLY index past the vertices", "a.ply", binaryPly(0, 1, 3), badPly, 0},
      {"PLY negative index", "a.ply", binaryPly(0, 1, -1), badPly, 0},
      {"PLY index at the int limit", "a.ply", binaryPly(0, 1, std::numeric_limits<int32_t>::max()), badPly, 0},

      {"VTM empty", "a.vtm", "", badVtm, 0},
      {"VTM truncated", "a.vtm", vtm(9, 3, 0, {0, 1, 2}).substr(0, 90), badVtm, 0},
      {"VTM counts above the length", "a.vtm", vtm(12, 3, 0, {0, 1, 2}), badVtm, 0},
      {"VTM huge counts", "a.vtm", vtm(2147483646, 2147483646, 0, {}), badVtm, 0},
      {"VTM NaN coordinate", "a.vtm", vtm(9, 3, kNaN, {0, 1, 2}), "", 1},
      {"VTM index past the vertices", "a.vtm", vtm(9, 3, 0, {0, 1, 3}), "", 0},
      {"VTM negative index", "a.vtm", vtm(9, 3, 0, {0, -1, 2}), "", 0},
  };
  TempDir dir;
  TesselReader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / c.name;
    writeBytes(path, c.bytes);
    testlog::LogCapture quiet;
    testing::internal::CaptureStderr();
    resetLargestAllocation();
    const auto start = std::chrono::steady_clock::now();
    const auto mesh = reader.Read(path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_LT(largestAllocation(), size_t(1) << 20);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reader.GetLastErrorMessage(), c.error);
    ASSERT_EQ(mesh != nullptr, c.error.empty());
    if (mesh && c.faces != kAnyFaces) {
      EXPECT_EQ(mesh->ValidFaceCount(), size_t(c.faces));
    }
  }
}

TEST(MalformedInput, DirectoriesAreRefusedForEveryType) {
  TempDir dir;
  TesselReader reader;
  for (const char* name : {"d.stl", "d.obj", "d.ply", "d.vtm"}) {
    std::filesystem::create_directory(dir / name);
    EXPECT_FALSE(reader.Read(dir / name));
    EXPECT_EQ(reader.GetLastErrorMessage(), "path is a directory.") << name;
  }
}
