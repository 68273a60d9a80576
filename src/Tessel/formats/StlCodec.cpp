/*
 * Reads STL files in both encodings into triangle soups and writes meshes as binary STL.
 * readStlFile detects the encoding, which leaves the stream at its start, and then hands it to the
 * matching reader or to describeNotStl for the reason. readBinaryStlPositions is a parallel route
 * for binary files that decodes the corners alone. The binary paths share one layout, an 84-byte
 * header ending in the facet count and then 50-byte records, and move them in blocks of 4096
 * facets. Counts are checked against the bytes present before buffers are sized from them.
 */
#include "Tessel/formats/StlCodec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <tbb/enumerable_thread_specific.h>

#include "Tessel/core/FreshMemory.h"
#include "Tessel/core/Parallel.h"
#include "Tessel/formats/BinaryIO.h"
#include "Tessel/formats/TextInput.h"

namespace wold {

namespace {

constexpr uint64_t kHeaderBytes = 80;
constexpr uint64_t kFacetBytes = 50;
// At this limit a file has 2,147,483,634 bytes; one facet more would pass 2^31.
constexpr uint64_t kMaxFacets = 42'949'671;  // keeps 84 + 50 N below 2^31
// A block is 204,800 bytes, a whole number of records, so no facet straddles two blocks.
constexpr size_t kFacetsPerBlock = 4096;

bool readExactly(std::istream& in, char* dst, std::streamsize n) {
  in.read(dst, n);
  return in.gcount() == n;
}

// Three numbers from the text; the rest of the line is ignored.
// Faces the writer emits: allocated slots that are in use.
uint64_t writableFaceCount(const Tessel& mesh) {
  uint64_t n = 0;
  // Applies the same two tests as the loop in writeBinaryStl; if they differed, the count in the
  // header would not match the records after it.
  for (FaceId f : mesh.GetValidFaces()) n += mesh.Valid(f);
  return n;
}

// Reads exactly `size` bytes at `offset`; false on an error or an early end.
bool readAt(int fd, char* dst, size_t size, uint64_t offset) {
  while (size > 0) {
    // pread takes its own offset and leaves the descriptor's alone, so several threads can read
    // through one descriptor. It may return fewer bytes than asked, hence the loop.
    const ssize_t got = ::pread(fd, dst, size, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    dst += got;
    size -= size_t(got);
    offset += uint64_t(got);
  }
  return true;
}

// Owns one read-only descriptor and closes it on scope exit. It cannot be copied, as two owners
// would close the same number twice. A failed open leaves a negative value, which the user of
// get() must test.
class FileDescriptor {
 public:
  explicit FileDescriptor(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Each readNumber call moves the start of text past the number it took. On failure the values
// before the bad one are already stored in out.
bool readTriple(std::string_view text, float* out) {
  for (int k = 0; k < 3; ++k)
    if (!io::readNumber(text, out[k])) return false;
  return true;
}

}  // namespace

StlEncoding detectStlEncoding(std::istream& in) {
  if (in.fail()) return StlEncoding::NotStl;
  const auto length = io::bytesLeft(in);
  const auto start = in.tellg();
  if (start < 0) return StlEncoding::NotStl;
  char head[6] = {};
  in.read(head, 6);
  const bool solid = in.gcount() == 6 && std::memcmp(head, "solid ", 6) == 0;
  bool binary = false;
  // The count is looked at only when the length is known and covers the header. With N = 2 the
  // length must be exactly 184 bytes.
  if (length && *length >= kHeaderBytes + 4) {
    in.clear();
    in.seekg(start + std::streamoff(kHeaderBytes));
    char count[4];
    if (readExactly(in, count, 4)) {
      const uint64_t n = io::loadLE<uint32_t>(count);
      // A binary header may itself start with "solid "; a matching count
      // decides for binary then, as no ASCII file carries such a length.
      binary = n <= kMaxFacets && *length == kHeaderBytes + 4 + kFacetBytes * n && (!solid || n > 0);
    }
  }
  // A short read sets the fail bit, and seekg does nothing on a failed stream, so the state is
  // cleared before the position is restored.
  in.clear();
  in.seekg(start);
  if (binary) return StlEncoding::Binary;
  return solid ? StlEncoding::Ascii : StlEncoding::NotStl;
}

StlLineKind classifyStlLine(std::string_view line) noexcept {
  static constexpr std::array<std::pair<std::string_view, StlLineKind>, 7> kinds{{
      {"solid", StlLineKind::Solid},
      {"facet", StlLineKind::Facet},
      {"outer", StlLineKind::Outer},
      {"vertex", StlLineKind::Vertex},
      {"endloop", StlLineKind::EndLoop},
      {"endfacet", StlLineKind::EndFacet},
      {"endsolid", StlLineKind::EndSolid},
  }};
  // No keyword is a prefix of another ("endfacet" does not start with "facet"), so at most one
  // entry can match.
  for (const auto& [word, kind] : kinds)
    if (line.starts_with(word)) return kind;
  return StlLineKind::Other;
}

std::optional<TriangleSoup> readBinaryStl(std::istream& in, std::string* why) {
  char header[kHeaderBytes + 4];
  if (!readExactly(in, header, sizeof header)) {
    io::explain(why, fmt::format("the file ends inside the {}-byte binary header", kHeaderBytes + 4));
    return std::nullopt;
  }
  const uint64_t n = io::loadLE<uint32_t>(header + kHeaderBytes);
  const auto left = io::bytesLeft(in);
  // Checked before the arrays are sized, so a false count cannot cause a huge allocation. n is 64
  // bits wide, which keeps the product from wrapping. Extra bytes after the facets are accepted
  // here, while detectStlEncoding asks for an exact length.
  if (!left || *left < n * kFacetBytes) {
    io::explain(why, fmt::format("the facet count {} at byte 80 needs {} bytes of facets, the file has {}", n,
                                 n * kFacetBytes, left.value_or(0)));
    return std::nullopt;
  }
  TriangleSoup soup;
  soup.normals.resize(3 * n);
  soup.positions.resize(9 * n);
  soup.indices.resize(3 * n);
  soup.attributes.resize(n);
  std::vector<char> block(kFacetsPerBlock * kFacetBytes);
  for (uint64_t first = 0; first < n; first += kFacetsPerBlock) {
    const uint64_t count = std::min<uint64_t>(kFacetsPerBlock, n - first);
    // The message counts facets from 1: if the block starting at 4096 yields 120 bytes, two facets
    // are whole and the file ends inside facet 4099.
    if (!readExactly(in, block.data(), std::streamsize(count * kFacetBytes))) {
      io::explain(why, fmt::format("the file ends inside facet {} of {}", first + uint64_t(in.gcount()) / kFacetBytes + 1, n));
      return std::nullopt;
    }
    for (uint64_t i = 0; i < count; ++i) {
      // Record layout: the normal in bytes 0 to 11, three corners in 12 to 47, the 16-bit
      // attribute in 48 and 49.
      const char* record = block.data() + i * kFacetBytes;
      const uint64_t k = first + i;
      for (int c = 0; c < 3; ++c) soup.normals[3 * k + c] = io::loadLE<float>(record + 4 * c);
      for (int c = 0; c < 9; ++c) soup.positions[9 * k + c] = io::loadLE<float>(record + 12 + 4 * c);
      for (int c = 0; c < 3; ++c) soup.indices[3 * k + c] = int(3 * k + c);
      soup.attributes[k] = io::loadLE<uint16_t>(record + 48);
    }
  }
  return soup;
}

// Gathers one facet at a time in normal and corners and appends it to the soup at "endfacet", so a
// facet is added only with all three corners. The attributes stay empty, as the text form has
// none.
std::optional<TriangleSoup> readAsciiStl(std::istream& in, std::string* why) {
  TriangleSoup soup;
  // About 250 bytes a facet; the reservation never exceeds what the stream holds.
  if (const auto left = io::bytesLeft(in)) {
    const size_t facets = size_t(*left / 250);
    soup.positions.reserve(9 * facets);
    soup.normals.reserve(3 * facets);
    soup.indices.reserve(3 * facets);
  }
  io::LineReader lines(in);
  std::string_view line;
  float normal[3] = {0, 0, 0};
  float corners[9];
  int pending = 0;  // vertex lines of the open facet
  uint64_t number = 0;
  // Returns nullopt so that each error can be reported and returned in one statement; number is
  // captured by reference and names the current line.
  auto failAt = [&](std::string_view text) {
    io::explain(why, fmt::format("line {}: {}", number, text));
    return std::nullopt;
  };
  while (lines.next(line)) {
    ++number;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return failAt("an empty line before \"endsolid\"");
    line.remove_prefix(first);
    const StlLineKind kind = classifyStlLine(line);
    // Leaves the while loop, so text after the first "endsolid" is not read. A facet still open at
    // this point is caught after the loop.
    if (kind == StlLineKind::EndSolid) break;
    switch (kind) {
      case StlLineKind::Facet:
        // The numbers start after the 13 characters of "facet normal "; the size test keeps substr
        // from throwing on a shorter line.
        if (line.size() < 13 || !readTriple(line.substr(13), normal))
          return failAt("a \"facet normal\" line without three numbers");
        break;
      case StlLineKind::Vertex:
        // Must come before the parse: corners has room for three vertices, and a fourth would be
        // written past its end.
        if (pending == 3) return failAt("a fourth \"vertex\" line in one facet");
        if (line.size() < 7 || !readTriple(line.substr(7), corners + 3 * pending))
          return failAt("a \"vertex\" line without three numbers");
        ++pending;
        break;
      case StlLineKind::EndFacet: {
        if (pending != 3) return failAt(fmt::format("\"endfacet\" after {} \"vertex\" lines, not 3", pending));
        // Index of the first new corner, taken before the insert: after two facets positions holds
        // 18 floats, so the third uses 6, 7 and 8.
        const int base = int(soup.positions.size() / 3);
        soup.positions.insert(soup.positions.end(), corners, corners + 9);
        soup.normals.insert(soup.normals.end(), normal, normal + 3);
        soup.indices.insert(soup.indices.end(), {base, base + 1, base + 2});
        // Cleared so that a facet without its own normal line gets zeros and not the previous
        // facet's normal.
        normal[0] = normal[1] = normal[2] = 0;
        pending = 0;
        break;
      }
      // "solid", "outer", "endloop" and unknown lines are passed over, so the loop keywords are
      // not required.
      default:
        break;
    }
  }
  if (pending != 0) return failAt("the file ends inside a facet");
  return soup;
}

// Meant for a stream that detectStlEncoding has answered NotStl for: the messages take the missing
// "solid " start as given and do not test it again.
std::string describeNotStl(std::istream& in) {
  const auto length = io::bytesLeft(in);
  if (!length) return "the file cannot be measured";
  if (*length < 6) return fmt::format("the file has {} bytes, too few for either STL encoding", *length);
  if (*length < kHeaderBytes + 4)
    return fmt::format("it does not start with \"solid \" and its {} bytes are fewer than a binary header's 84",
                       *length);
  const auto start = in.tellg();
  char count[4] = {};
  in.clear();
  in.seekg(start + std::streamoff(kHeaderBytes));
  const bool read = readExactly(in, count, 4);
  in.clear();
  in.seekg(start);
  if (!read) return "the binary facet count at byte 80 cannot be read";
  const uint64_t n = io::loadLE<uint32_t>(count);
  if (n > kMaxFacets) return fmt::format("the binary facet count {} at byte 80 is above {}", n, kMaxFacets);
  return fmt::format(
      "it does not start with \"solid \", and the binary facet count {} at byte 80 needs {} bytes, the file has {}",
      n, kHeaderBytes + 4 + kFacetBytes * n, *length);
}

std::optional<TriangleSoup> readStlFile(const std::filesystem::path& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    io::explain(why, io::openFailure());
    return std::nullopt;
  }
  switch (detectStlEncoding(in)) {
    case StlEncoding::Binary:
      return readBinaryStl(in, why);
    case StlEncoding::Ascii:
      return readAsciiStl(in, why);
    default:
      io::explain(why, describeNotStl(in));
      return std::nullopt;
  }
}

// Works in two steps: a stream detects the encoding and gives the count, then a plain descriptor
// serves the parallel reads. Returning early with the default encoding leaves `why` untouched,
// which tells the caller to use another reader.
StlPositions readBinaryStlPositions(const std::filesystem::path& path, std::string* why) {
  StlPositions out;
  uint64_t n = 0;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open() || detectStlEncoding(in) != StlEncoding::Binary) return out;
    out.encoding = StlEncoding::Binary;
    char header[kHeaderBytes + 4];
    if (!readExactly(in, header, sizeof header)) {
      io::explain(why, "the binary header cannot be read");
      return out;
    }
    n = io::loadLE<uint32_t>(header + kHeaderBytes);
  }
  // Each thread reads its own blocks of facets straight from the file, so the
  // file's bytes never sit in memory whole.
  const FileDescriptor file(path);
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
    io::explain(why, io::openFailure());
    return out;
  }
  // The file was opened a second time by path, so it may differ from the one detected. The size is
  // taken from the descriptor that will be read and compared before n sizes the allocation.
  if (uint64_t(info.st_size) != kHeaderBytes + 4 + kFacetBytes * n) {
    io::explain(why, fmt::format("the file changed while read: {} bytes where the facet count {} needs {}",
                                 uint64_t(info.st_size), n, kHeaderBytes + 4 + kFacetBytes * n));
    return out;
  }
  // Not zeroed first: the decoding threads write every value.
  std::unique_ptr<float[]> positions(new float[9 * n]);
  detail::prefaultFresh(positions.get(), 9 * n * sizeof(float));
  tbb::enumerable_thread_specific<std::vector<char>> blocks(
      [] { return std::vector<char>(kFacetsPerBlock * kFacetBytes); });
  std::atomic<bool> ok{true};
  // Rounded up: 10,000 facets make 3 blocks, the last starting at 8192 with 1808 facets.
  const uint64_t blockCount = (n + kFacetsPerBlock - 1) / kFacetsPerBlock;
  Parallel::For(uint64_t(0), blockCount, Parallel::CallSimplyMaker{}, [&](uint64_t b) {
    const uint64_t first = b * kFacetsPerBlock, count = std::min<uint64_t>(kFacetsPerBlock, n - first);
    std::vector<char>& block = blocks.local();
    // After one failure the remaining blocks return without reading. Relaxed order is enough, as
    // the flag guards no other data.
    if (!ok.load(std::memory_order_relaxed) ||
        !readAt(file.get(), block.data(), count * kFacetBytes, kHeaderBytes + 4 + first * kFacetBytes)) {
      ok.store(false, std::memory_order_relaxed);
      return;
    }
    // Each block writes its own range, nine floats a facet from 9 * first, so the threads need no
    // lock.
    float* dst = positions.get() + 9 * first;
    for (uint64_t i = 0; i < count; ++i)
      for (int c = 0; c < 9; ++c) dst[9 * i + c] = io::loadLE<float>(block.data() + i * kFacetBytes + 12 + 4 * c);
  });
  // Positions are handed over only when every block was read; otherwise the partly filled array is
  // freed and the encoding stays Binary.
  if (ok.load()) {
    out.positions = std::move(positions);
    out.corners = 3 * n;
  } else {
    io::explain(why, "the facets cannot be read whole (a read error or a file cut short meanwhile)");
  }
  return out;
}

