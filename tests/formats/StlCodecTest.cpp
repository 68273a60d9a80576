#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "Tessel/formats/StlCodec.h"
#include "formats/FormatsTestSupport.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace formatstest;

namespace {

const char* kFacet =
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 0 0 0\n"
    "\tvertex 1 0 0\n"
    "      vertex 0 1 0\n"
    "    endloop\n"
    "  endfacet\n";

std::optional<TriangleSoup> readAscii(const std::string& text) {
  std::istringstream in(text);
  return readAsciiStl(in);
}

}  // namespace

TEST(StlEncoding, DetectsFromFirstBytesAndLength) {
  const std::string binary = binaryStl(twoTriangles());
  const struct {
    const char* what;
    std::string bytes;
    StlEncoding expected;
  } cases[] = {
      {"binary, exact length", binary, StlEncoding::Binary},
      {"binary, one byte more", binary + '\0', StlEncoding::NotStl},
      {"binary, one byte less", binary.substr(0, binary.size() - 1), StlEncoding::NotStl},
      {"binary header starting with solid", binaryStl(twoTriangles(), "solid part"), StlEncoding::Binary},
      {"binary without facets", binaryStl({}), StlEncoding::Binary},
      {"empty binary starting with solid", binaryStl({}, "solid "), StlEncoding::Ascii},
      {"ascii", std::string("solid cube\n") + kFacet + "endsolid cube\n", StlEncoding::Ascii},
      {"solid without the blank", "solid\nendsolid\n", StlEncoding::NotStl},
      {"shorter than six bytes", "solid", StlEncoding::NotStl},
      {"empty", "", StlEncoding::NotStl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.bytes);
    EXPECT_EQ(detectStlEncoding(in), c.expected);
    EXPECT_EQ(in.tellg(), 0);
  }
  std::istringstream failed(binary);
  failed.setstate(std::ios::failbit);
  EXPECT_EQ(detectStlEncoding(failed), StlEncoding::NotStl);
}

