#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Tessel/formats/TesselReader.h"
#include "Tessel/formats/TesselWriter.h"
#include "formats/FormatsTestSupport.h"
#include "support/MeshBuilders.h"
#include "support/TestData.h"

using namespace wold;
using namespace formatstest;

namespace {

// Same slots, positions and corners: what a faithful round trip keeps.
void expectSameMesh(const Tessel& a, const Tessel& b) {
  ASSERT_EQ(a.RawVertexCount(), b.RawVertexCount());
  ASSERT_EQ(a.ValidFaceCount(), b.ValidFaceCount());
  for (size_t v = 0; v < a.RawVertexCount(); ++v) ASSERT_EQ(a.VertRecords()[VertId(v)], b.VertRecords()[VertId(v)]);
  for (size_t f = 0; f < a.RawFaceCount(); ++f) ASSERT_EQ(a.FaceRecords()[FaceId(f)], b.FaceRecords()[FaceId(f)]);
}

}  // namespace

TEST(MeshFileType, FromExtension) {
  const struct {
    const char* extension;
    MeshFileType type;
  } cases[] = {{".stl", MeshFileType::STL}, {".STL", MeshFileType::STL}, {"Stl", MeshFileType::STL},
               {".obj", MeshFileType::OBJ}, {".PlY", MeshFileType::PLY}, {".vtm", MeshFileType::VTM},
               {".bak", MeshFileType::Unknown}, {"", MeshFileType::Unknown}, {".", MeshFileType::Unknown}};
  for (const auto& c : cases) EXPECT_EQ(meshFileTypeFromExtension(c.extension), c.type) << c.extension;
}

TEST(TesselReader, PathAndTypeChecksInOrder) {
  TempDir dir;
  writeBytes(dir / "a.stl", binaryStl(twoTriangles()));
  writeBytes(dir / "A.STL", binaryStl(twoTriangles()));
  writeBytes(dir / "b.stl.bak", binaryStl(twoTriangles()));
  writeBytes(dir / "noext", binaryStl(twoTriangles()));
  writeBytes(dir / ".stl", binaryStl(twoTriangles()));
  std::filesystem::create_directory(dir / "folder.stl");
  const struct {
    const char* what;
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {"lower case", dir / "a.stl", ""},
      {"upper case", dir / "A.STL", ""},
      {"empty path", "", "file name is empty."},
      {"no extension", dir / "noext", "file extension is not specified."},
      {"hidden file name only", dir / ".stl", "file extension is not specified."},
      {"unknown extension", dir / "b.stl.bak", "File type is unknown."},
      {"missing file", dir / "missing.stl", "file does not exist."},
      {"directory", dir / "folder.stl", "path is a directory."},
  };
  TesselReader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto mesh = reader.Read(c.path);
    EXPECT_EQ(reader.GetLastErrorMessage(), c.error);
    EXPECT_EQ(mesh != nullptr, c.error.empty());
  }
  EXPECT_FALSE(reader.Read(dir / "missing.stl", MeshFileType::Unknown));
  EXPECT_EQ(reader.GetLastErrorMessage(), "File type is unknown.");
  EXPECT_FALSE(reader.Read(dir / "a.stl", MeshFileType(7)));
  EXPECT_EQ(reader.GetLastErrorMessage(), "File type is not supported.");
  std::istringstream in("");
  EXPECT_FALSE(reader.Read(in, MeshFileType::STL));
  EXPECT_EQ(reader.GetLastErrorMessage(), "Method not implemented.");
}

TEST(TesselReader, MergesStlPositionsWithinTheTolerance) {
  TempDir dir;
  std::vector<Facet> facets = twoTriangles();
  facets[1][3] += 1e-4f;  // the second copy of (1, 0, 0) moves a little
  writeBytes(dir / "two.stl", binaryStl(facets));
  TesselReader reader;
  auto exact = reader.Read(dir / "two.stl");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->ValidVertexCount(), 5u);
  EXPECT_EQ(exact->ValidFaceCount(), 2u);
  reader.SetVertexEps(1e-3);
  const auto merged = reader.Read(dir / "two.stl");
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->ValidVertexCount(), 4u);
  EXPECT_TRUE(testmesh::consistent(*merged));
  for (double bad : {-1.0, std::nan("")}) {
    reader.SetVertexEps(bad);
    EXPECT_EQ(reader.GetVertexEps(), 0.0);
  }
}

