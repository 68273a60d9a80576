#include "Tessel/formats/FileOutput.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace wold::io {

namespace {

std::filesystem::path temporaryBeside(const std::filesystem::path& path) {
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

}  // namespace

WriteOutcome writeFileReplacing(const std::filesystem::path& path, std::ios::openmode mode,
                                const std::function<bool(std::ostream&)>& write) {
  const std::filesystem::path temp = temporaryBeside(path);
  bool ok = false;
  try {
    std::ofstream out(temp, mode | std::ios::out | std::ios::trunc);
    if (!out.is_open()) return WriteOutcome::OpenFailed;
    ok = write(out) && out.good();
    out.close();
    ok = ok && !out.fail();
  } catch (const std::exception&) {
    ok = false;
  }
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, path, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(temp, ec);
  return ok ? WriteOutcome::Written : WriteOutcome::WriteFailed;
}

}  // namespace wold::io
