#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

#include "Tessel/TesselApi.h"

namespace wold::io {

// Writes a file through a temporary file beside it that replaces `path` only
// when `write` answered true and the stream stayed good through closing; on
// any failure the temporary file is removed and an existing file at `path` is
// left as it was. `mode` adds to std::ios::out | std::ios::trunc.
enum class WriteOutcome { Written, OpenFailed, WriteFailed };
TESSEL_API WriteOutcome writeFileReplacing(const std::filesystem::path& path, std::ios::openmode mode,
                                           const std::function<bool(std::ostream&)>& write);

}  // namespace wold::io
