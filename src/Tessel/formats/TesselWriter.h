#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Tessel/TesselApi.h"
#include "Tessel/core/Tessel.h"
#include "Tessel/formats/MeshFileType.h"

namespace wold {

// Writes meshes as binary STL (a bundle into one file) or VTM (the first mesh
// of a bundle). Path forms check the target first and replace an existing
// file only after a complete, verified write, so a failed write leaves the
// file system as it was. Failures give false and a last-error text; OBJ and
// PLY have no writer ("File may be brokend" and a second line saying so).
class TESSEL_API TesselWriter {
 public:
  TesselWriter() = default;

  std::string GetLastErrorMessage() const { return lastError_; }

  bool Write(const Tessel* mesh, const std::filesystem::path& path, bool overwrite);
  bool Write(const Tessel* mesh, const std::filesystem::path& path, MeshFileType type, bool overwrite);
  bool Write(const Tessel* mesh, std::ostream& out, MeshFileType type);
  bool WriteBundle(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path, bool overwrite);
  // Unlike the other forms, a success leaves an earlier last error in place.
  bool WriteBundle(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path, MeshFileType type,
                   bool overwrite);
  bool WriteBundle(const std::vector<const Tessel*>& meshes, std::ostream& out, MeshFileType type);

  // One write on a fresh writer; errorText is emptied on success and receives
  // the last error on failure.
  static bool WriteMesh(const Tessel* mesh, const std::filesystem::path& path, std::string& errorText,
                        bool overwrite);
  static bool WriteMesh(const Tessel* mesh, const std::filesystem::path& path, MeshFileType type,
                        std::string& errorText, bool overwrite);
  static bool WriteMeshBundle(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path,
                              std::string& errorText, bool overwrite);
  static bool WriteMeshBundle(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path,
                              MeshFileType type, std::string& errorText, bool overwrite);

 private:
  bool checkWritePath(const std::filesystem::path& path, bool overwrite);
  bool writeFile(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path, MeshFileType type);
  bool writeStream(const std::vector<const Tessel*>& meshes, std::ostream& out, MeshFileType type);
  bool fail(const char* text);

  std::string lastError_;
};

}  // namespace wold