TEST(StlBinary, ReadsUnsharedCornersAttributesAndRecognisesItsOwnSolidHeader) {
  for (const std::string header : {"", "solid written by another tool"}) {
    SCOPED_TRACE(header);
    std::istringstream in(binaryStl(twoTriangles(), header, 7));
    ASSERT_EQ(detectStlEncoding(in), StlEncoding::Binary);
    const auto soup = readBinaryStl(in);
    ASSERT_TRUE(soup);
    EXPECT_EQ(soup->indices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(soup->positions.size(), 18u);
    EXPECT_EQ(soup->positions[15], 1.f);
    EXPECT_EQ(soup->attributes, (std::vector<uint16_t>{7, 7}));
    EXPECT_EQ(soup->normals.size(), 6u);
  }
}

TEST(StlBinary, ACountBeyondTheDataFailsWithoutAllocating) {
  std::string bytes = binaryStl(twoTriangles());
  std::memcpy(bytes.data() + 80, "\xff\xff\xff\x7f", 4);  // two billion facets
  std::istringstream in(bytes);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(readBinaryStl(in));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  std::istringstream shortHeader(bytes.substr(0, 50));
  EXPECT_FALSE(readBinaryStl(shortHeader));
}

TEST(StlAscii, ReadsFacetsAcrossLineEndingsAndStopsAtEndsolid) {
  const std::string body = std::string("solid t\n") + kFacet + kFacet;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"plain", body + "endsolid t\n"},
      {"CRLF", [&] {
         std::string crlf;
         for (char c : body + "endsolid t\n") crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }()},
      {"no final newline", body + "endsolid t"},
      {"no endsolid", body},
      {"lines after endsolid", body + "endsolid t\n\nsolid second\n" + kFacet},
      {"extra text after numbers", "solid t\nfacet normal 0 0 1 x\nvertex 0 0 0 w\nvertex 1 0 0\nvertex 0 1 0\n"
                                   "endfacet\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto soup = readAscii(c.text);
    ASSERT_TRUE(soup);
    EXPECT_EQ(soup->indices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(soup->positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(soup->normals, (std::vector<float>{0, 0, 1, 0, 0, 1}));
  }
  const auto empty = readAscii("solid nothing\nendsolid nothing\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->indices.empty());
}

TEST(StlAscii, MalformedFacetsFailTheRead) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"blank line", std::string("solid t\n") + kFacet + "   \n" + kFacet},
      {"short facet line", "solid t\nfacet normal\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n"},
      {"short vertex line", "solid t\nfacet normal 0 0 1\nvertex\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n"},
      {"two numbers", "solid t\nfacet normal 0 0 1\nvertex 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n"},
      {"NaN coordinate", "solid t\nfacet normal 0 0 1\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n"},
      {"overflowing float", "solid t\nfacet normal 0 0 1\nvertex 1e39 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n"},
      {"normal of two numbers", "solid t\nfacet normal 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n"},
      {"two vertex lines", "solid t\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nendfacet\n"},
      {"four vertex lines",
       "solid t\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 1 1 0\nendfacet\n"},
      {"facet left open", "solid t\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendsolid t\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(readAscii(c.text));
  }
}

TEST(StlAscii, NumbersReadInTheClassicFormWhateverTheLocale) {
  const auto soup = readAscii("solid t\nfacet normal +0 -0 1E0\nvertex 1.5e-1 -.5 5.\nvertex 1e-50 0 0\n"
                              "vertex 3.4028235e38 0 0\nendfacet\n");
  ASSERT_TRUE(soup);
  EXPECT_EQ(soup->positions[0], 0.15f);
  EXPECT_EQ(soup->positions[1], -0.5f);
  EXPECT_EQ(soup->positions[2], 5.f);
  EXPECT_EQ(soup->positions[3], 0.f);  // underflow reads as zero, as stream input does
  EXPECT_EQ(soup->positions[6], 3.4028235e38f);
}

TEST(StlLineKind, IsAPlainPrefixTestInTableOrder) {
  EXPECT_EQ(classifyStlLine("solidworks export"), StlLineKind::Solid);
  EXPECT_EQ(classifyStlLine("facets"), StlLineKind::Facet);
  EXPECT_EQ(classifyStlLine("vertex1"), StlLineKind::Vertex);
  EXPECT_EQ(classifyStlLine("endfacet"), StlLineKind::EndFacet);
  EXPECT_EQ(classifyStlLine("endsolid"), StlLineKind::EndSolid);
  EXPECT_EQ(classifyStlLine("color 1 2 3"), StlLineKind::Other);
}

TEST(StlWriter, WritesTheFixedHeaderAndEveryValidFaceInListThenIdOrder) {
  Tessel first = testmesh::tetrahedron();  // 4 faces, one of them freed below
  first.deallocateFace(FaceId(1));
  const Tessel second = testmesh::grid(2);  // 8 faces
  std::ostringstream out;
  ASSERT_TRUE(writeBinaryStl(out, {&first, &second}));
  const std::string bytes = out.str();
  ASSERT_EQ(bytes.size(), 84u + 50u * 11u);
  EXPECT_EQ(bytes.substr(0, 33), "This file was written by Brenwold");
  EXPECT_EQ(bytes.substr(33, 47), std::string(47, '\0'));
  EXPECT_EQ(get<uint32_t>(bytes, 80), 11u);
  // Records of the tetrahedron: faces 0, 2, 3 with their unit normals.
  const std::pair<const Tessel*, FaceId> expected[] = {
      {&first, FaceId(0)}, {&first, FaceId(2)}, {&first, FaceId(3)}, {&second, FaceId(0)}};
  for (size_t r = 0; r < 4; ++r) {
    const size_t at = 84 + 50 * r;
    const auto [mesh, f] = expected[r];
    const Vector3d n = mesh->GetFaceNormal(f, true);
    const Triangle3d t = mesh->GetTriangle3D(f);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(get<float>(bytes, at + 4 * k), float(n[k]));
      for (int c = 0; c < 3; ++c) EXPECT_EQ(get<float>(bytes, at + 12 + 12 * c + 4 * k), float(t[c][k]));
    }
  }
  for (size_t r = 0; r < 11; ++r) EXPECT_EQ(get<uint16_t>(bytes, 84 + 50 * r + 48), 0u);
}

TEST(StlWriter, RefusesEmptyInputAndWritesNothing) {
  const Tessel empty;
  std::ostringstream out;
  EXPECT_FALSE(writeBinaryStl(out, std::vector<const Tessel*>{}));
  EXPECT_FALSE(writeBinaryStl(out, {&empty, &empty}));
  EXPECT_FALSE(writeBinaryStl(out, {nullptr}));
  EXPECT_TRUE(out.str().empty());
}

TEST(StlWriter, ReportsAFailedStream) {
  const Tessel mesh = testmesh::cube();
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(writeBinaryStl(out, mesh));
}
