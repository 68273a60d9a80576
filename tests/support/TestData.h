#pragma once

#include <filesystem>

#include "Tessel/core/Tessel.h"
#include "support/DataFiles.h"

namespace testdata {

// Reads the vertex and face lines of a small OBJ file into a mesh; test-only
// code until the library's readers are used everywhere.
wold::Tessel readObj(const std::filesystem::path& path);

}  // namespace testdata