bool writeBinaryStl(std::ostream& out, const std::vector<const Tessel*>& meshes) {
  if (meshes.empty()) return false;
  uint64_t total = 0;
  for (const Tessel* mesh : meshes) {
    if (!mesh) return false;
    // The first pass counts all meshes because the total stands in the header before the facets.
    // It also finds a null mesh before anything is written.
    total += writableFaceCount(*mesh);
  }
  if (total == 0 || total > std::numeric_limits<uint32_t>::max()) return false;

  char header[kHeaderBytes + 4] = {};
  // The text does not start with "solid ", so detectStlEncoding cannot take the header for ASCII.
  // The last array byte, the terminator, is left out.
  std::memcpy(header, kStlHeaderText, sizeof kStlHeaderText - 1);
  io::storeLE<uint32_t>(header + kHeaderBytes, uint32_t(total));
  out.write(header, sizeof header);

  std::vector<char> block(kFacetsPerBlock * kFacetBytes);
  size_t used = 0;
  auto flush = [&] {
    out.write(block.data(), std::streamsize(used));
    used = 0;
  };
  for (const Tessel* mesh : meshes)
    for (FaceId f : mesh->GetValidFaces()) {
      if (!mesh->Valid(f)) continue;
      const Vector3d normal = mesh->GetFaceNormalUnsafe(f, true);
      const Triangle3d t = mesh->GetTriangle3DUnsafe(f);
      char* record = block.data() + used;
      // The normal and the corners go out in record order, field v at byte 12 * v: the second
      // corner, v = 2, starts at byte 24. Coordinates are narrowed from double to float.
      const Vector3d* fields[4] = {&normal, &t[0], &t[1], &t[2]};
      for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k) io::storeLE<float>(record + 12 * v + 4 * k, float((*fields[v])[k]));
      io::storeLE<uint16_t>(record + 48, 0);
      used += kFacetBytes;
      // Equality is enough, since used grows by 50 and the block size is a multiple of 50.
      if (used == block.size()) flush();
    }
  // Writes the last, partly filled block; this is zero bytes when the total is a multiple of 4096.
  flush();
  out.flush();
  return out.good();
}

bool writeBinaryStl(std::ostream& out, const Tessel& mesh) { return writeBinaryStl(out, {&mesh}); }

}  // namespace wold
