/*
 * Turns point lists into text and back. Reads go through readPointsFile into readPoints, templated
 * on the dimension; writes go through writePointsFile, or straight into putPoints, templated on
 * the vector type with the output dimension as an argument. Path and stream forms thus share one
 * parser and one formatter, and the path forms add opening, replacing and logging around them. No
 * state is kept between calls.
 */
#include "Tessel/formats/PointFiles.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>

#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/FileOutput.h"
#include "Tessel/formats/PathQuery.h"
#include "Tessel/formats/TextInput.h"

namespace wold {

namespace {

// Any D other than 3 gives Vector2d, so the readers below are instantiated with 2 and 3 only.
template <int D>
using PointOf = std::conditional_t<D == 3, Vector3d, Vector2d>;

template <int D>
std::vector<PointOf<D>> readPoints(std::istream& in) {
  std::vector<PointOf<D>> points;
  // A point line takes at least two bytes a coordinate ("1 2 3\n").
  const uint64_t room = io::bytesLeft(in).value_or(0) / (2 * D);
  io::LineReader lines(in);
  std::string_view line;
  std::string text;
  size_t lineNumber = 0;
  bool first = true;
  int64_t expected = 0;
  while (lines.next(line)) {
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    // The line is a view, so the commas are replaced in a copy, whose capacity is reused from line
    // to line.
    text.assign(line);
    std::replace(text.begin(), text.end(), ',', ' ');
    if (first) {
      first = false;
      std::string_view rest = text;
      int64_t n = 0;
      // A count stands alone: "12" leaves nothing after the number, while "1 2 3" leaves text and
      // falls through to be parsed as the first point.
      if (io::readNumber(rest, n) && rest.empty() && n >= 0 && text.find('.') == std::string::npos) {
        expected = n;
        // The count comes from the file, so room caps it: with D = 3 and 600 bytes in the stream,
        // a claimed 1000000000 points reserves 100. An unknown length reserves nothing and the
        // vector grows as needed.
        points.reserve(size_t(std::min<uint64_t>(uint64_t(n), room)));
        continue;
      }
    }
    std::string_view rest = text;
    PointOf<D> p;
    bool ok = true;
    // Takes D numbers and ignores what follows, so "1 2 3 4" gives (1, 2, 3) in 3D and (1, 2) in
    // 2D. A failed read ends the loop and the partly filled p is dropped.
    for (int k = 0; k < D && ok; ++k) ok = io::readNumber(rest, p[k]);
    if (ok)
      points.push_back(p);
    else
      logWarn("Invalid point at line {}: {}", lineNumber, text);
  }
  // A mismatch only warns; the parsed points are returned as they are. A declared 0 skips the
  // check.
  if (expected != 0 && uint64_t(expected) != points.size())
    logWarn("Expected {} points but parsed {}", expected, points.size());
  return points;
}

template <int D>
std::vector<PointOf<D>> readPointsFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    const std::string why = io::openFailure();
    logError("Failed to open file: {}", path.string());
    logError("Point file {}: {}", path.string(), why);
    return {};
  }
  return readPoints<D>(in);
}

// Shortest text that reads back to the same double, in the classic form
// whatever the stream's locale.
void putNumber(std::string& line, double v) {
  // The longest shortest form of a double has 24 characters, such as -2.2250738585072014e-308, so
  // to_chars cannot run out of room here. It writes no terminator, hence the append up to r.ptr.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  line.append(buf, r.ptr);
}

// Each point as `dims` values; a missing z is written as 0.
template <class P>
bool putPoints(const std::vector<P>& points, int dims, std::ostream& out) {
  std::string line;
  for (const P& p : points) {
    line.clear();
    for (int k = 0; k < dims; ++k) {
      if (k > 0) line += ' ';
      // Vector2d has no index 2, so the choice is made per type: (1.5, 2) with dims 3 becomes "1.5
      // 2 0".
      if constexpr (std::is_same_v<P, Vector2d>)
        putNumber(line, k < 2 ? p[k] : 0.0);
      else
        putNumber(line, p[k]);
    }
    line += '\n';
    out.write(line.data(), std::streamsize(line.size()));
  }
  // Flushed before the test, so that a failure of buffered output shows in good().
  out.flush();
  return out.good();
}

template <class P>
bool writePointsFile(const std::vector<P>& points, int dims, const std::filesystem::path& path, bool overwrite) {
  const io::PathKind kind = io::pathKind(path);
  // Without overwrite a failed query also refuses, since the path may then hold a file.
  if (kind != io::PathKind::Missing && !overwrite) {
    if (kind == io::PathKind::QueryFailed)
      logError("Failed to open file: {}", path.string());
    else
      logError("File already exists: {}", path.string());
    return false;
  }
  const io::WriteResult result =
      io::writeFileReplacing(path, [&](std::ostream& out) { return putPoints(points, dims, out); });
  if (result.outcome == io::WriteOutcome::OpenFailed) logError("Failed to open file: {}", path.string());
  if (result.outcome == io::WriteOutcome::WriteFailed) logError("Failed to write file: {}", path.string());
  return result.written();
}

}  // namespace

std::vector<Vector3d> readPoints3d(const std::filesystem::path& path) { return readPointsFile<3>(path); }
std::vector<Vector3d> readPoints3d(std::istream& in) { return readPoints<3>(in); }
std::vector<Vector2d> readPoints2d(const std::filesystem::path& path) { return readPointsFile<2>(path); }
std::vector<Vector2d> readPoints2d(std::istream& in) { return readPoints<2>(in); }

bool writePoints3d(const std::vector<Vector3d>& points, const std::filesystem::path& path, bool overwrite) {
  return writePointsFile(points, 3, path, overwrite);
}
bool writePoints3d(const std::vector<Vector2d>& points, const std::filesystem::path& path, bool overwrite) {
  return writePointsFile(points, 3, path, overwrite);
}
bool writePoints3d(const std::vector<Vector3d>& points, std::ostream& out) { return putPoints(points, 3, out); }
bool writePoints3d(const std::vector<Vector2d>& points, std::ostream& out) { return putPoints(points, 3, out); }
bool writePoints2d(const std::vector<Vector3d>& points, const std::filesystem::path& path, bool overwrite) {
  return writePointsFile(points, 2, path, overwrite);
}
bool writePoints2d(const std::vector<Vector2d>& points, const std::filesystem::path& path, bool overwrite) {
  return writePointsFile(points, 2, path, overwrite);
}
bool writePoints2d(const std::vector<Vector3d>& points, std::ostream& out) { return putPoints(points, 2, out); }
bool writePoints2d(const std::vector<Vector2d>& points, std::ostream& out) { return putPoints(points, 2, out); }

}  // namespace wold
