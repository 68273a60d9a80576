#include "Tessel/formats/ObjReader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/TextInput.h"

namespace wold {

namespace {

enum class CornerError { None, NoNumber, TooLarge };

// The 0-based vertex a corner word names: the leading integer of its text
// before the first "/", minus one. Nothing without such an integer or when it
// does not fit in 32 bits.
std::optional<int64_t> cornerOf(std::string_view word, CornerError& error) {
  word = word.substr(0, word.find('/'));
  error = CornerError::NoNumber;
  if (word.empty() || io::isSpace(word.front())) return std::nullopt;
  int64_t n = 0;
  if (!io::readNumber(word, n)) return std::nullopt;
  error = CornerError::TooLarge;
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return std::nullopt;
  error = CornerError::None;
  return n - 1;
}

}  // namespace

std::optional<TriangleSoup> readObjFile(const std::filesystem::path& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    io::explain(why, io::openFailure());
    std::cerr << "Failed to open OBJ file: " << path << "\n";
    return std::nullopt;
  }
  return readObj(in, why);
}

std::optional<TriangleSoup> readObj(std::istream& in, std::string* why) {
  TriangleSoup soup;
  std::vector<int> face;
  // The line of each face record and the first corner it added, so that the
  // range test after the whole file can say where a bad corner stands.
  std::vector<std::pair<size_t, uint64_t>> records;
  io::LineReader lines(in);
  std::string_view line;
  uint64_t number = 0;
  while (lines.next(line)) {
    ++number;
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
        CornerError error = CornerError::None;
        const auto corner = cornerOf(w, error);
        if (!corner) {
          io::explain(why, fmt::format("line {}: face corner \"{}\" {}", number, w,
                                       error == CornerError::TooLarge ? "is beyond the 32-bit range"
                                                                      : "does not start with a vertex number"));
          return std::nullopt;
        }
        // Only 1 - 2^31 falls below the 32-bit range; it is out of range anyway.
        face.push_back(int(std::max<int64_t>(*corner, std::numeric_limits<int32_t>::min())));
      }
      if (face.size() >= 3) records.emplace_back(soup.indices.size(), number);
      for (size_t k = 2; k < face.size(); ++k) soup.indices.insert(soup.indices.end(), {face[0], face[k - 1], face[k]});
    }
  }
  const int64_t vertexCount = int64_t(soup.positions.size() / 3);
  for (size_t i = 0; i < soup.indices.size(); ++i) {
    const int c = soup.indices[i];
    if (c >= 0 && c < vertexCount) continue;
    logError("OBJReader invalid vertex index encountered: encounter vid: {}, vertexCount: {}", c, vertexCount);
    const auto record = std::upper_bound(records.begin(), records.end(), std::pair<size_t, uint64_t>(i, UINT64_MAX));
    io::explain(why, fmt::format("line {}: face corner {} names no vertex; the file has {} vertices",
                                 std::prev(record)->second, int64_t(c) + 1, vertexCount));
    return std::nullopt;
  }
  return soup;
}

}  // namespace wold
