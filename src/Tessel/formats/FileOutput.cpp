#include "Tessel/formats/FileOutput.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tessel/core/WoldLogger.h"

namespace wold::io {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::generic_category().message(error); }

// A buffered output over a descriptor that keeps the reason of the first
// failed system call, which a file stream would not tell.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(size_t(1) << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
  ~DescriptorBuffer() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Flushes and closes; false with the cause when anything failed.
  bool finish() {
    bool ok = flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && ok) {
      error_ = errno;
      ok = false;
    }
    return ok;
  }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    if (!flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return flush() ? 0 : -1; }

 private:
  bool flush() {
    if (error_ != 0) return false;
    const char* p = pbase();
    while (p < pptr()) {
      const ssize_t n = ::write(fd_, p, size_t(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        return false;
      }
      p += n;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
  }

  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;  // on the heap: hosts may call from threads with small stacks
};

struct Target {
  fs::path path;
  struct stat info {};
  bool exists = false;
};

// The file a chain of symbolic links ends at, which need not exist yet: a
// dangling link is written through like any other. Fails with the cause.
tl::expected<Target, std::string> findTarget(const fs::path& path) {
  Target target{path};
  for (int hop = 0; hop < 40; ++hop) {
    struct stat link {};
    if (::lstat(target.path.c_str(), &link) != 0) {
      if (errno != ENOENT) return tl::unexpected(reason(errno));
      return target;
    }
    if (!S_ISLNK(link.st_mode)) {
      if (::stat(target.path.c_str(), &target.info) != 0) return tl::unexpected(reason(errno));
      target.exists = true;
      return target;
    }
    std::error_code ec;
    const fs::path next = fs::read_symlink(target.path, ec);
    if (ec) return tl::unexpected(ec.message());
    target.path = next.is_absolute() ? next : target.path.parent_path() / next;
  }
  return tl::unexpected(reason(ELOOP));
}

fs::path temporaryBeside(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name(1, '.');
  name.append(path.filename().string());
  for (const auto part : {uint64_t(::getpid()), uint64_t(stamp), uint64_t(counter++)}) {
    name.append(".tmp");
    name.append(std::to_string(part));
  }
  return path.parent_path() / name;
}

WriteResult writeInto(int fd, const std::function<bool(std::ostream&)>& write) {
  DescriptorBuffer buffer(fd);
  std::ostream out(&buffer);
  bool ok = false;
  std::string cause;
  try {
    ok = write(out) && out.flush().good();
  } catch (const std::exception& e) {
    cause = e.what();
  }
  ok = buffer.finish() && ok;
  if (buffer.error() != 0) cause = reason(buffer.error());
  return ok ? WriteResult{} : WriteResult{WriteOutcome::WriteFailed, cause};
}

// A pipe or a device is not ours to replace. Opening without blocking makes
// a pipe that nobody reads fail at once instead of hanging.
WriteResult writeInPlace(const Target& target, const std::function<bool(std::ostream&)>& write) {
  if (!S_ISFIFO(target.info.st_mode) && !S_ISCHR(target.info.st_mode))
    return {WriteOutcome::OpenFailed,
            S_ISDIR(target.info.st_mode) ? reason(EISDIR) : "not a regular file, pipe or character device"};
  const int fd = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {WriteOutcome::OpenFailed, reason(errno)};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return {WriteOutcome::OpenFailed, reason(error)};
  }
  return writeInto(fd, write);
}

WriteResult writeReplacing(const Target& target, const std::function<bool(std::ostream&)>& write) {
  // The rename could replace a file its owner made read-only; refuse it as
  // an in-place write would be refused.
  if (target.exists && ::access(target.path.c_str(), W_OK) != 0) return {WriteOutcome::OpenFailed, reason(errno)};
  const fs::path temp = temporaryBeside(target.path);
  // A new file takes the usual mode under the umask; a replacement starts
  // private and then takes the old file's owner and permission bits.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, target.exists ? 0600 : 0666);
  if (fd < 0) return {WriteOutcome::OpenFailed, reason(errno)};
  if (target.exists) {
    // Only root, or an owner in the file's group, may keep the owner; anyone
    // else writes a file of their own, as with any new file.
    if (::fchown(fd, target.info.st_uid, target.info.st_gid) != 0)
      (void)!::fchown(fd, uid_t(-1), target.info.st_gid);
    // Set-id bits are not carried over: an in-place write would clear them.
    (void)!::fchmod(fd, target.info.st_mode & 0777);
  }
  WriteResult result = writeInto(fd, write);
  if (result.written() && ::rename(temp.c_str(), target.path.c_str()) != 0)
    result = {WriteOutcome::WriteFailed, reason(errno)};
  if (!result.written()) ::unlink(temp.c_str());
  return result;
}

}  // namespace

WriteResult writeFileReplacing(const fs::path& path, const std::function<bool(std::ostream&)>& write) {
  const auto target = findTarget(path);
  const WriteResult result = !target ? WriteResult{WriteOutcome::OpenFailed, target.error()}
                             : target->exists && !S_ISREG(target->info.st_mode) ? writeInPlace(*target, write)
                                                                                 : writeReplacing(*target, write);
  if (!result.cause.empty()) logError("Cannot write {}: {}", path.string(), result.cause);
  return result;
}

}  // namespace wold::io
