#pragma once

#include <filesystem>

#include "Tessel/TesselApi.h"

namespace wold {

// File format codes; Unknown also stands for any value beyond it.
enum class MeshFileType : int { STL = 0, OBJ = 1, PLY = 2, VTM = 3, Unknown = 4 };

// "stl", "obj", "ply", "vtm" in any ASCII case, with or without the leading
// ".", else Unknown (the empty text included).
TESSEL_API MeshFileType meshFileTypeFromExtension(const std::filesystem::path& extension);

}  // namespace wold
