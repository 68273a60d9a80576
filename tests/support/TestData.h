#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Tessel/core/Tessel.h"

namespace testdata {

// Folder of the real meshes; empty when it is absent.
std::filesystem::path dataDir();
// Full path of a file below the data folder, or nullopt when absent.
std::optional<std::filesystem::path> find(const std::string& relative);
// Reads the vertex and face lines of a small OBJ file; test-only code until
// the library's readers are used everywhere.
wold::Tessel readObj(const std::filesystem::path& path);

}  // namespace testdata

// Skips the current test with a message when a data file is missing.
#define TESSEL_REQUIRE_DATA(var, relative)                                       \
  const auto var##_opt = ::testdata::find(relative);                             \
  if (!var##_opt) GTEST_SKIP() << "test data not found: " << (relative);         \
  const std::filesystem::path var = *var##_opt
