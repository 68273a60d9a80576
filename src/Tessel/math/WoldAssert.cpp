/*
 * Prints a failed check to stderr in a fixed format, after which one handler ends the process and
 * the other returns to its caller.
 */
#include "Tessel/math/WoldAssert.h"

#include <cstdio>
#include <cstdlib>

namespace wold {

void assertFailed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  // Abort need not flush open streams, so the text is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void assertFailedMessage(const char* expr, const char* file, int line, const std::string& message) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\nMessage: %s\n", expr, file, line, message.c_str());
  std::fflush(stderr);
}

}  // namespace wold
