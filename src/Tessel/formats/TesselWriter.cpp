/*
 * Writes one mesh or a bundle as binary STL or VTM, to a path or to a caller's stream. Write and
 * WriteBundle reduce their input to a vector of mesh pointers and a type, then call writeFile or
 * writeStream, which pick the encoder. Checks run in a fixed order (type, target path, mesh
 * content), so the first problem found decides the text in lastError_. The static forms do one
 * write on a local writer and copy that text out.
 */
#include "Tessel/formats/TesselWriter.h"

#include <algorithm>

#include "Tessel/formats/FileOutput.h"
#include "Tessel/formats/PathQuery.h"
#include "Tessel/formats/StlCodec.h"
#include "Tessel/formats/VtmCodec.h"

namespace wold {

namespace {

constexpr char kBroken[] = "File may be brokend";
constexpr char kEmpty[] = "mesh is empty.";
// The failure text keeps its first line; the second says why.
constexpr char kNoObjWriter[] = "File may be brokend\nno writer exists for OBJ files.";
constexpr char kNoPlyWriter[] = "File may be brokend\nno writer exists for PLY files.";

// The failure text of a type without a writer; null for STL and VTM.
const char* missingWriter(MeshFileType type) {
  // Both write helpers ask this before they produce output, so a request for OBJ or PLY leaves an
  // existing target untouched. Types outside the four named here get the general text alone.
  if (type == MeshFileType::OBJ) return kNoObjWriter;
  if (type == MeshFileType::PLY) return kNoPlyWriter;
  if (type != MeshFileType::STL && type != MeshFileType::VTM) return kBroken;
  return nullptr;
}

// The null test must come first, since the other two dereference the pointer. A mesh with vertices
// but no valid face counts as empty.
bool emptyMesh(const Tessel* mesh) { return !mesh || !mesh->GetValidFaces().any() || !mesh->GetValidVerts().any(); }

// Bundles are screened for null pointers only; the face and vertex test of emptyMesh applies to
// single meshes.
bool anyNull(const std::vector<const Tessel*>& meshes) {
  return std::any_of(meshes.begin(), meshes.end(), [](const Tessel* m) { return m == nullptr; });
}

}  // namespace

// Returns false so that a caller can set the text and leave in one statement.
bool TesselWriter::fail(const char* text) {
  lastError_ = text;
  return false;
}

bool TesselWriter::checkWritePath(const std::filesystem::path& path, bool overwrite) {
  // With overwrite set the target itself is not queried; only its parent directory is.
  if (!overwrite) {
    const io::PathKind kind = io::pathKind(path);
    if (kind == io::PathKind::QueryFailed) return fail(io::kQueryFailedText);
    // Missing is the one acceptable answer, so a directory of that name also blocks the write.
    if (kind != io::PathKind::Missing) return fail("file or directory already exist");
  }
  const std::filesystem::path parent = path.parent_path();
  // A bare "part.stl" has an empty parent and is refused, while "./part.stl" has the parent "."
  // and goes on.
  if (parent.empty()) return fail("parent path is empty.");
  switch (io::pathKind(parent)) {
    case io::PathKind::Missing: return fail("parent directory does not exist.");
    case io::PathKind::QueryFailed: return fail(io::kQueryFailedText);
    case io::PathKind::Other: return fail("parent path is not a directory.");
    case io::PathKind::Directory: return true;
  }
  return true;
}

bool TesselWriter::writeFile(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path,
                             MeshFileType type) {
  if (const char* missing = missingWriter(type)) return fail(missing);
  bool ok = false;
  // STL receives the whole vector and is wrapped in writeFileReplacing here; writeVtmFile does
  // that wrapping itself. VTM takes front(), which requires a non-empty vector, and the callers
  // check that.
  if (type == MeshFileType::STL)
    ok = io::writeFileReplacing(path, [&meshes](std::ostream& out) { return writeBinaryStl(out, meshes); }).written();
  else if (type == MeshFileType::VTM)
    ok = writeVtmFile(*meshes.front(), path);
  // The right side runs only when ok is false, so a success does not touch lastError_.
  return ok || fail(kBroken);
}

// Same choice of encoder as writeFile, but without a replacement step: bytes sent before a failure
// stay in the caller's stream.
bool TesselWriter::writeStream(const std::vector<const Tessel*>& meshes, std::ostream& out, MeshFileType type) {
  if (const char* missing = missingWriter(type)) return fail(missing);
  bool ok = false;
  if (type == MeshFileType::STL)
    ok = writeBinaryStl(out, meshes);
  else if (type == MeshFileType::VTM)
    ok = writeVtm(*meshes.front(), out);
  return ok || fail(kBroken);
}

bool TesselWriter::Write(const Tessel* mesh, const std::filesystem::path& path, bool overwrite) {
  lastError_.clear();
  if (path.empty()) return fail("file name is empty.");
  const auto extension = path.extension();
  if (extension.empty()) return fail("file extension is not specified.");
  return Write(mesh, path, meshFileTypeFromExtension(extension), overwrite);
}

bool TesselWriter::Write(const Tessel* mesh, const std::filesystem::path& path, MeshFileType type, bool overwrite) {
  lastError_.clear();
  if (type == MeshFileType::Unknown) return fail("File type is unknown.");
  // checkWritePath has already stored the text, so a plain false is enough. A null mesh with a bad
  // path therefore reports the path.
  if (!checkWritePath(path, overwrite)) return false;
  if (emptyMesh(mesh)) return fail(kEmpty);
  return writeFile({mesh}, path, type);
}

bool TesselWriter::Write(const Tessel* mesh, std::ostream& out, MeshFileType type) {
  lastError_.clear();
  if (type == MeshFileType::Unknown) return fail("File type is unknown.");
  if (emptyMesh(mesh)) return fail(kEmpty);
  return writeStream({mesh}, out, type);
}

bool TesselWriter::WriteBundle(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path,
                               bool overwrite) {
  lastError_.clear();
  if (path.empty()) return fail("file name is empty.");
  const auto extension = path.extension();
  if (extension.empty()) return fail("file extension is not specified.");
  // The typed overload does not clear lastError_, so the clear at the top of this form is the one
  // that counts.
  return WriteBundle(meshes, path, meshFileTypeFromExtension(extension), overwrite);
}

bool TesselWriter::WriteBundle(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path,
                               MeshFileType type, bool overwrite) {
  if (type == MeshFileType::Unknown) return fail("File type is unknown.");
  if (!checkWritePath(path, overwrite)) return false;
  // anyNull answers false for an empty vector, hence the separate test; without it front() could
  // be called on no elements.
  if (meshes.empty() || anyNull(meshes)) return fail(kEmpty);
  return writeFile(meshes, path, type);
}

bool TesselWriter::WriteBundle(const std::vector<const Tessel*>& meshes, std::ostream& out, MeshFileType type) {
  lastError_.clear();
  if (type == MeshFileType::Unknown) return fail("File type is unknown.");
  if (meshes.empty() || anyNull(meshes)) return fail(kEmpty);
  return writeStream(meshes, out, type);
}

bool TesselWriter::WriteMesh(const Tessel* mesh, const std::filesystem::path& path, std::string& errorText,
                             bool overwrite) {
  TesselWriter writer;
  const bool ok = writer.Write(mesh, path, overwrite);
  // Assigned on both outcomes, so text from an earlier call never survives a success, unlike in
  // TesselReader::ReadMesh.
  errorText = ok ? std::string() : writer.GetLastErrorMessage();
  return ok;
}

bool TesselWriter::WriteMesh(const Tessel* mesh, const std::filesystem::path& path, MeshFileType type,
                             std::string& errorText, bool overwrite) {
  TesselWriter writer;
  const bool ok = writer.Write(mesh, path, type, overwrite);
  errorText = ok ? std::string() : writer.GetLastErrorMessage();
  return ok;
}

bool TesselWriter::WriteMeshBundle(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path,
                                   std::string& errorText, bool overwrite) {
  TesselWriter writer;
  const bool ok = writer.WriteBundle(meshes, path, overwrite);
  errorText = ok ? std::string() : writer.GetLastErrorMessage();
  return ok;
}

bool TesselWriter::WriteMeshBundle(const std::vector<const Tessel*>& meshes, const std::filesystem::path& path,
                                   MeshFileType type, std::string& errorText, bool overwrite) {
  // A new writer starts with an empty lastError_, so an older error cannot show through the typed
  // WriteBundle.
  TesselWriter writer;
  const bool ok = writer.WriteBundle(meshes, path, type, overwrite);
  errorText = ok ? std::string() : writer.GetLastErrorMessage();
  return ok;
}

}  // namespace wold
