/*
 * Loads a mesh file into a new Tessel. Read(path) derives the type from the extension and hands
 * over to Read(path, type), which classifies the path, picks a codec and then takes one of three
 * routes: binary STL welded straight from its positions, VTM used as stored, or a decoded soup put
 * through the vertex merge. Each route counts non-finite coordinates before it builds the mesh.
 * Failures return null with their text in lastError_; the static ReadMesh forms copy that text out
 * of a local reader.
 */
#include "Tessel/formats/TesselReader.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "Tessel/core/WoldLogger.h"
#include "Tessel/formats/ObjReader.h"
#include "Tessel/formats/PathQuery.h"
#include "Tessel/formats/PlyMeshLoader.h"
#include "Tessel/formats/StlCodec.h"
#include "Tessel/formats/VtmCodec.h"
#include "Tessel/repair/DuplicateVertexMerge.h"

namespace wold {

namespace {

// An all-ones exponent: infinite or NaN, tested on the bits so that the loop
// vectorises.
inline bool nonFinite(float v) noexcept { return (std::bit_cast<uint32_t>(v) & 0x7f800000u) == 0x7f800000u; }
inline bool nonFinite(double v) noexcept {
  return (std::bit_cast<uint64_t>(v) & 0x7ff0000000000000ull) == 0x7ff0000000000000ull;
}

// Non-finite coordinates are kept as stored, but the host is told once.
template <class T>
void warnNonFinite(const std::filesystem::path& path, const T* values, size_t count) {
  // Ranges longer than 65536 values may be split across threads. The body must add to the incoming
  // n, not start at 0, because one body can be run over several ranges in turn.
  const size_t bad = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, count, 1 << 16), size_t(0),
      [values](const tbb::blocked_range<size_t>& r, size_t n) {
        for (size_t i = r.begin(); i < r.end(); ++i) n += nonFinite(values[i]);
        return n;
      },
      std::plus<>());
  if (bad > 0) logWarn("Read {} non-finite vertex coordinates from {}; they are kept as stored.", bad, path.string());
}

}  // namespace

// NaN fails eps > 0 just as a negative does, so both take the 0 branch.
void TesselReader::SetVertexEps(double eps) { vertexEps_ = eps > 0 ? eps : 0; }

std::shared_ptr<Tessel> TesselReader::Read(const std::filesystem::path& path) {
  lastError_.clear();
  if (path.empty()) {
    lastError_ = "file name is empty.";
    return nullptr;
  }
  // Names such as "part" and ".stl" both have an empty extension under std::filesystem rules and
  // stop here.
  const auto extension = path.extension();
  if (extension.empty()) {
    lastError_ = "file extension is not specified.";
    return nullptr;
  }
  return Read(path, meshFileTypeFromExtension(extension));
}

