#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <string>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/formats/MeshFileType.h"

namespace wold {

// Reads mesh files into new meshes: checks the path, runs the codec of the
// type (from the extension unless given), merges equal positions of STL, OBJ
// and PLY soups within the vertex tolerance (VTM keeps its vertices) and
// builds the mesh. Failures give a null mesh and a last-error text: the
// codec's failure line ("Failed to read OBJ file.") and, after a line feed,
// why and where (line, element or byte) when the codec could tell. Apart from
// the codecs' own diagnostics the one line logged here is a warning with the
// count of non-finite coordinates of a file that has some (they are kept). A
// file without faces reads as a mesh without faces.
class TESSEL_API TesselReader {
 public:
  TesselReader() = default;

  // A negative or NaN tolerance is stored as 0 (exact merging).
  void SetVertexEps(double eps);
  double GetVertexEps() const noexcept { return vertexEps_; }
  std::string GetLastErrorMessage() const { return lastError_; }

  std::shared_ptr<Tessel> Read(const std::filesystem::path& path);
  std::shared_ptr<Tessel> Read(const std::filesystem::path& path, MeshFileType type);
  // Not implemented: always null with "Method not implemented.".
  std::shared_ptr<Tessel> Read(std::istream& in, MeshFileType type);

  // One read on a fresh reader; errorText receives the last error on failure
  // and is left untouched on success.
  static std::shared_ptr<Tessel> ReadMesh(const std::filesystem::path& path, std::string& errorText,
                                          double vertexEps = 0);
  static std::shared_ptr<Tessel> ReadMesh(const std::filesystem::path& path, MeshFileType type,
                                          std::string& errorText, double vertexEps = 0);
  static std::shared_ptr<Tessel> ReadMesh(std::istream& in, MeshFileType type, std::string& errorText,
                                          double vertexEps = 0);

 private:
  double vertexEps_ = 0;
  std::string lastError_;
};

}  // namespace wold
