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
// Stands for a face count the case does not fix. Being negative, it cannot collide with a real
// count.
constexpr int kAnyFaces = -1;

// Expects text with bare line feeds; a carriage return already there would be doubled.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Overwrites four bytes of its own copy in the machine's byte order, so the caller's string stays
// as it was. The offset plus 4 must lie within the string; for a binary STL the facet count sits
// at byte 80, straight after the header.
std::string withCount(std::string bytes, size_t at, uint32_t count) {
  std::memcpy(bytes.data() + at, &count, 4);
  return bytes;
}

const std::string kAsciiStl =
    "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
    "endsolid t\n";
// The three vertex lines take 8 bytes each, so the first 24 bytes are the vertices alone. Cutting
// the last 3 bytes leaves "f 1 2", a face with two corners, which is skipped without failing the
// read.
const std::string kObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const std::string kPlyHeader =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
const std::string kPly = kPlyHeader + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

// The face count goes into the header only, while the data always holds one triangle, so any count
// above 1 promises more rows than exist. For two billion faces the header takes 178 bytes and the
// vertices 36, which puts the face data at byte 214 as the error says.
std::string binaryPly(float x, uint32_t faces, int32_t corner) {
  std::string bytes =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face " + std::to_string(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
  for (float c : {x, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put(bytes, c);
  // The type is spelled out because a plain 3 would be written as a four-byte int, while the
  // header declares the list length as uchar.
  put<uint8_t>(bytes, 3);
  for (int32_t i : {0, 1, corner}) put(bytes, i);
  return bytes;
}

// The two lengths count numbers, not items: 9 coordinates make three vertices and 3 ids one
// triangle. The intact file has 8 + 9 * 8 + 3 * 4 = 92 bytes. Nine coordinates are written
// whatever the lengths claim, so a vertex length of 12 asks for 8 + 96 + 12 = 116 bytes and the
// reader must notice the gap.
std::string vtm(int32_t vertexLength, int32_t triangleLength, double x, std::vector<int32_t> ids) {
  std::string bytes;
  put(bytes, vertexLength);
  put(bytes, triangleLength);
  for (double c : {x, 0., 0., 1., 0., 0., 0., 1., 0.}) put(bytes, c);
  for (int32_t i : ids) put(bytes, i);
  return bytes;
}

}  // namespace

// Runs every case through one loop that checks time, memory, error text, warnings and face count.
// The formats differ in strictness, and the table fixes that: a face naming a missing vertex fails
// the whole read for OBJ and PLY, whereas VTM returns a mesh without that face. Likewise a missing
// final newline is accepted for ASCII STL and OBJ but refused for ASCII PLY.
TEST(MalformedInput, EveryReaderAnswersWithItsTextOrACleanMesh) {
  // Two facets give 84 + 2 * 50 = 184 bytes. A count of 3 would need 234 and a count of 1 only
  // 134, so both disagree with the length and are refused.
  const std::string stl = binaryStl(twoTriangles());
  const std::string badStl = "Failed to read STL file.", badObj = "Failed to read OBJ file.";
  const std::string badPly = "Failed to read PLY file.", badVtm = "Failed to read VTM file.";
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
    std::string error;  // empty: the read succeeds; else the failure line and why
    // Compared only when a mesh comes back, so the zeros in failing cases are not checked.
    int faces;
    int nonFinite = 0;  // coordinates the one warning counts
  } cases[] = {
      {"STL empty", "a.stl", "", badStl + "\nthe file has 0 bytes, too few for either STL encoding", 0},
      {"STL truncated binary", "a.stl", stl.substr(0, stl.size() - 50),
       badStl + "\nit does not start with \"solid \", and the binary facet count 2 at byte 80 needs 184 bytes, the file has 134", 0},
      {"STL count above the length", "a.stl", withCount(stl, 80, 3),
       badStl + "\nit does not start with \"solid \", and the binary facet count 3 at byte 80 needs 234 bytes, the file has 184", 0},
      {"STL count below the length", "a.stl", withCount(stl, 80, 1),
       badStl + "\nit does not start with \"solid \", and the binary facet count 1 at byte 80 needs 134 bytes, the file has 184", 0},
      {"STL two billion facets", "a.stl", withCount(stl, 80, 2000000000),
       badStl + "\nthe binary facet count 2000000000 at byte 80 is above 42949671", 0},
      // Read as ASCII, where the binary records hold no facet lines.
      {"STL solid header with a huge count", "a.stl", withCount(binaryStl(twoTriangles(), "solid x"), 80, 4000000000u),
       "", 0},
      {"STL NaN and infinite corners", "a.stl",
       binaryStl({Facet{kNaNf, 0, 0, 1, 0, 0, 0, 1, 0}, Facet{0, 0, 0, std::numeric_limits<float>::infinity(), 0, 0, 0, 1, 0}}),
       "", kAnyFaces, 2},
      {"STL ascii CRLF", "a.stl", crlf(kAsciiStl), "", 1},
      {"STL ascii without final newline", "a.stl", kAsciiStl.substr(0, kAsciiStl.size() - 1), "", 1},
      {"STL ascii truncated inside a facet", "a.stl", kAsciiStl.substr(0, 60),
       badStl + "\nline 5: a \"vertex\" line without three numbers", 0},
      {"STL ascii NaN", "a.stl", "solid t\nfacet normal 0 0 1\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n",
       badStl + "\nline 3: a \"vertex\" line without three numbers", 0},
      {"STL ascii infinity", "a.stl", "solid t\nfacet normal 0 0 1\nvertex inf 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n",
       badStl + "\nline 3: a \"vertex\" line without three numbers", 0},
      {"STL ascii without facets", "a.stl", "solid t\nendsolid t\n", "", 0},

      {"OBJ empty", "a.obj", "", "", 0},
      {"OBJ CRLF", "a.obj", crlf(kObj), "", 1},
      {"OBJ without final newline", "a.obj", kObj.substr(0, kObj.size() - 1), "", 1},
      {"OBJ truncated face line", "a.obj", kObj.substr(0, kObj.size() - 3), "", 0},
      {"OBJ index past the vertices", "a.obj", kObj + "f 1 2 4\n",
       badObj + "\nline 5: face corner 4 names no vertex; the file has 3 vertices", 0},
      {"OBJ index 99 of three vertices", "a.obj", kObj.substr(0, 24) + "f 1 2 99\n", badObj +
       "\nline 4: face corner 99 names no vertex; the file has 3 vertices", 0},
      {"OBJ negative index", "a.obj", kObj + "f -1 -2 -3\n",
       badObj + "\nline 5: face corner -1 names no vertex; the file has 3 vertices", 0},
      {"OBJ index beyond 32 bits", "a.obj", kObj + "f 1 2 99999999999\n",
       badObj + "\nline 5: face corner \"99999999999\" is beyond the 32-bit range", 0},
      {"OBJ NaN coordinate", "a.obj", "v nan 0 0\nv 1 inf 0\nv 0 1 0\nf 1 2 3\n", "", 1},
      {"OBJ binary noise", "a.obj", std::string("\0\xff\x01\nf\0 1\n", 9), "", 0},

      {"PLY empty", "a.ply", "", badPly + "\nheader line 1: the file does not start with \"ply\"", 0},
      {"PLY ascii CRLF", "a.ply", crlf(kPly), "", 1},
      {"PLY ascii without final newline", "a.ply", kPly.substr(0, kPly.size() - 1),
       badPly + "\nelement \"face\" row 1: the data ends early", 0},
      {"PLY truncated header", "a.ply", kPlyHeader.substr(0, 40),
       badPly + "\nheader line 4: a line that is no element, property or end_header", 0},
      {"PLY truncated binary", "a.ply", binaryPly(0, 1, 2).substr(0, binaryPly(0, 1, 2).size() - 2),
       badPly + "\nelement \"face\" row 1: a list longer than the rest of the file", 0},
      {"PLY face count above the data", "a.ply", binaryPly(0, 2, 2),
       badPly + "\nelement \"face\" row 2: the data ends early", 0},
      {"PLY two billion faces", "a.ply", binaryPly(0, 2000000000, 2),
       badPly + "\nelement \"face\" at byte 214: more rows than the rest of the file can hold", 0},
      {"PLY two billion rows without properties", "a.ply",
       "ply\nformat binary_big_endian 1.0\nelement pad 2147483647\nend_header\n",
       badPly + "\nelement \"pad\" at byte 67: more rows without properties than the file has bytes", 0},
      {"PLY NaN coordinate", "a.ply", binaryPly(kNaNf, 1, 2), "", 1, 1},
      {"PLY index past the vertices", "a.ply", binaryPly(0, 1, 3),
       badPly + "\nelement \"face\", triangle 1: corner 3 names no vertex; the file has 3 vertices", 0},
      {"PLY negative index", "a.ply", binaryPly(0, 1, -1),
       badPly + "\nelement \"face\", triangle 1: corner -1 names no vertex; the file has 3 vertices", 0},
      {"PLY index at the int limit", "a.ply", binaryPly(0, 1, std::numeric_limits<int32_t>::max()),
       badPly + "\nelement \"face\", triangle 1: corner 2147483647 names no vertex; the file has 3 vertices", 0},

      {"VTM empty", "a.vtm", "",
       badVtm + "\nthe counts at bytes 0 and 4 (0 and 0) must both be positive multiples of 3", 0},
      {"VTM truncated", "a.vtm", vtm(9, 3, 0, {0, 1, 2}).substr(0, 90),
       badVtm + "\nthe file ends at byte 90, the counts need 92 bytes", 0},
      {"VTM counts above the length", "a.vtm", vtm(12, 3, 0, {0, 1, 2}),
       badVtm + "\nthe file ends at byte 92, the counts need 116 bytes", 0},
      {"VTM huge counts", "a.vtm", vtm(2147483646, 2147483646, 0, {}),
       badVtm + "\nthe file ends at byte 80, the counts need 25769803760 bytes", 0},
      {"VTM NaN coordinate", "a.vtm", vtm(9, 3, kNaN, {0, 1, 2}), "", 1, 1},
      {"VTM index past the vertices", "a.vtm", vtm(9, 3, 0, {0, 1, 3}), "", 0},
      {"VTM negative index", "a.vtm", vtm(9, 3, 0, {0, -1, 2}), "", 0},
  };
  TempDir dir;
  // One reader serves all cases in turn, so a successful read must also clear the message left by
  // the failure before it.
  TesselReader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / c.name;
    writeBytes(path, c.bytes);
    // Made anew for each case, so the warnings counted below come from this read alone.
    testlog::LogCapture quiet;
    // Catches what the read prints to the error stream, and the text is dropped afterwards. Only
    // one such capture may be open at a time, so each iteration has to end its own.
    testing::internal::CaptureStderr();
    // Reset directly before the read, so that building and writing the test file does not count.
    resetLargestAllocation();
    const auto start = std::chrono::steady_clock::now();
    const auto mesh = reader.Read(path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The limit of 1 MiB applies to the largest single request, not to the sum. A reader that
    // reserved space for a claimed two billion faces before comparing the claim with the file size
    // would exceed it.
    EXPECT_LT(largestAllocation(), size_t(1) << 20);
    testing::internal::GetCapturedStderr();
    // The whole text is compared, including the second line with the position and the cause, so
    // rewording a reader's message means changing the table too.
    EXPECT_EQ(reader.GetLastErrorMessage(), c.error);
    // Non-finite coordinates are kept, with one warning that counts them.
    std::vector<std::string> warnings;
    for (const auto& [level, text] : quiet.lines())
      if (level == 3) warnings.push_back(text);
    // The count is of coordinates, not vertices or facets: the STL case has one NaN and one
    // infinity in two different facets and expects 2.
    if (c.nonFinite > 0) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0], "Read " + std::to_string(c.nonFinite) + " non-finite vertex coordinates from " +
                                 path.string() + "; they are kept as stored.");
    } else {
      // This also holds for the OBJ case with nan and inf in its vertex lines, which has to read
      // without a warning.
      EXPECT_TRUE(warnings.empty());
    }
    // A mesh comes back exactly when no error text is expected. Stopping the test here keeps a
    // wrong answer from spreading into the remaining cases.
    ASSERT_EQ(mesh != nullptr, c.error.empty());
    if (mesh && c.faces != kAnyFaces) {
      // The cast is fine because the negative marker was ruled out just above; converted to an
      // unsigned type it would become a huge count.
      EXPECT_EQ(mesh->ValidFaceCount(), size_t(c.faces));
    }
  }
}

// The names carry the known extensions, so the refusal has to come from the path being a directory
// and not from an unknown file type. The message is the same for all four and has no
// format-specific first line.
TEST(MalformedInput, DirectoriesAreRefusedForEveryType) {
  TempDir dir;
  TesselReader reader;
  for (const char* name : {"d.stl", "d.obj", "d.ply", "d.vtm"}) {
    std::filesystem::create_directory(dir / name);
    EXPECT_FALSE(reader.Read(dir / name));
    EXPECT_EQ(reader.GetLastErrorMessage(), "path is a directory.") << name;
  }
}
