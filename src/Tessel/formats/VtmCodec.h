#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <ostream>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/repair/TriangleSoup.h"

// Raw little-endian layout: int32 coordinate count, int32 corner count, the
// coordinates as doubles, the corners as int32. Vertex ids are kept, so
// corner ids refer to the same vertices after a round trip; free vertex slots
// come back as vertices without faces, face ids are compacted.
namespace wold {

// Logs its failure at error level and gives nothing. Corners are not checked
// against the vertex count (the mesh build skips faces naming missing ones).
// On failure `why`, when given, receives the reason and its byte offset.
TESSEL_API std::optional<TriangleSoup> readVtmFile(const std::filesystem::path& path, std::string* why);
inline std::optional<TriangleSoup> readVtmFile(const std::filesystem::path& path) { return readVtmFile(path, nullptr); }
TESSEL_API std::optional<TriangleSoup> readVtm(std::istream& in, std::string* why = nullptr);

// False when the file cannot be written or the stream fails, and for a mesh
// too large for the 32-bit counts. The file form replaces an existing file
// only after a complete write.
TESSEL_API bool writeVtmFile(const Tessel& mesh, const std::filesystem::path& path);
TESSEL_API bool writeVtm(const Tessel& mesh, std::ostream& out);

}  // namespace wold
