// Writers replace the file a path names, never what they do not own: links
// stay links, pipes and devices stay what they are, a replaced file keeps its
// mode, and a failure says why when the system knows.
#include <gtest/gtest.h>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tessel/formats/TesselWriter.h"
#include "formats/FormatsTestSupport.h"
#include "support/MeshBuilders.h"

using namespace wold;
using namespace formatstest;
namespace fs = std::filesystem;

namespace {

constexpr size_t kCubeStlBytes = 84 + 50 * 12;

size_t entries(const fs::path& folder) { return size_t(std::distance(fs::directory_iterator(folder), {})); }

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace

TEST(FileOutput, WritesTheTargetOfSymbolicLinksAndKeepsTheLinks) {
  TempDir dir;
  fs::create_directories(dir / "links");
  fs::create_directories(dir / "real");
  const struct {
    const char* what;
    fs::path link;
    fs::path linkTo;  // the first link's content
    fs::path target;
    bool targetExists;
  } cases[] = {
      {"absolute", dir / "links" / "abs.stl", dir / "real" / "abs.stl", dir / "real" / "abs.stl", true},
      {"relative", dir / "links" / "rel.stl", "../real/rel.stl", dir / "real" / "rel.stl", true},
      {"chain", dir / "links" / "chain.stl", "abs.stl", dir / "real" / "abs.stl", true},
      {"dangling", dir / "links" / "new.stl", "../real/new.stl", dir / "real" / "new.stl", false},
  };
  const Tessel cube = testmesh::cube();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.targetExists) writeBytes(c.target, "old content");
    fs::create_symlink(c.linkTo, c.link);
    std::string error;
    ASSERT_TRUE(TesselWriter::WriteMesh(&cube, c.link, error, true)) << error;
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(readBytes(c.target).size(), kCubeStlBytes);
  }
  // No temporary file was left, and none was made beside the links.
  EXPECT_EQ(entries(dir / "links"), 4u);
  EXPECT_EQ(entries(dir / "real"), 3u);

  // A failed write through a link leaves both the link and its target whole.
  writeBytes(dir / "real" / "abs.stl", "old content");
  const Tessel empty;
  TesselWriter writer;
  EXPECT_FALSE(writer.WriteBundle({&empty}, dir / "links" / "chain.stl", true));
  EXPECT_EQ(writer.GetLastErrorMessage(), "File may be brokend");
  EXPECT_TRUE(fs::is_symlink(dir / "links" / "chain.stl"));
  EXPECT_EQ(readBytes(dir / "real" / "abs.stl"), "old content");
  EXPECT_EQ(entries(dir / "real"), 3u);
}

TEST(FileOutput, AReplacedFileKeepsItsPermissionBitsButNotSetIdBits) {
  TempDir dir;
  const Tessel cube = testmesh::cube();
  const struct {
    const char* name;
    mode_t before, after;
  } cases[] = {{"group.stl", 0640, 0640}, {"open.stl", 0666, 0666}, {"setid.stl", 06750, 0750}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dir / c.name, "old content");
    ::chmod((dir / c.name).c_str(), c.before);
    std::string error;
    ASSERT_TRUE(TesselWriter::WriteMesh(&cube, dir / c.name, error, true)) << error;
    EXPECT_EQ(modeOf(dir / c.name), c.after);
    EXPECT_EQ(readBytes(dir / c.name).size(), kCubeStlBytes);
  }
}

// Root may write a read-only file, and then it stays read-only; anyone else
// is refused with the system's reason and the file is left whole.
TEST(FileOutput, AReadOnlyFileIsWrittenOnlyByWhoMayWriteIt) {
  TempDir dir;
  const fs::path path = dir / "locked.stl";
  writeBytes(path, "old content");
  ::chmod(path.c_str(), 0444);
  const Tessel cube = testmesh::cube();
  testlog::LogCapture log;
  TesselWriter writer;
  const bool written = writer.Write(&cube, path, true);
  if (::geteuid() == 0) {
    ASSERT_TRUE(written);
    EXPECT_EQ(readBytes(path).size(), kCubeStlBytes);
  } else {
    EXPECT_FALSE(written);
    EXPECT_EQ(writer.GetLastErrorMessage(), "File may be brokend");
    EXPECT_TRUE(hasLine(log, 4, "Cannot write " + path.string() + ": Permission denied"));
    EXPECT_EQ(readBytes(path), "old content");
  }
  EXPECT_EQ(modeOf(path), 0444u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(FileOutput, PipesAndDevicesAreWrittenInPlace) {
  TempDir dir;
  const Tessel cube = testmesh::cube();
  std::string error;
  ASSERT_TRUE(TesselWriter::WriteMesh(&cube, "/dev/null", MeshFileType::STL, error, true)) << error;
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  const fs::path pipe = dir / "pipe.stl";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Nobody reads: refused at once rather than waiting for a reader.
  testlog::LogCapture log;
  TesselWriter writer;
  EXPECT_FALSE(writer.Write(&cube, pipe, true));
  EXPECT_TRUE(hasLine(log, 4, "Cannot write " + pipe.string() + ": No such device or address"));

  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A writer of our own until the mesh is written: without one, a read that
  // runs before the writer opens the pipe sees the end of the stream.
  const int holder = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  auto received = std::async(std::launch::async, [reader] {
    ::fcntl(reader, F_SETFL, 0);
    std::string bytes;
    char chunk[4096];
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(n));
    ::close(reader);
    return bytes.size();
  });
  const bool written = TesselWriter::WriteMesh(&cube, pipe, error, true);
  ::close(holder);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(received.get(), kCubeStlBytes);
  EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(FileOutput, FailuresLogTheSystemsReasonBesideTheText) {
  TempDir dir;
  fs::create_directory(dir / "folder.stl");
  const Tessel cube = testmesh::cube();
  const struct {
    const char* what;
    fs::path path;
    std::string cause;
  } cases[] = {
      {"disk full", "/dev/full", "No space left on device"},
      {"directory", dir / "folder.stl", "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testlog::LogCapture log;
    TesselWriter writer;
    EXPECT_FALSE(writer.Write(&cube, c.path, MeshFileType::STL, true));
    EXPECT_EQ(writer.GetLastErrorMessage(), "File may be brokend");
    EXPECT_TRUE(hasLine(log, 4, "Cannot write " + c.path.string() + ": " + c.cause));
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder.stl"));
  EXPECT_EQ(entries(dir.path()), 1u);
}
