/*
 * Finds the optional mesh files and reads them into plain arrays. An absent folder or file comes
 * back as an empty result, so that a test can skip itself.
 */
#include "support/DataFiles.h"

#include <fstream>
#include <sstream>

namespace testdata {

std::filesystem::path dataDir() {
  // With an error code the check reports failure by its result instead of throwing.
  std::error_code ec;
  const std::filesystem::path dir(TESSEL_TEST_DATA_DIR);
  return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::optional<std::filesystem::path> find(const std::string& relative) {
  const auto dir = dataDir();
  if (dir.empty()) return std::nullopt;
  std::error_code ec;
  const auto p = dir / relative;
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

// Turns the 1-based ids of the file into 0-based ones: "3/1/2" gives 2. Faces are appended without
// their corner count, so they should be triangles.
generated::FlatMesh readObjArrays(const std::filesystem::path& path) {
  std::ifstream in(path);
  generated::FlatMesh m;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "v") {
      double x, y, z;
      s >> x >> y >> z;
      m.coords.insert(m.coords.end(), {x, y, z});
    } else if (tag == "f") {
      std::string word;
      while (s >> word) m.indices.push_back(std::stoi(word.substr(0, word.find('/'))) - 1);
    }
  }
  return m;
}

std::vector<int> readLabels(const std::filesystem::path& path) {
  std::vector<int> labels;
  std::ifstream in(path);
  // Stops at the first word that is not an integer.
  for (int v; in >> v;) labels.push_back(v);
  return labels;
}

}  // namespace testdata
