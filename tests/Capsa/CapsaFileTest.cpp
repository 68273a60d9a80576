/*
 * Writes and reads mesh files through the flat exports, using paths with characters outside ASCII,
 * and checks both the geometry that comes back and the log line for each refusal. A temporary
 * folder object gives each test its own place on disk and clears it afterwards. The last test
 * compares a file read by the library with a mesh built from arrays that the test support code
 * parsed from the same file.
 */
#include "FlatHost.h"

using namespace flathost;

namespace {

namespace fs = std::filesystem;

// A fresh folder whose name and files carry characters outside ASCII.
class UnicodeFolder {
 public:
  // The process id keeps test processes that run side by side out of each other's folder. Removing
  // first clears what an earlier process with the same id may have left behind.
  UnicodeFolder() : path_(fs::temp_directory_path() / ("capsa_f\xC3\xA9lt_\xE7\xBD\x91\xE6\xA0\xBC_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~UnicodeFolder() {
    // The overload with an error code does not report file system errors by throwing, and an
    // exception leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

}  // namespace

TEST(CapsaFile, MeshesGoToFilesAndBackByUtf8Paths) {
  const UnicodeFolder dir;
  const Mesh cube = create(cubeArrays());
  // The second literal is split after \xBC because a hex escape swallows all hex digits that
  // follow, and the b and e of "ber" are hex digits.
  const std::string stl = dir.file("k\xCF\x8D\xCE\xB2\xCE\xBF\xCF\x82.stl"), vtm = dir.file("\xC3\xBC" "ber.vtm");
  ASSERT_TRUE(Wold_WriteSTL(cube.get(), stl.c_str(), false));
  ASSERT_TRUE(fs::exists(fs::u8path(stl)));
  ASSERT_TRUE(Wold_WriteMesh(cube.get(), vtm.c_str(), false));  // the format from the extension

  // STL stores three corners for each triangle, so the cube's 12 faces come back as 36 corners,
  // which must merge into 8 vertices for the mesh to be closed.
  for (void* (*read)(const char*) : {Wold_ReadSTL, Wold_ReadMesh}) {
    const Mesh back(read(stl.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(Wold_ValidVertexCount(back.get()), 8);  // equal positions merged again
    EXPECT_EQ(Wold_ValidFaceCount(back.get()), 12);
    EXPECT_TRUE(Wold_MeshInfo(back.get()).closed);
  }
  const Mesh exact(Wold_ReadVTM(vtm.c_str()));
  ASSERT_TRUE(exact);
  // Tolerance 0: the VTM round trip must keep positions exactly, and the vertex and face order
  // with them, since elements are compared id by id.
  for (int v = 0; v < 8; ++v) EXPECT_TRUE(same(pos(exact.get(), v), pos(cube.get(), v), 0));
  for (int f = 0; f < 12; ++f) {
    const CapsaIdTriple a = Wold_GetFaceVerts(exact.get(), f), b = Wold_GetFaceVerts(cube.get(), f);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  }

  LogLines log;
  EXPECT_FALSE(Wold_WriteSTL(cube.get(), stl.c_str(), false));  // exists, no overwrite
  EXPECT_TRUE(log.contains("Failed to write file: " + stl + " / message: "));
  EXPECT_TRUE(Wold_WriteSTL(cube.get(), stl.c_str(), true));
  log.clear();
  EXPECT_FALSE(Wold_WriteOBJ(cube.get(), dir.file("a.obj").c_str(), true));  // OBJ is read only
  // One refused write gives two lines, first the general one with the path and then the reason.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.lines()[0].second, "Failed to write file: " + dir.file("a.obj") + " / message: File may be brokend");
  EXPECT_EQ(log.lines()[1].second, "no writer exists for OBJ files.");
  EXPECT_FALSE(fs::exists(dir.file("a.obj")));
}

TEST(CapsaFile, BadPathsAndHandlesAreOneLineEach) {
  const UnicodeFolder dir;
  LogLines log;
  EXPECT_EQ(Wold_ReadSTL(""), nullptr);
  EXPECT_EQ(log.only(), "Invalid file path provided.");
  log.clear();
  EXPECT_EQ(Wold_ReadMesh(nullptr), nullptr);
  EXPECT_EQ(log.only(), "Invalid file path provided.");

  const std::string unknown = dir.file("mesh.xyz");
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before it is read. The failure then concerns its format and not a missing file.
  std::ofstream(unknown) << "solid nothing\n";
  log.clear();
  EXPECT_EQ(Wold_ReadMesh(unknown.c_str()), nullptr);
  // rfind with position 0 is a prefix test, which leaves the wording of the reason open.
  EXPECT_EQ(log.only().rfind("Failed to read file: " + unknown + " / message: ", 0), 0u) << log.only();

  // A malformed byte in the name becomes U+FFFD, so the file is not found.
  const std::string good = dir.file("a\xC3\xA9.stl"), broken = dir.file("a\xC3.stl");
  const Mesh cube = create(cubeArrays());
  ASSERT_TRUE(Wold_WriteSTL(cube.get(), good.c_str(), false));
  log.clear();
  EXPECT_EQ(Wold_ReadSTL(broken.c_str()), nullptr);
  EXPECT_TRUE(log.contains("a\xEF\xBF\xBD.stl")) << log.only();

  log.clear();
  EXPECT_FALSE(Wold_WriteVTM(nullptr, good.c_str(), true));
  EXPECT_EQ(log.only(), "Wold_WriteVTM: handle is null.");
  // A null path: the typed writers answer false without a line, the writer by
  // extension reports an invalid path.
  for (bool (*write)(void*, const char*, bool) : {Wold_WriteSTL, Wold_WriteOBJ, Wold_WritePLY, Wold_WriteVTM}) {
    log.clear();
    EXPECT_FALSE(write(cube.get(), nullptr, true));
    EXPECT_EQ(log.size(), 0u);
  }
  EXPECT_FALSE(Wold_WriteMesh(cube.get(), nullptr, true));
  // No clear is needed before this check, because the last pass of the loop left the log empty.
  EXPECT_EQ(log.only(), "Invalid file path provided.");
  log.clear();
  EXPECT_FALSE(Wold_WriteSTL(cube.get(), "", true));
  EXPECT_EQ(log.only(), "Invalid file path provided.");
}

TEST(CapsaFile, ARealArchReadsAsTheHostsOwnArrays) {
  TESSEL_REQUIRE_DATA(path, "dental/case0_lower.obj");
  const Mesh read(Wold_ReadOBJ(path.string().c_str()));
  ASSERT_TRUE(read);
  const Mesh built = create(testdata::readObjArrays(path));
  // Counts and bounds are compared instead of ids, so the two ways of reading may number their
  // elements differently.
  const MeshInfo a = Wold_MeshInfo(read.get()), b = Wold_MeshInfo(built.get());
  EXPECT_EQ(a.validVertexCount, b.validVertexCount);
  EXPECT_EQ(a.validFaceCount, b.validFaceCount);
  const CapsaBox3d ba = Wold_GetBounds(read.get()), bb = Wold_GetBounds(built.get());
  EXPECT_TRUE(same(ba.min, bb.min, 1e-6) && same(ba.max, bb.max, 1e-6));
}
