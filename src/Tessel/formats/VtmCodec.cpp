/*
 * Reads and writes VTM: two int32 counts, then vertex coordinates as doubles, then corner indices
 * as 4-byte integers. The counts give single values, not vertices or triangles, so each is a
 * multiple of 3. Reading checks the counts against the bytes left before it allocates, and both
 * directions move data through a block buffer. The file forms only open or replace the file and
 * leave the format to the stream forms.
 */
#include "Tessel/formats/VtmCodec.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <vector>

#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/BinaryIO.h"
#include "Tessel/formats/FileOutput.h"
#include "Tessel/formats/TextInput.h"

namespace wold {

namespace {

constexpr size_t kValuesPerBlock = 8192;

}  // namespace

std::optional<TriangleSoup> readVtmFile(const std::filesystem::path& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    // Comes before the logging call, which could change the errno that openFailure reads.
    io::explain(why, io::openFailure());
    logError("Failed to open VTM file: {}", path.string());
    return std::nullopt;
  }
  return readVtm(in, why);
}

std::optional<TriangleSoup> readVtm(std::istream& in, std::string* why) {
  // Zero-filled, so an empty file yields counts of 0 and is rejected below.
  char header[8] = {};
  in.read(header, 8);
  const int32_t vertexLength = io::loadLE<int32_t>(header);
  const int32_t triangleLength = io::loadLE<int32_t>(header + 4);
  if (vertexLength <= 0 || triangleLength <= 0 || vertexLength % 3 != 0 || triangleLength % 3 != 0) {
    logError("Invalid VTM header: vertexLength={}, triangleLength={}", vertexLength, triangleLength);
    io::explain(why, fmt::format("the counts at bytes 0 and 4 ({} and {}) must both be positive multiples of 3",
                                 vertexLength, triangleLength));
    return std::nullopt;
  }
  // Widened to 64 bits because the sum can pass the 32-bit range. Counts of 9 and 3 need 72 + 12 =
  // 84 bytes after the header.
  const uint64_t required = 8 * uint64_t(vertexLength) + 4 * uint64_t(triangleLength);
  // A stream that cannot seek, or that failed on a short header, counts as having 0 bytes and is
  // refused.
  const uint64_t available = io::bytesLeft(in).value_or(0);
  if (available < required) {
    logError("Not enough VTM data: required={} bytes, available={} bytes", required, available);
    io::explain(why, fmt::format("the file ends at byte {}, the counts need {} bytes", 8 + available, 8 + required));
    return std::nullopt;
  }
  TriangleSoup soup;
  soup.doublePositions.resize(size_t(vertexLength));
  soup.indices.resize(size_t(triangleLength));
  std::vector<char> block(8 * kValuesPerBlock);
  // One block serves both element types, since 8 bytes per value is enough for either.
  auto readValues = [&](auto* dst, size_t count) {
    using T = std::remove_reference_t<decltype(*dst)>;
    for (size_t first = 0; first < count; first += kValuesPerBlock) {
      const size_t n = std::min(kValuesPerBlock, count - first);
      in.read(block.data(), std::streamsize(n * sizeof(T)));
      if (in.gcount() != std::streamsize(n * sizeof(T))) return false;
      for (size_t i = 0; i < n; ++i) dst[first + i] = io::loadLE<T>(block.data() + i * sizeof(T));
    }
    return true;
  };
  if (!readValues(soup.doublePositions.data(), soup.doublePositions.size()) ||
      !readValues(soup.indices.data(), soup.indices.size())) {
    logError("Failed to read VTM data.");
    io::explain(why, fmt::format("a read error before byte {}", 8 + required));
    return std::nullopt;
  }
  return soup;
}

bool writeVtm(const Tessel& mesh, std::ostream& out) {
  const auto& positions = mesh.VertRecords();
  const auto& corners = mesh.FaceRecords();
  // Collected first because the header needs the face count before any data is written.
  std::vector<FaceId> faces;
  faces.reserve(mesh.ValidFaceCount());
  for (FaceId f : mesh.GetValidFaces())
    if (mesh.Valid(f)) faces.push_back(f);
  const uint64_t vertexLength = 3 * uint64_t(positions.size());
  const uint64_t triangleLength = 3 * uint64_t(faces.size());
  constexpr uint64_t limit = uint64_t(std::numeric_limits<int32_t>::max());
  // Refuses before the first byte goes out; 715827882 vertices are the most that fit.
  if (vertexLength > limit || triangleLength > limit) return false;

  std::vector<char> block;
  // put appends before it tests the size, so the block can briefly exceed its limit; the spare
  // bytes avoid a reallocation.
  block.reserve(8 * kValuesPerBlock + 16);
  // Writes as many bytes as the argument's type has, so the int32_t casts at the calls fix the
  // file layout.
  auto put = [&](auto value) {
    const size_t at = block.size();
    block.resize(at + sizeof value);
    io::storeLE(block.data() + at, value);
    if (block.size() >= 8 * kValuesPerBlock) {
      out.write(block.data(), std::streamsize(block.size()));
      block.clear();
    }
  };
  put(int32_t(vertexLength));
  put(int32_t(triangleLength));
  // Free slots too: they keep the position they last held, and keeping them
  // keeps every corner id valid.
  for (size_t v = 0; v < positions.size(); ++v) {
    const Vector3d& p = positions[VertId(v)];
    put(p.x);
    put(p.y);
    put(p.z);
  }
  for (FaceId f : faces)
    for (VertId c : corners[f]) put(int32_t(c.id));
  out.write(block.data(), std::streamsize(block.size()));
  // Flushed so that late write errors show in good(), which also reflects failures of earlier
  // blocks.
  out.flush();
  return out.good();
}

bool writeVtmFile(const Tessel& mesh, const std::filesystem::path& path) {
  return io::writeFileReplacing(path, [&mesh](std::ostream& out) { return writeVtm(mesh, out); }).written();
}

}  // namespace wold
