#pragma once

#include <filesystem>

namespace wold::io {

enum class PathKind { Missing, Directory, Other, QueryFailed };

// What a path names, without throwing; QueryFailed when the file system
// cannot tell (for example access denied on a folder of the path).
inline PathKind pathKind(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return PathKind::Missing;
  if (ec) return PathKind::QueryFailed;
  return status.type() == std::filesystem::file_type::directory ? PathKind::Directory : PathKind::Other;
}

inline constexpr char kQueryFailedText[] = "file system query failed.";

}  // namespace wold::io