TEST(TesselReader, VtmKeepsDuplicateVertices) {
  TempDir dir;
  std::string bytes;
  put<int32_t>(bytes, 12);
  put<int32_t>(bytes, 3);
  for (double c : {0., 0., 0., 1., 0., 0., 0., 1., 0., 0., 0., 0.}) put(bytes, c);
  for (int32_t i : {0, 1, 2}) put(bytes, i);
  writeBytes(dir / "dup.vtm", bytes);
  const auto mesh = TesselReader().Read(dir / "dup.vtm");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->RawVertexCount(), 4u);
  EXPECT_EQ(mesh->ValidFaceCount(), 1u);
}

TEST(TesselReader, StaticFormLeavesTheTextOnSuccess) {
  TempDir dir;
  writeBytes(dir / "a.stl", binaryStl(twoTriangles()));
  std::string error = "earlier";
  EXPECT_TRUE(TesselReader::ReadMesh(dir / "a.stl", error));
  EXPECT_EQ(error, "earlier");
  EXPECT_FALSE(TesselReader::ReadMesh(dir / "b.stl", MeshFileType::STL, error, 0.0));
  EXPECT_EQ(error, "file does not exist.");
}

TEST(TesselWriter, TargetChecksInOrder) {
  TempDir dir;
  writeBytes(dir / "existing.stl", "keep");
  writeBytes(dir / "file", "x");
  std::filesystem::create_directory(dir / "folder.stl");
  const Tessel cube = testmesh::cube();
  const Tessel facesless(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}, std::vector<int>{0, 0, 0});
  const struct {
    const char* what;
    const Tessel* mesh;
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {"empty path", &cube, "", "file name is empty."},
      {"no extension", &cube, dir / "noext", "file extension is not specified."},
      {"unknown type", &cube, dir / "a.off", "File type is unknown."},
      {"existing file", &cube, dir / "existing.stl", "file or directory already exist"},
      {"existing directory", &cube, dir / "folder.stl", "file or directory already exist"},
      {"bare file name", &cube, "cube.stl", "parent path is empty."},
      {"missing folder", &cube, dir / "missing" / "cube.stl", "parent directory does not exist."},
      {"parent is a file", &cube, dir / "file" / "cube.stl", "parent path is not a directory."},
      {"no faces", &facesless, dir / "a.stl", "mesh is empty."},
      {"null mesh", nullptr, dir / "a.stl", "mesh is empty."},
      {"obj", &cube, dir / "a.obj", "File may be brokend\nno writer exists for OBJ files."},
      {"ply", &cube, dir / "a.ply", "File may be brokend\nno writer exists for PLY files."},
  };
  TesselWriter writer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(writer.Write(c.mesh, c.path, false));
    EXPECT_EQ(writer.GetLastErrorMessage(), c.error);
  }
  EXPECT_EQ(readBytes(dir / "existing.stl"), "keep");
  for (const char* name : {"a.stl", "a.obj", "a.ply"}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;

  std::string error = "earlier";
  EXPECT_TRUE(TesselWriter::WriteMesh(&cube, dir / "existing.stl", error, true));
  EXPECT_EQ(error, "");
  EXPECT_EQ(readBytes(dir / "existing.stl").size(), 84u + 50 * 12);
}

