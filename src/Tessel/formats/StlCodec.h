#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/TriangleSoup.h"

namespace wold {

enum class StlEncoding : int { Binary = 0, Ascii = 1, NotStl = 2 };

// Keyword a cut ASCII line starts with, tested in this order (plain prefix).
enum class StlLineKind : int {
  Other = 0,
  Solid = 1,
  Facet = 2,
  Outer = 3,
  Vertex = 4,
  EndLoop = 5,
  EndFacet = 6,
  EndSolid = 7
};

// Written as the first 33 bytes of every binary header, then zero bytes to 80.
inline constexpr char kStlHeaderText[] = "This file was written by Brenwold";

// Binary when the count at offset 80 gives exactly the stream length
// (84 + 50 N, N at most 42,949,671) unless the stream starts with "solid "
// and N is 0; else ASCII when it starts with "solid "; else NotStl (also for
// a failed stream). The position is restored.
TESSEL_API StlEncoding detectStlEncoding(std::istream& in);
TESSEL_API StlLineKind classifyStlLine(std::string_view cutLine) noexcept;

// Soups with unshared corners: facet k uses 3k, 3k + 1, 3k + 2. Nothing for
// an unopenable or unrecognised file. On failure `why`, when given, receives
// the reason and where it was found (line, facet or byte).
TESSEL_API std::optional<TriangleSoup> readStlFile(const std::filesystem::path& path, std::string* why);
inline std::optional<TriangleSoup> readStlFile(const std::filesystem::path& path) { return readStlFile(path, nullptr); }
// Fails when the facets the count announces are not in the stream.
TESSEL_API std::optional<TriangleSoup> readBinaryStl(std::istream& in, std::string* why = nullptr);
// Fails on an empty line before the end, a short facet or vertex line, a
// line with fewer than three readable numbers, and a facet with other than
// three vertex lines (including one left open at the end).
TESSEL_API std::optional<TriangleSoup> readAsciiStl(std::istream& in, std::string* why = nullptr);
// Why a stream is neither ASCII nor binary STL; the position is restored.
TESSEL_API std::string describeNotStl(std::istream& in);

// The corner positions of a binary STL file (nine floats a facet, what
// readStlFile gives as `positions`), read and decoded on all threads.
// NotStl when the file is not binary STL (nothing read: the caller reads it
// as before), Binary without positions when it cannot be read whole.
struct StlPositions {
  StlEncoding encoding = StlEncoding::NotStl;
  std::unique_ptr<float[]> positions;  // x, y, z per corner
  size_t corners = 0;
};
StlPositions readBinaryStlPositions(const std::filesystem::path& path, std::string* why = nullptr);

// One file for all meshes, their valid faces in list then id order. False,
// writing nothing, for an empty list, a null mesh, no faces or more faces
// than the 32-bit count holds; false also when the stream fails.
TESSEL_API bool writeBinaryStl(std::ostream& out, const std::vector<const Tessel*>& meshes);
TESSEL_API bool writeBinaryStl(std::ostream& out, const Tessel& mesh);

}  // namespace wold
