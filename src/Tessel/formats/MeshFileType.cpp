/*
 * Maps a file extension to its format code by normalising the text and comparing it with the known
 * names.
 */
#include "Tessel/formats/MeshFileType.h"

#include <string>

namespace wold {

MeshFileType meshFileTypeFromExtension(const std::filesystem::path& extension) {
  std::string text = extension.string();
  // Only one dot is dropped, so "..stl" becomes ".stl" and gives Unknown.
  if (!text.empty() && text.front() == '.') text.erase(0, 1);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (text == "stl") return MeshFileType::STL;
  if (text == "obj") return MeshFileType::OBJ;
  if (text == "ply") return MeshFileType::PLY;
  if (text == "vtm") return MeshFileType::VTM;
  return MeshFileType::Unknown;
}

}  // namespace wold
