/*
 * Splits a stream into lines, parses numbers and words from text, and measures how much of a
 * stream is left. LineReader holds its unread bytes between begin_ and end_ of buf_; next searches
 * them for a line feed and calls fill when there is none. The number parsers treat the string_view
 * as a cursor and advance it only on success, so a caller may try another form on the same text.
 */
#include "Tessel/formats/TextInput.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace wold::io {

std::string openFailure() {
  // Copied first because later library calls may change errno; call this directly after the failed
  // open.
  const int error = errno;
  return std::string("cannot open the file: ") + (error ? std::strerror(error) : "unknown reason");
}

namespace {

constexpr size_t kBlock = 256 * 1024;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether a decimal number that does not fit the type is below its range
// rather than above it: the position of its first significant digit plus its
// exponent is negative.
bool belowRange(const char* first, const char* last) noexcept {
  // The sign must already be stripped. "0.001e-320" gives magnitude -3 and exponent -320, so it is
  // below range; "123e400" gives 2 + 400, so it is above.
  const char* p = first;
  long long magnitude = 0;
  bool significant = false;
  for (; p != last && isDigit(*p); ++p) {
    if (*p != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (p != last && *p == '.') {
    ++p;
    for (; p != last && isDigit(*p); ++p) {
      if (significant) continue;
      --magnitude;
      if (*p != '0') significant = true;
    }
  }
  if (!significant) return true;
  if (magnitude > 0) --magnitude;  // digits before the point: exponent is count - 1
  long long exponent = 0;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // The exponent stops growing once it reaches 1e9, so a long run of digits cannot overflow it.
    for (; p != last && isDigit(*p); ++p)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

template <class F>
bool readFloating(std::string_view& text, F& value) {
  std::string_view s = trimLeft(text);
  bool negative = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // from_chars would also take "inf", "nan" and a second sign; stream input
  // takes none of them.
  if (i >= s.size() || !(isDigit(s[i]) || s[i] == '.')) return false;
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  F v{};
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  // A second try as double settles what a float could not hold: "1e-50" becomes 0 by the cast,
  // while "1e39" turns infinite and is refused. "1e-400" fits neither type, and belowRange makes
  // it 0.
  if (ec == std::errc::result_out_of_range) {
    double wide = 0;
    const auto r = std::from_chars(first, last, wide, std::chars_format::general);
    if (r.ec == std::errc() && std::isfinite(F(wide))) {
      v = F(wide);
    } else if (belowRange(first, ptr)) {
      v = F(0);
    } else {
      return false;
    }
  } else if (ec != std::errc()) {
    return false;
  }
  value = negative ? -v : v;
  text = s.substr(size_t(ptr - s.data()));
  return true;
}

}  // namespace

bool LineReader::fill() {
  if (eof_) return false;
  // Moves the unread bytes to the front, which invalidates the last returned view and changes
  // begin_.
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // Leaves at least half a block free for the read: the first call allocates 262144 bytes, and a
  // longer unread remainder doubles the buffer.
  if (buf_.size() - end_ < kBlock / 2) buf_.resize(buf_.size() < kBlock ? kBlock : 2 * buf_.size());
  in_.read(buf_.data() + end_, std::streamsize(buf_.size() - end_));
  const auto got = in_.gcount();
  end_ += size_t(got > 0 ? got : 0);
  // A short read still delivers its bytes; only the next call reports the end.
  if (!in_) eof_ = true;
  return got > 0;
}

bool LineReader::next(std::string_view& line) {
  size_t scanned = begin_;
  for (;;) {
    const void* lf = scanned < end_ ? std::memchr(buf_.data() + scanned, '\n', end_ - scanned) : nullptr;
    if (lf) {
      const size_t at = size_t(static_cast<const char*>(lf) - buf_.data());
      size_t stop = at;
      if (stop > begin_ && buf_[stop - 1] == '\r') --stop;
      line = std::string_view(buf_.data() + begin_, stop - begin_);
      begin_ = at + 1;
      return true;
    }
    // Kept relative to begin_ because fill may slide the data: with begin_ 100 and end_ 300 the
    // search resumes at 200, not at 300, and skips what was already searched.
    const size_t offset = end_ - begin_;
    if (!fill()) break;
    scanned = begin_ + offset;
  }
  if (begin_ == end_) return false;
  size_t stop = end_;
  if (buf_[stop - 1] == '\r') --stop;
  line = std::string_view(buf_.data() + begin_, stop - begin_);
  begin_ = end_;
  return true;
}

bool readNumber(std::string_view& text, float& value) { return readFloating(text, value); }
bool readNumber(std::string_view& text, double& value) { return readFloating(text, value); }

bool readNumber(std::string_view& text, int64_t& value) {
  std::string_view s = trimLeft(text);
  bool negative = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || !isDigit(s[i])) return false;
  uint64_t magnitude = 0;
  // Negative numbers may reach 2^63, one more than positive ones, so the smallest int64_t is
  // readable.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  for (; i < s.size() && isDigit(s[i]); ++i) {
    const uint64_t d = uint64_t(s[i] - '0');
    // Tested before multiplying, so magnitude cannot wrap. At 922337203685477580 a positive number
    // may still take the digit 7, but 8 is refused.
    if (magnitude > (limit - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  text = s.substr(i);
  return true;
}

std::string_view nextWord(std::string_view& text) noexcept {
  const std::string_view s = trimLeft(text);
  size_t n = 0;
  while (n < s.size() && !isSpace(s[n])) ++n;
  text = s.substr(n);
  return s.substr(0, n);
}

std::optional<uint64_t> bytesLeft(std::istream& in) {
  if (in.fail()) return std::nullopt;
  // Drops a lone end-of-file flag, which would make tellg fail.
  in.clear();
  const auto current = in.tellg();
  if (current < 0) {
    in.clear();
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  in.clear();
  in.seekg(current);
  if (end < 0 || !in) {
    in.clear();
    return std::nullopt;
  }
  return end > current ? uint64_t(end - current) : 0;
}

}  // namespace wold::io
