#pragma once

#include <filesystem>
#include <fstream>
#include <vector>

#include "Tessel/core/Tessel.h"

namespace archlabels {

// One integer a line, line i for vertex i (FDI tooth number, 0 for none).
inline std::vector<int> read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<int> labels;
  for (int l; in >> l;) labels.push_back(l);
  return labels;
}

// Mean position of the vertices with the label; (0, 0, 0) when none has it.
inline wold::Vector3d centre(const wold::Tessel& mesh, const std::vector<int>& labels, int label) {
  wold::Vector3d sum;
  int count = 0;
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i] == label) sum += mesh.GetVertex(wold::VertId(int(i))), ++count;
  return count ? sum / double(count) : sum;
}

}  // namespace archlabels