std::shared_ptr<Tessel> TesselReader::Read(const std::filesystem::path& path, MeshFileType type) {
  lastError_.clear();
  if (type == MeshFileType::Unknown) {
    lastError_ = "File type is unknown.";
    return nullptr;
  }
  // Checked before a codec runs, so that a missing file or a directory gets its own text instead
  // of a codec's failure line.
  switch (io::pathKind(path)) {
    case io::PathKind::Missing: lastError_ = "file does not exist."; return nullptr;
    case io::PathKind::Directory: lastError_ = "path is a directory."; return nullptr;
    case io::PathKind::QueryFailed: lastError_ = io::kQueryFailedText; return nullptr;
    case io::PathKind::Other: break;
  }
  const char* failure = nullptr;
  std::optional<TriangleSoup> (*codec)(const std::filesystem::path&, std::string*) = nullptr;
  // The default case returns, so codec and failure are both set once the switch is passed.
  switch (type) {
    case MeshFileType::STL: codec = readStlFile; failure = "Failed to read STL file."; break;
    case MeshFileType::OBJ: codec = readObjFile; failure = "Failed to read OBJ file."; break;
    case MeshFileType::PLY: codec = readPlyFile; failure = "Failed to read PLY file."; break;
    case MeshFileType::VTM: codec = readVtmFile; failure = "Failed to read VTM file."; break;
    default: lastError_ = "File type is not supported."; return nullptr;
  }
  std::string why;
  // Captures by reference and reads why when called, so it can be defined before a codec has
  // filled it.
  auto failed = [&] {
    lastError_ = why.empty() ? std::string(failure) : std::string(failure) + "\n" + why;
    return nullptr;
  };
  try {
    // Binary STL with the exact merge skips the soup: positions straight from
    // the file, corners 0, 1, 2, ... welded in place.
    if (type == MeshFileType::STL && !(vertexEps_ > 0)) {
      // Text STL is recognised by the encoding result and falls through to the codec; binary STL
      // without positions is a failure and is not tried again.
      StlPositions read = readBinaryStlPositions(path, &why);
      if (read.encoding == StlEncoding::Binary) {
        if (!read.positions) return failed();
        // Three coordinates per corner: one triangle has 3 corners and 9 values.
        warnNonFinite(path, read.positions.get(), 3 * read.corners);
        std::vector<Vector3d> points;
        std::vector<Index<VertId, 3>> faces;
        weldSoupExact(read.positions.get(), read.corners, points, faces);
        // Releases the file's positions before the mesh is built, which lowers peak memory. The
        // weld has finished reading them by now.
        read.positions.reset();
        return std::make_shared<Tessel>(std::move(points), std::move(faces));
      }
      // io::explain keeps the first reason it is given, so text left from the binary attempt would
      // block a later one.
      why.clear();
    }
    std::optional<TriangleSoup> soup = codec(path, &why);
    if (!soup) return failed();
    if (type == MeshFileType::VTM) {
      warnNonFinite(path, soup->doublePositions.data(), soup->doublePositions.size());
      return std::make_shared<Tessel>(soup->doublePositions, soup->indices);
    }
    warnNonFinite(path, soup->positions.data(), soup->positions.size());
    std::vector<double> positions;
    std::vector<int> corners;
    MeshUtils::RemoveDuplicateVertices(soup->positions, soup->indices, positions, corners, vertexEps_);
    // The merge has produced its own arrays, so the soup is freed before the mesh takes more
    // memory.
    soup.reset();
    return std::make_shared<Tessel>(positions, corners);
  } catch (const std::bad_alloc&) {
    // Replaces a reason set earlier; failure still names the file type.
    why = "not enough memory for what the file declares";
    return failed();
  }
}

std::shared_ptr<Tessel> TesselReader::Read(std::istream&, MeshFileType) {
  lastError_ = "Method not implemented.";
  return nullptr;
}

std::shared_ptr<Tessel> TesselReader::ReadMesh(const std::filesystem::path& path, std::string& errorText,
                                               double vertexEps) {
  TesselReader reader;
  reader.SetVertexEps(vertexEps);
  auto mesh = reader.Read(path);
  if (!mesh) errorText = reader.GetLastErrorMessage();
  return mesh;
}

std::shared_ptr<Tessel> TesselReader::ReadMesh(const std::filesystem::path& path, MeshFileType type,
                                               std::string& errorText, double vertexEps) {
  TesselReader reader;
  reader.SetVertexEps(vertexEps);
  // The extension is not consulted here, so a file named "scan.dat" can be read as STL.
  auto mesh = reader.Read(path, type);
  if (!mesh) errorText = reader.GetLastErrorMessage();
  return mesh;
}

std::shared_ptr<Tessel> TesselReader::ReadMesh(std::istream& in, MeshFileType type, std::string& errorText,
                                               double vertexEps) {
  TesselReader reader;
  reader.SetVertexEps(vertexEps);
  auto mesh = reader.Read(in, type);
  if (!mesh) errorText = reader.GetLastErrorMessage();
  return mesh;
}

}  // namespace wold
