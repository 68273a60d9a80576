#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "Tessel/TesselApi.h"

namespace wold::io {

enum class WriteOutcome { Written, OpenFailed, WriteFailed };

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::Written;
  std::string cause;  // the system's reason for a failure; empty when none is known
  bool written() const { return outcome == WriteOutcome::Written; }
};

// Writes the file that `path` finally names, symbolic links followed.
// A regular file (or a missing one) is written through a temporary file
// beside it that replaces it only when `write` answered true and the stream
// stayed good through closing; a replaced file keeps its permission bits and,
// where the system allows, its owner. On any failure the temporary file is
// removed and the old file is left whole. A file the caller may not write is
// refused, as an in-place write would be. A pipe or a character device is
// written directly; other kinds of target are refused. A known cause is
// logged at level 4 ("Cannot write <path>: <cause>") and returned.
TESSEL_API WriteResult writeFileReplacing(const std::filesystem::path& path,
                                          const std::function<bool(std::ostream&)>& write);

}  // namespace wold::io
