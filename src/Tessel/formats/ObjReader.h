#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "Tessel/TesselApi.h"
#include "Tessel/repair/TriangleSoup.h"

// Geometry of OBJ files: "v" positions and "f" polygons split into fans;
// everything else is ignored. Corners are 1-based in the file, 0-based in the
// soup; relative (negative) numbers are not resolved and fail the range test.
namespace wold {

// An unopenable file is reported on the standard error stream. On failure
// `why`, when given, receives the reason and its line.
TESSEL_API std::optional<TriangleSoup> readObjFile(const std::filesystem::path& path, std::string* why);
inline std::optional<TriangleSoup> readObjFile(const std::filesystem::path& path) { return readObjFile(path, nullptr); }
// Fails for a corner word without a leading integer or with one beyond 32
// bits, and (logged at error level) for the first corner outside the vertices
// of the whole file. A "v" record with fewer than three numbers gets 0 for the
// missing ones.
TESSEL_API std::optional<TriangleSoup> readObj(std::istream& in, std::string* why = nullptr);

}  // namespace wold
