#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tessel/TesselApi.h"

// Text helpers shared by the line-based readers. Numbers are read as
// formatted stream input reads them in the classic locale, independent of the
// process locale.
namespace wold::io {

// Lines of a stream read in large blocks. A line excludes its line feed and
// one carriage return before it (files written in Windows text mode); the last
// line needs no line feed. The buffer only grows to the longest line.
class TESSEL_API LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}
  // The view stays valid until the next call.
  bool next(std::string_view& line);

 private:
  bool fill();

  std::istream& in_;
  std::vector<char> buf_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

// Skips white space, then reads an optional sign and a decimal number (digits
// with optional fraction and exponent). On success consumes the text read and
// answers true. Fails (text unchanged) without a number, for "inf" and "nan",
// and when the value overflows the type; underflow gives zero or a subnormal.
TESSEL_API bool readNumber(std::string_view& text, float& value);
TESSEL_API bool readNumber(std::string_view& text, double& value);
TESSEL_API bool readNumber(std::string_view& text, int64_t& value);

inline bool isSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline std::string_view trimLeft(std::string_view s) noexcept {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  return s.substr(i);
}
// The first white-space-separated word; consumes it.
TESSEL_API std::string_view nextWord(std::string_view& text) noexcept;

// Why a read failed, for the readers' optional reason text (set once: the
// first reason found is the one kept).
inline void explain(std::string* why, std::string text) {
  if (why && why->empty()) *why = std::move(text);
}
// "cannot open the file: <the system's reason>", from errno.
TESSEL_API std::string openFailure();

// Bytes from the current position to the end, position kept; nullopt when
// the stream cannot seek (a pipe) or has failed.
TESSEL_API std::optional<uint64_t> bytesLeft(std::istream& in);

}  // namespace wold::io
