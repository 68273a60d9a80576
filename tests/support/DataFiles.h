#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/GeneratedMeshes.h"

// The real meshes below the data folder, for tests that must not see the mesh
// library (the flat-interface host tests) as well as for the others.
namespace testdata {

// Folder of the real meshes; empty when it is absent.
std::filesystem::path dataDir();
// Full path of a file below the data folder, or nullopt when absent.
std::optional<std::filesystem::path> find(const std::string& relative);
// The vertex and face lines of an OBJ file as flat arrays (corner words of
// the form v/vt/vn give v).
generated::FlatMesh readObjArrays(const std::filesystem::path& path);
// One integer a line, as the per-vertex tooth labels of the dental meshes.
std::vector<int> readLabels(const std::filesystem::path& path);

}  // namespace testdata

// Skips the current test with a message when a data file is missing.
#define TESSEL_REQUIRE_DATA(var, relative)                                       \
  const auto var##_opt = ::testdata::find(relative);                             \
  if (!var##_opt) GTEST_SKIP() << "test data not found: " << (relative);         \
  const std::filesystem::path var = *var##_opt