TEST(TesselWriter, FailedWritesLeaveTheExistingFileAndNoTemporaryFiles) {
  TempDir dir;
  writeBytes(dir / "keep.stl", "old content");
  const Tessel empty;
  TesselWriter writer;
  // An STL bundle of meshes without faces passes the checks and then fails.
  EXPECT_FALSE(writer.WriteBundle({&empty, &empty}, dir / "keep.stl", true));
  EXPECT_EQ(writer.GetLastErrorMessage(), "File may be brokend");
  EXPECT_EQ(readBytes(dir / "keep.stl"), "old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // Overwriting a directory is refused by the rename and leaves it in place.
  std::filesystem::create_directory(dir / "folder.stl");
  const Tessel cube = testmesh::cube();
  EXPECT_FALSE(writer.Write(&cube, dir / "folder.stl", true));
  EXPECT_EQ(writer.GetLastErrorMessage(), "File may be brokend");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.stl"));
}

TEST(TesselWriter, FilesystemQueryErrorsAreReportedNotThrown) {
  TempDir dir;
  // A symbolic link to itself cannot be resolved, whoever asks; a folder
  // without permissions stops everyone but root.
  std::filesystem::create_symlink("loop", dir / "loop");
  std::vector<std::filesystem::path> unreadable{dir / "loop" / "a.stl"};
  if (::geteuid() != 0) {
    std::filesystem::create_directory(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0);
    unreadable.push_back(dir / "locked" / "a.stl");
  }
  const Tessel cube = testmesh::cube();
  for (const auto& path : unreadable) {
    SCOPED_TRACE(path.string());
    TesselWriter writer;
    EXPECT_FALSE(writer.Write(&cube, path, false));
    EXPECT_EQ(writer.GetLastErrorMessage(), "file system query failed.");
    TesselReader reader;
    EXPECT_FALSE(reader.Read(path));
    EXPECT_EQ(reader.GetLastErrorMessage(), "file system query failed.");
  }
  ::chmod((dir / "locked").c_str(), 0755);
}

TEST(TesselWriter, BundlesAndStreams) {
  TempDir dir;
  const Tessel a = testmesh::tetrahedron(), b = testmesh::cube(), c = testmesh::grid(1);
  TesselWriter writer;
  ASSERT_TRUE(writer.WriteBundle({&a, &b, &c}, dir / "all.stl", false));
  const std::string all = readBytes(dir / "all.stl");
  EXPECT_EQ(get<uint32_t>(all, 80), 4u + 12 + 2);
  EXPECT_EQ(all.size(), 84u + 50 * 18);
  ASSERT_TRUE(writer.WriteBundle({&a, &b, &c}, dir / "first.vtm", false));
  EXPECT_EQ(TesselReader().Read(dir / "first.vtm")->ValidFaceCount(), 4u);
  EXPECT_FALSE(writer.WriteBundle({}, dir / "none.stl", false));
  EXPECT_EQ(writer.GetLastErrorMessage(), "mesh is empty.");
  EXPECT_FALSE(writer.WriteBundle({&a, nullptr}, dir / "none.stl", false));
  EXPECT_EQ(writer.GetLastErrorMessage(), "mesh is empty.");
  // The typed path form keeps an earlier text on success.
  EXPECT_TRUE(writer.WriteBundle({&a}, dir / "again.stl", MeshFileType::STL, false));
  EXPECT_EQ(writer.GetLastErrorMessage(), "mesh is empty.");

  std::ostringstream out;
  EXPECT_TRUE(writer.Write(&b, out, MeshFileType::VTM));
  EXPECT_EQ(writer.GetLastErrorMessage(), "");
  EXPECT_EQ(out.str().size(), 8u + 8 * 24 + 4 * 36);
  EXPECT_FALSE(writer.Write(&b, out, MeshFileType::OBJ));
  EXPECT_EQ(writer.GetLastErrorMessage(), "File may be brokend\nno writer exists for OBJ files.");
  EXPECT_FALSE(writer.WriteBundle({}, out, MeshFileType::STL));
  EXPECT_EQ(writer.GetLastErrorMessage(), "mesh is empty.");
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  EXPECT_FALSE(writer.Write(&b, bad, MeshFileType::STL));
  EXPECT_EQ(writer.GetLastErrorMessage(), "File may be brokend");
}

TEST(MeshFileRoundTrip, DentalMeshThroughStlAndVtm) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_tooth16.obj");
  TempDir dir;
  TesselReader reader;
  const auto original = reader.Read(path);
  ASSERT_TRUE(original) << reader.GetLastErrorMessage();
  ASSERT_EQ(original->ValidFaceCount(), 5404u);
  ASSERT_TRUE(testmesh::consistent(*original));

  // VTM keeps doubles and ids: the same mesh comes back.
  ASSERT_TRUE(TesselWriter().Write(original.get(), dir / "tooth.vtm", false));
  const auto vtm = reader.Read(dir / "tooth.vtm");
  ASSERT_TRUE(vtm);
  expectSameMesh(*original, *vtm);

  // STL stores float corners: merging them again rebuilds the same mesh
  // (the OBJ positions are floats already, so nothing is lost).
  ASSERT_TRUE(TesselWriter().Write(original.get(), dir / "tooth.stl", false));
  const auto stl = reader.Read(dir / "tooth.stl");
  ASSERT_TRUE(stl);
  EXPECT_EQ(stl->ValidVertexCount(), original->ValidVertexCount());
  EXPECT_EQ(stl->ValidFaceCount(), original->ValidFaceCount());
  EXPECT_TRUE(testmesh::consistent(*stl));
  // Face k of the STL is face k of the original; its corners are the same points.
  for (size_t f = 0; f < original->RawFaceCount(); ++f)
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(stl->VertRecords()[stl->FaceRecords()[FaceId(f)][k]],
                original->VertRecords()[original->FaceRecords()[FaceId(f)][k]]);
  // And the STL written again is byte for byte the first one.
  ASSERT_TRUE(TesselWriter().Write(stl.get(), dir / "again.stl", false));
  EXPECT_EQ(readBytes(dir / "again.stl"), readBytes(dir / "tooth.stl"));
}
