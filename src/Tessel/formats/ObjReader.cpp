#include "Tessel/formats/ObjReader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <string_view>
#include <vector>

#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/TextInput.h"

namespace wold {

namespace {

// The 0-based vertex a corner word names: the leading integer of its text
// before the first "/", minus one. Nothing without such an integer or when it
// does not fit in 32 bits.
std::optional<int64_t> cornerOf(std::string_view word) {
  word = word.substr(0, word.find('/'));
  if (word.empty() || io::isSpace(word.front())) return std::nullopt;
  int64_t n = 0;
  if (!io::readNumber(word, n)) return std::nullopt;
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return n - 1;
}

}  // namespace

std::optional<TriangleSoup> readObjFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    std::cerr << "Failed to open OBJ file: " << path << "\n";
    return std::nullopt;
  }
  return readObj(in);
}

std::optional<TriangleSoup> readObj(std::istream& in) {
  TriangleSoup soup;
  std::vector<int> face;
  io::LineReader lines(in);
  std::string_view line;
  while (lines.next(line)) {
    line = line.substr(0, line.find('#'));
    const std::string_view word = io::nextWord(line);
    if (word == "v" || word == "V") {
      float p[3] = {0, 0, 0};
      for (float& c : p)
        if (!io::readNumber(line, c)) break;
      soup.positions.insert(soup.positions.end(), p, p + 3);
    } else if (word == "f" || word == "F") {
      face.clear();
      for (std::string_view w = io::nextWord(line); !w.empty(); w = io::nextWord(line)) {
        const auto corner = cornerOf(w);
        if (!corner) return std::nullopt;
        // Only 1 - 2^31 falls below the 32-bit range; it is out of range anyway.
        face.push_back(int(std::max<int64_t>(*corner, std::numeric_limits<int32_t>::min())));
      }
      for (size_t k = 2; k < face.size(); ++k) soup.indices.insert(soup.indices.end(), {face[0], face[k - 1], face[k]});
    }
  }
  const int64_t vertexCount = int64_t(soup.positions.size() / 3);
  for (const int c : soup.indices)
    if (c < 0 || c >= vertexCount) {
      logError("OBJReader invalid vertex index encountered: encounter vid: {}, vertexCount: {}", c, vertexCount);
      return std::nullopt;
    }
  return soup;
}

}  // namespace wold
