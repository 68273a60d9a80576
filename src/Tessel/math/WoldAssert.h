#pragma once

#include <stdexcept>
#include <string>

#include "Tessel/TesselApi.h"

namespace wold {

// Writes "Assertion failed: <expr>, file <file>, line <line>" to stderr and
// aborts the process.
[[noreturn]] TESSEL_API void assertFailed(const char* expr, const char* file, int line);
// The same line, then "Message: <text>"; execution goes on.
TESSEL_API void assertFailedMessage(const char* expr, const char* file, int line, const std::string& message);

// An error that carries a message text.
class TESSEL_API WoldException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace wold

// Always on, also in release builds: guards invariants of consistent storage.
#define WOLD_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::wold::assertFailed(#expr, __FILE__, __LINE__))

// Reports a broken expectation with a message and continues.
#define WOLD_ASSERT_MSG(expr, message) \
  ((expr) ? static_cast<void>(0) : ::wold::assertFailedMessage(#expr, __FILE__, __LINE__, (message)))
