#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <tbb/global_control.h>

#include "Tessel/formats/StlCodec.h"
#include "Tessel/formats/TesselReader.h"
#include "Tessel/repair/DuplicateVertexMerge.h"
#include "formats/FormatsTestSupport.h"
#include "support/MeshState.h"

using namespace wold;
using namespace formatstest;

namespace {

// A closed-in-parts grid surface of 2 * 60 * 100 facets, shuffled, so equal
// corners fall into different read blocks and merge chunks; the corners of
// row 0 are written as -0 where the first facet meets them and +0 elsewhere,
// so the representative's bits show which corner came first.
std::vector<Facet> shuffledGrid() {
  std::vector<Facet> facets;
  auto y = [](int j, bool negative) { return j == 0 && negative ? -0.0f : float(j) * 0.25f; };
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 100; ++j) {
      const float x0 = float(i), x1 = float(i + 1);
      const bool neg = (i + j) % 2 == 0;
      facets.push_back({x0, y(j, neg), 0, x1, y(j, neg), 0, x1, y(j + 1, neg), 1});
      facets.push_back({x0, y(j, !neg), 0, x1, y(j + 1, !neg), 1, x0, y(j + 1, !neg), 1});
    }
  std::mt19937 rng(3);
  std::shuffle(facets.begin(), facets.end(), rng);
  return facets;
}

std::vector<uint64_t> positionBits(const Tessel& m) {
  std::vector<uint64_t> bits;
  for (const Vector3d& p : m.VertRecords())
    for (int k = 0; k < 3; ++k) bits.push_back(std::bit_cast<uint64_t>(p[k]));
  return bits;
}

}  // namespace

TEST(StlRead, BinaryFileGivesTheSameMeshOnOneAndAllThreadsAsTheSoupPath) {
  TempDir dir;
  const auto path = dir / "grid.stl";
  writeBytes(path, binaryStl(shuffledGrid()));

  const auto all = TesselReader().Read(path);
  std::shared_ptr<Tessel> one;
  {
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = TesselReader().Read(path);
  }
  // The codec's soup, welded and built as any soup is.
  const auto soup = readStlFile(path);
  ASSERT_TRUE(all && one && soup);
  std::vector<double> positions;
  std::vector<int> corners;
  MeshUtils::RemoveDuplicateVertices(soup->positions, soup->indices, positions, corners, 0.0);
  const Tessel reference(positions, corners);

  ASSERT_EQ(all->ValidFaceCount(), 12000u);
  EXPECT_TRUE(testmesh::MeshState(*all) == testmesh::MeshState(reference));
  EXPECT_TRUE(testmesh::MeshState(*one) == testmesh::MeshState(reference));
  EXPECT_EQ(positionBits(*all), positionBits(reference));
  EXPECT_EQ(positionBits(*one), positionBits(reference));
}

TEST(StlRead, PositionsReaderLeavesOtherFilesToTheCodec) {
  TempDir dir;
  const auto ascii = dir / "a.stl", binary = dir / "b.stl", cut = dir / "c.stl";
  writeBytes(ascii, "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                    "endloop\nendfacet\nendsolid x\n");
  writeBytes(binary, binaryStl(twoTriangles()));
  std::string bytes = binaryStl(twoTriangles());
  bytes.pop_back();
  writeBytes(cut, bytes);

  EXPECT_EQ(readBinaryStlPositions(ascii).encoding, StlEncoding::NotStl);
  EXPECT_EQ(readBinaryStlPositions(cut).encoding, StlEncoding::NotStl);
  EXPECT_EQ(readBinaryStlPositions(dir / "missing.stl").encoding, StlEncoding::NotStl);
  const StlPositions read = readBinaryStlPositions(binary);
  ASSERT_EQ(read.encoding, StlEncoding::Binary);
  ASSERT_TRUE(read.positions);
  EXPECT_EQ(std::vector<float>(read.positions.get(), read.positions.get() + 3 * read.corners),
            readStlFile(binary)->positions);

  // The reader still reads the ASCII file and refuses the cut one.
  TesselReader reader;
  EXPECT_EQ(reader.Read(ascii)->ValidFaceCount(), 1u);
  EXPECT_EQ(reader.Read(cut), nullptr);
  EXPECT_EQ(reader.GetLastErrorMessage(),
            "Failed to read STL file.\nit does not start with \"solid \", and the binary facet count 2 at byte 80 "
            "needs 184 bytes, the file has 183");
}
