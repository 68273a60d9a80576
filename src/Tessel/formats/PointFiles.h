#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Vector2.h"
#include "Tessel/math/Vector3.h"

// Plain-text point lists, one point a line. Reading skips empty lines and
// lines starting with "#", takes commas as blanks, accepts a first data line
// holding only a non-negative integer as the expected count, and logs and
// skips bad lines. Writing puts the coordinates on one line separated by
// single blanks, each as the shortest text that reads back to the same double.
namespace wold {

// Empty when the file does not open (logged at error level).
TESSEL_API std::vector<Vector3d> readPoints3d(const std::filesystem::path& path);
TESSEL_API std::vector<Vector3d> readPoints3d(std::istream& in);
TESSEL_API std::vector<Vector2d> readPoints2d(const std::filesystem::path& path);
TESSEL_API std::vector<Vector2d> readPoints2d(std::istream& in);

// 2D points get the coordinate 0 in 3D; 3D points lose z in 2D. The path
// forms refuse an existing file without overwrite and replace a file only
// after a complete write; failures are logged at error level. The stream
// forms answer whether the stream is still good.
TESSEL_API bool writePoints3d(const std::vector<Vector3d>& points, const std::filesystem::path& path, bool overwrite);
TESSEL_API bool writePoints3d(const std::vector<Vector2d>& points, const std::filesystem::path& path, bool overwrite);
TESSEL_API bool writePoints3d(const std::vector<Vector3d>& points, std::ostream& out);
TESSEL_API bool writePoints3d(const std::vector<Vector2d>& points, std::ostream& out);
TESSEL_API bool writePoints2d(const std::vector<Vector3d>& points, const std::filesystem::path& path, bool overwrite);
TESSEL_API bool writePoints2d(const std::vector<Vector2d>& points, const std::filesystem::path& path, bool overwrite);
TESSEL_API bool writePoints2d(const std::vector<Vector3d>& points, std::ostream& out);
TESSEL_API bool writePoints2d(const std::vector<Vector2d>& points, std::ostream& out);

}  // namespace wold
