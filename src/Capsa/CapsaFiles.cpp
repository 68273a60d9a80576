/*
 * Reads and writes mesh files for a host. The entry points differ in name and format and share one
 * reading and one writing function; the format Unknown leaves the choice to the reader or writer.
 * Paths arrive as UTF-8 and are converted to ANSI, and an empty result is refused. A read gives a
 * new handle or null, a write true or false.
 */
#include <filesystem>
#include <memory>
#include <string>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaText.h"
#include "Tessel/formats/TesselReader.h"
#include "Tessel/formats/TesselWriter.h"

using namespace wold;
using namespace wold::capsa;

namespace {

// The front ends' texts keep their first line as it always was; a second line,
// when there is one, says why and where, and is logged as a line of its own.
void logFailure(const char* format, const std::string& path, const std::string& error) {
  // An error of "bad header", a line break and "at byte 80" puts "bad header" into the format and
  // logs "at byte 80" by itself. Without a line break cut is npos, and substr(0, npos) is the
  // whole text.
  const size_t cut = error.find('\n');
  // The format is a parameter and not a constant, so fmt checks it at run time; it may ask for no
  // more than the two values given.
  logError(fmt::runtime(format), path, error.substr(0, cut));
  // The second test keeps an error that ends in a line break from logging an empty line.
  if (cut != std::string::npos && cut + 1 < error.size()) logError("{}", error.substr(cut + 1));
}

void* meshFromFile(const char* name, const char* path, MeshFileType type) {
  return guard(name, static_cast<void*>(nullptr), [&]() -> void* {
    const std::string ansi = ConvertUTF8ToANSI(path);
    if (ansi.empty()) {
      logError("Invalid file path provided.");
      return nullptr;
    }
    const std::filesystem::path file(ansi);
    std::string error;
    std::shared_ptr<Tessel> mesh = type == MeshFileType::Unknown ? TesselReader::ReadMesh(file, error, 0.0)
                                                                 : TesselReader::ReadMesh(file, type, error, 0.0);
    if (!mesh) {
      logFailure("Failed to read file: {} / message: {}", ansi, error);
      return nullptr;
    }
    return Capsa::Create(std::move(mesh), false);
  });
}

bool meshToFile(const char* name, void* handle, const char* path, MeshFileType type, bool overwrite) {
  return withMesh(name, handle, false, [&](Tessel& mesh) {
    // The typed writers refuse a null path quietly; the by-extension one
    // reports it as an invalid path below.
    if (!path && type != MeshFileType::Unknown) return false;
    const std::string ansi = ConvertUTF8ToANSI(path);
    if (ansi.empty()) {
      logError("Invalid file path provided.");
      return false;
    }
    const std::filesystem::path file(ansi);
    std::string error;
    // The overwrite flag is passed on and not tested here, so a file the writer refuses to replace
    // is reported like other write failures.
    const bool written = type == MeshFileType::Unknown
                             ? TesselWriter::WriteMesh(&mesh, file, error, overwrite)
                             : TesselWriter::WriteMesh(&mesh, file, type, error, overwrite);
    if (!written) logFailure("Failed to write file: {} / message: {}", ansi, error);
    return written;
  });
}

}  // namespace

// The calls that name a format pass it on, so there the extension does not decide; this one passes
// Unknown and leaves the choice to the reader.
void* Wold_ReadMesh(const char* path) { return meshFromFile("Wold_ReadMesh", path, MeshFileType::Unknown); }
void* Wold_ReadSTL(const char* path) { return meshFromFile("Wold_ReadSTL", path, MeshFileType::STL); }
void* Wold_ReadOBJ(const char* path) { return meshFromFile("Wold_ReadOBJ", path, MeshFileType::OBJ); }
void* Wold_ReadPLY(const char* path) { return meshFromFile("Wold_ReadPLY", path, MeshFileType::PLY); }
void* Wold_ReadVTM(const char* path) { return meshFromFile("Wold_ReadVTM", path, MeshFileType::VTM); }

bool Wold_WriteMesh(void* handle, const char* path, bool overwrite) {
  return meshToFile("Wold_WriteMesh", handle, path, MeshFileType::Unknown, overwrite);
}
bool Wold_WriteSTL(void* handle, const char* path, bool overwrite) {
  return meshToFile("Wold_WriteSTL", handle, path, MeshFileType::STL, overwrite);
}
bool Wold_WriteOBJ(void* handle, const char* path, bool overwrite) {
  return meshToFile("Wold_WriteOBJ", handle, path, MeshFileType::OBJ, overwrite);
}
bool Wold_WritePLY(void* handle, const char* path, bool overwrite) {
  return meshToFile("Wold_WritePLY", handle, path, MeshFileType::PLY, overwrite);
}
bool Wold_WriteVTM(void* handle, const char* path, bool overwrite) {
  return meshToFile("Wold_WriteVTM", handle, path, MeshFileType::VTM, overwrite);
}
