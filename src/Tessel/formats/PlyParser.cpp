/*
 * Reads a PLY stream through a sliding window: first the header into a list of elements, then the
 * data of one element at a time. The constructor does the header; after that the caller takes
 * currentElement, calls loadElement if it wants the rows, copies values out and calls
 * advanceElement, in file order, as nothing goes back. loadRows brings ASCII and binary data into
 * the same form, packed rows in native byte order with lists kept apart, so the copy methods deal
 * with one layout. A failure clears valid_ and keeps a message; from then on no element is
 * offered.
 */
#include "Tessel/formats/PlyParser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Tessel/formats/BinaryIO.h"

namespace wold {

namespace {

// Plain ASCII ranges, so that the answer does not depend on the locale.
bool isLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) noexcept { return isLetter(c) || isDigit(c) || c == '_'; }
// The carriage return is a blank, so lines ending in CR LF read like those ending in LF. The line
// feed is not, because it ends a row.
bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }
// Characters a number token can hold, and those that may not follow one.
bool isNumberChar(char c) noexcept { return isIdentifierChar(c) || c == '.' || c == '+' || c == '-'; }

// Relies on the integer types standing first in the enumeration, with UInt32 the last of them.
bool isIntegerType(PlyValueType t) noexcept { return t <= PlyValueType::UInt32; }

// Integer syntax of headers and ASCII data: optional sign, leading zeros
// skipped, then at most 10 digits, not followed by a letter or "_"; the value
// keeps the low 32 bits.
bool parseInteger(const char* s, size_t len, size_t& used, uint32_t& value) noexcept {
  size_t i = 0;
  bool negative = false;
  if (i < len && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Remembers skipped zeros, so that "0" or "-00" counts as a number although no digit is left to
  // count.
  bool zeros = false;
  while (i < len && s[i] == '0') {
    zeros = true;
    ++i;
  }
  uint64_t v = 0;
  size_t digits = 0;
  // A very long run of digits may wrap v, but more than 10 are refused below, and 10 fit easily
  // into 64 bits.
  for (; i < len && isDigit(s[i]); ++i, ++digits) v = 10 * v + uint64_t(s[i] - '0');
  if (digits > 10 || (digits == 0 && !zeros)) return false;
  // A "." may follow: headerInteger reads the version "1.0" as 1, leaves the point to parseHeader
  // and then reads 0.
  if (i < len && (isLetter(s[i]) || s[i] == '_')) return false;
  // "-1" becomes 0xFFFFFFFF, which is -1 again when read as signed; 4294967297 becomes 1.
  value = uint32_t(negative ? 0 - v : v);
  used = i;
  return true;
}

// Converting a double outside the float range is undefined in C++, so such values become infinity
// first: 1e39 gives +infinity. NaN passes both tests and stays NaN.
float toFloat(double v) noexcept {
  if (v > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  if (v < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
  return float(v);
}

// Rows are packed without padding, so a value may lie at any address, such as a float at offset 1
// behind a uchar; memcpy reads it without needing alignment.
template <class T>
T load(const uint8_t* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Each of these types fits a double exactly, so callers can test ranges on the result without
// rounding errors.
double valueAsDouble(PlyValueType type, const uint8_t* p) noexcept {
  switch (type) {
    case PlyValueType::Int8: return double(load<int8_t>(p));
    case PlyValueType::UInt8: return double(load<uint8_t>(p));
    case PlyValueType::Int16: return double(load<int16_t>(p));
    case PlyValueType::UInt16: return double(load<uint16_t>(p));
    case PlyValueType::Int32: return double(load<int32_t>(p));
    case PlyValueType::UInt32: return double(load<uint32_t>(p));
    case PlyValueType::Float32: return double(load<float>(p));
    case PlyValueType::Float64: return load<double>(p);
    default: return 0;
  }
}

// Of the types left to the default, only Float64 can exceed the float range and needs the limits
// in toFloat.
float valueAsFloat(PlyValueType type, const uint8_t* p) noexcept {
  switch (type) {
    case PlyValueType::Int32: return float(load<int32_t>(p));
    case PlyValueType::UInt32: return float(load<uint32_t>(p));
    case PlyValueType::Float32: return load<float>(p);
    default: return toFloat(valueAsDouble(type, p));
  }
}

}  // namespace

// The table follows the order of the enumeration, and a type numbered 8 or above gives 0. Dividing
// by the result is fine for the value types set by typeName, none of which has size 0.
size_t plyValueSize(PlyValueType type) noexcept {
  static constexpr size_t sizes[] = {1, 1, 2, 2, 4, 4, 4, 8, 0};
  return sizes[std::min<size_t>(size_t(type), 8)];
}

// ---- Window -----------------------------------------------------------------

PlyParser::PlyParser(std::istream& in) : in_(in) {
  elements_.reserve(4);
  if (!in_.good()) return;
  // The stream must be seekable, because its end bounds the row counts and list lengths accepted
  // later. Offsets count from the start of the stream, so parsing may begin part way into it.
  // Returning early leaves no message, and failure() then gives its general text.
  const auto start = in_.tellg();
  if (start < 0) return;
  in_.seekg(0, std::ios::end);
  const auto end = in_.tellg();
  in_.seekg(start);
  if (end < 0 || !in_) return;
  windowOffset_ = uint64_t(start);
  streamEnd_ = std::max(uint64_t(end), windowOffset_);
  window_.resize(kWindowSize + 1);
  valid_ = true;
  refill();
  parseHeader();
}

// Returns false so that callers can write `return fail(...)`. The first message stays, so an outer
// fail() does not replace the more exact text from deeper down. Building the text may throw; then
// only the text is lost and valid_ is cleared all the same.
bool PlyParser::fail(const char* why) noexcept {
  if (failure_.empty()) try {
      std::string where;
      if (inHeader_)
        where = fmt::format("header line {}", headerLine_);
      else if (current_ < elements_.size() && rowKnown_)
        where = fmt::format("element \"{}\" row {}", elements_[current_].name, row_ + 1);
      else if (current_ < elements_.size())
        where = fmt::format("element \"{}\" at byte {}", elements_[current_].name, windowOffset_ + pos_);
      else
        where = fmt::format("byte {}", windowOffset_ + pos_);
      if (!why) why = inHeader_ ? "the header breaks the PLY format" : "a value cannot be read";
      failure_ = where + ": " + why;
    } catch (...) {
    }
  valid_ = false;
  return false;
}

std::string PlyParser::failure() const {
  if (valid_) return {};
  return failure_.empty() ? std::string("the stream cannot be read or measured") : failure_;
}

bool PlyParser::refill() {
  // False means that no byte was added: the input is used up, the stream has failed, or unread
  // bytes fill the window. Otherwise the unread bytes move to the front, so pointers into the
  // window go stale, while counts relative to pos_ stay right.
  if (endOfInput_ || in_.fail()) return false;
  const size_t keep = end_ - pos_;
  if (keep == kWindowSize) return false;  // one token fills the window
  std::memmove(window_.data(), window_.data() + pos_, keep);
  windowOffset_ += pos_;
  pos_ = 0;
  end_ = keep;
  const uint64_t at = windowOffset_ + end_;
  // Asks for nothing beyond the measured end, since a short read would set the fail bit of the
  // stream.
  const uint64_t want = std::min<uint64_t>(kWindowSize - end_, streamEnd_ > at ? streamEnd_ - at : 0);
  size_t got = 0;
  if (want > 0) {
    in_.read(window_.data() + end_, std::streamsize(want));
    got = size_t(std::max<std::streamsize>(in_.gcount(), 0));
  }
  end_ += got;
  // A window that is not full after reading means there is nothing more to come.
  if (end_ < kWindowSize) endOfInput_ = true;
  return got > 0;
}

// False only tells that fewer than n bytes remain; it does not fail the parser, so callers may
// still look at what is there.
bool PlyParser::ensure(size_t n) {
  while (end_ - pos_ < n)
    if (!refill()) return end_ - pos_ >= n;
  return true;
}

// Counts accepted characters from pos_ without consuming them. The count is relative to pos_, so
// it survives a refill and a word may span two fills of the window.
size_t PlyParser::run(bool (*accept)(char)) {
  size_t n = 0;
  for (;;) {
    while (pos_ + n < end_ && accept(window_[pos_ + n])) ++n;
    // Stopping before the end of the window means a character was refused; stopping right at it
    // decides nothing until more has been fetched.
    if (pos_ + n < end_ || endOfInput_) return n;
    if (!refill()) {
      if (end_ - pos_ >= kWindowSize) fail("a word longer than the 128 KiB window");
      return n;
    }
  }
}

bool PlyParser::readBytes(void* destination, uint64_t n) {
  char* d = static_cast<char*>(destination);
  while (n > 0) {
    // Refills only once the window is used up, so a request larger than the window is served in
    // pieces.
    if (pos_ == end_ && !refill()) return fail("the data ends early");
    const size_t k = size_t(std::min<uint64_t>(n, end_ - pos_));
    std::memcpy(d, window_.data() + pos_, k);
    pos_ += k;
    d += k;
    n -= k;
  }
  return true;
}

bool PlyParser::skipBytes(uint64_t n) {
  if (n <= end_ - pos_) {
    pos_ += size_t(n);
    return true;
  }
  // Seeking past the end of a file need not fail, so the length is compared with the measured size
  // first.
  if (n > bytesLeft()) return fail("the data ends early");
  const uint64_t target = windowOffset_ + pos_ + n;
  in_.clear();
  in_.seekg(std::streamoff(target));
  if (!in_) return fail();
  windowOffset_ = target;
  // The buffered bytes belong to the old position and must go before refill, which would otherwise
  // keep them as unread.
  pos_ = end_ = 0;
  endOfInput_ = false;
  // The result does not matter: a skip that lands exactly on the end is valid and leaves nothing
  // to read.
  refill();
  return true;
}

// ---- Header -----------------------------------------------------------------

bool PlyParser::keyword(std::string_view word) {
  if (!valid_) return false;
  // One character more than the word, to tell "list" from a longer name that starts with it.
  // Nothing is consumed without a match, so the caller can try something else at the same place.
  ensure(word.size() + 1);
  if (end_ - pos_ < word.size() || std::memcmp(window_.data() + pos_, word.data(), word.size()) != 0) return false;
  if (pos_ + word.size() < end_ && isIdentifierChar(window_[pos_ + word.size()])) return false;
  pos_ += word.size();
  return true;
}

bool PlyParser::blanks(bool required) {
  if (!valid_) return false;
  const size_t n = run(isBlank);
  pos_ += n;
  if (required && n == 0) return fail("a blank is missing");
  // Not simply true, because run fails by itself on a stretch of blanks that fills the window.
  return valid_;
}

bool PlyParser::identifier(std::string& out) {
  if (!valid_) return false;
  if (!ensure(1) || !(isLetter(window_[pos_]) || window_[pos_] == '_')) return fail("a name is missing");
  const size_t n = run(isIdentifierChar);
  if (!valid_) return false;
  out.assign(window_.data() + pos_, n);
  pos_ += n;
  return true;
}

bool PlyParser::headerInteger(int32_t& out) {
  if (!valid_) return false;
  const size_t len = run(isNumberChar);
  size_t used = 0;
  uint32_t v = 0;
  if (!valid_ || !parseInteger(window_.data() + pos_, len, used, v)) return fail("a number is missing or malformed");
  pos_ += used;
  // The low 32 bits read as signed: a row count of 3000000000 arrives as -1294967296 and is
  // treated as negative.
  out = int32_t(v);
  return true;
}

bool PlyParser::typeName(PlyValueType& out) {
  static constexpr std::pair<std::string_view, PlyValueType> names[] = {
      {"char", PlyValueType::Int8},      {"uchar", PlyValueType::UInt8},   {"short", PlyValueType::Int16},
      {"ushort", PlyValueType::UInt16},  {"int", PlyValueType::Int32},     {"uint", PlyValueType::UInt32},
      {"float", PlyValueType::Float32},  {"float32", PlyValueType::Float32}, {"double", PlyValueType::Float64},
      {"uint8", PlyValueType::UInt8},    {"uint16", PlyValueType::UInt16}, {"uint32", PlyValueType::UInt32},
      {"int8", PlyValueType::Int8},      {"int16", PlyValueType::Int16},   {"int32", PlyValueType::Int32}};
  std::string word;
  if (!identifier(word)) return false;
  for (const auto& [name, type] : names)
    if (word == name) {
      out = type;
      return true;
    }
  failure_.clear();
  // Formatting may throw; the failure is then still recorded, with the general text.
  try {
    const std::string why = fmt::format("unknown value type \"{}\"", word);
    return fail(why.c_str());
  } catch (...) {
    return fail();
  }
}

// Drops what is left of the current line, then any lines starting with "comment" or "obj_info", in
// the header and in ASCII data alike. A line without a line feed counts as data that ends early,
// the last row included.
bool PlyParser::nextLine() {
  for (;;) {
    for (;;) {
      const void* lf = pos_ < end_ ? std::memchr(window_.data() + pos_, '\n', end_ - pos_) : nullptr;
      if (lf) {
        pos_ = size_t(static_cast<const char*>(lf) - window_.data()) + 1;
        if (inHeader_) ++headerLine_;
        break;
      }
      // No line feed in the window: all of it is given up before refilling, so a line may be
      // longer than the window.
      pos_ = end_;
      if (!refill()) return fail(inHeader_ ? "the file ends inside the header" : "the data ends early");
    }
    // Eight characters cover "obj_info", the longer of the two words; near the end there may be
    // fewer, which starts_with handles.
    ensure(8);
    const std::string_view rest(window_.data() + pos_, end_ - pos_);
    if (!rest.starts_with("comment") && !rest.starts_with("obj_info")) return true;
  }
}

void PlyParser::parseHeader() {
  if (!keyword("ply")) {
    fail("the file does not start with \"ply\"");
    return;
  }
  if (!nextLine()) return;
  std::string word;
  if (!keyword("format") || !blanks(true) || !identifier(word)) {
    fail();
    return;
  }
  if (word == "ascii") encoding_ = PlyEncoding::Ascii;
  else if (word == "binary_little_endian") encoding_ = PlyEncoding::BinaryLittleEndian;
  else if (word == "binary_big_endian") encoding_ = PlyEncoding::BinaryBigEndian;
  else {
    fail("unknown format (ascii, binary_little_endian or binary_big_endian)");
    return;
  }
  int32_t major = 0, minor = 0;
  if (!blanks(true) || !headerInteger(major) || !blanks(false) || !ensure(1) || window_[pos_] != '.') {
    fail();
    return;
  }
  ++pos_;
  if (!blanks(false) || !headerInteger(minor) || !nextLine()) return;
  versionMajor_ = major;
  versionMinor_ = minor;

  while (valid_ && keyword("element")) {
    PlyElementInfo element;
    int32_t rows = 0;
    if (!blanks(true) || !identifier(element.name) || !blanks(true) || !headerInteger(rows) || !nextLine()) return;
    if (rows < 0) continue;  // no element: its property lines then break the header
    element.rowCount = uint32_t(rows);
    element.properties.reserve(10);
    while (valid_ && keyword("property")) {
      PlyPropertyInfo property;
      if (!blanks(true)) return;
      // Without "list" the position has not moved, and the value type is read from the same place.
      // Only a list gets a countType.
      if (keyword("list") && (!blanks(true) || !typeName(property.countType) || !blanks(true))) return;
      if (!typeName(property.valueType) || !blanks(true) || !identifier(property.name) || !nextLine()) return;
      element.properties.push_back(std::move(property));
    }
    elements_.push_back(std::move(element));
  }
  if (!valid_) return;
  if (!keyword("end_header") || !blanks(false) || !ensure(1) || window_[pos_] != '\n') {
    fail("a line that is no element, property or end_header");
    return;
  }
  // Steps over the line feed alone, because binary data start at the very next byte; nextLine
  // would go on to look for comment lines in them.
  ++pos_;
  inHeader_ = false;
  if (encoding_ == PlyEncoding::Ascii) blanks(false);
  // True when the byte order of the file differs from that of the machine. Only the binary paths
  // read it.
  swap_ = (encoding_ == PlyEncoding::BinaryBigEndian) != (std::endian::native == std::endian::big);

  for (PlyElementInfo& element : elements_) {
    // Lists take no room in a row, since their values live in arrays of their own: uchar, list,
    // float gives offsets 0 and 1 and a stride of 5.
    uint64_t stride = 0;
    for (PlyPropertyInfo& p : element.properties) {
      if (p.isList()) {
        element.fixedSize = false;
        continue;
      }
      p.offset = uint32_t(stride);
      stride += plyValueSize(p.valueType);
      if (stride > std::numeric_limits<uint32_t>::max()) {
        fail();
        return;
      }
    }
    element.rowStride = uint32_t(stride);
    // Binary rows without properties take no bytes, so the bytes left cannot
    // bound their count; more rows than the file has bytes is no real file.
    if (encoding_ != PlyEncoding::Ascii && element.properties.empty() && element.rowCount > streamEnd_) {
      // fail takes the element name from current_, so it points at this element just while the
      // message is built.
      current_ = size_t(&element - elements_.data());
      fail("more rows without properties than the file has bytes");
      current_ = 0;
      return;
    }
  }
}

// ---- Data -------------------------------------------------------------------

bool PlyParser::asciiInteger(PlyValueType type, uint8_t* out) {
  const size_t len = run(isNumberChar);
  size_t used = 0;
  uint32_t v = 0;
  if (!valid_ || !parseInteger(window_.data() + pos_, len, used, v)) return fail("an integer value cannot be read");
  pos_ += used;
  // Reduced to the property's width, low bits kept.
  switch (plyValueSize(type)) {
    // In one byte, 300 is kept as 300 - 256 = 44.
    case 1: *out = uint8_t(v); break;
    case 2: {
      const uint16_t narrow = uint16_t(v);
      std::memcpy(out, &narrow, 2);
      break;
    }
    default: std::memcpy(out, &v, 4); break;
  }
  return true;
}

bool PlyParser::asciiFloat(PlyValueType type, uint8_t* out) {
  const size_t len = run(isNumberChar);
  if (!valid_) return false;
  // Taken only after run, whose refill may move the bytes within the window.
  const char* s = window_.data() + pos_;
  // "-1.5e2" goes 1, then 1 + 5 * 0.1 = 1.5, then 1.5 * 100 = 150, and the sign comes last: -150.
  size_t i = 0;
  bool negative = false;
  if (i < len && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  double v = 0;
  size_t digits = 0;
  for (; i < len && isDigit(s[i]); ++i, ++digits) v = 10 * v + double(s[i] - '0');
  if (i < len && s[i] == '.') {
    ++i;
    double f = 0.1;
    for (; i < len && isDigit(s[i]); ++i, ++digits) {
      v += double(s[i] - '0') * f;
      f *= 0.1;
    }
  }
  // Digits on one side of the point are enough, so ".5" and "5." pass. Words such as "nan" or
  // "inf" have none and fail here.
  if (digits == 0) return fail("a float value cannot be read");
  if (i < len && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    if (i >= len || !isDigit(s[i])) return fail("a float value cannot be read");
    int exponent = 0;
    // The cap keeps the int from overflowing on a long exponent; at 100000 the power is already
    // infinite, or 0 when negative.
    for (; i < len && isDigit(s[i]); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 100000);
    // 0 times an infinite power would be NaN.
    if (v != 0) v *= std::pow(10.0, negativeExponent ? -exponent : exponent);
  }
  // Refuses leftovers such as "1.2.3" or "1f" instead of taking the part that could be read.
  if (i < len && (s[i] == '.' || isIdentifierChar(s[i]))) return fail("a float value cannot be read");
  if (negative) v = -v;
  pos_ += i;
  if (type == PlyValueType::Float32) {
    const float f = toFloat(v);
    std::memcpy(out, &f, sizeof f);
  } else {
    std::memcpy(out, &v, sizeof v);
  }
  return true;
}

bool PlyParser::asciiValue(PlyValueType type, uint8_t* out) {
  const bool ok = isIntegerType(type) ? asciiInteger(type, out) : asciiFloat(type, out);
  // Consumes the blanks behind the value, so that the next one starts at pos_.
  return ok && blanks(false);
}

bool PlyParser::binaryValue(PlyValueType type, uint8_t* out) {
  const size_t size = plyValueSize(type);
  if (!readBytes(out, size)) return false;
  if (swap_) io::reverseBytes(reinterpret_cast<char*>(out), size);
  return true;
}

bool PlyParser::listLength(PlyValueType countType, uint64_t& length) {
  // Eight bytes hold a value of the widest type.
  uint8_t raw[8] = {};
  if (encoding_ == PlyEncoding::Ascii) {
    if (!isIntegerType(countType)) return fail("a list length of a float type");
    if (!asciiValue(countType, raw)) return false;
  } else if (!binaryValue(countType, raw)) {
    return false;
  }
  // Truncated toward zero; negative, NaN and values past 32 bits are invalid.
  const double v = std::trunc(valueAsDouble(countType, raw));
  // Written as a negated range test because comparisons with NaN are false, so NaN is refused as
  // well.
  if (!(v >= 0 && v <= double(std::numeric_limits<uint32_t>::max()))) return fail("a negative or too large list length");
  length = uint64_t(v);
  return true;
}

// Leaves the fixed-size properties in rowData_, one stride per row, and the values of each list
// end to end in listValues with their lengths in rowCounts. Binary elements without lists are read
// in one block, others value by value.
bool PlyParser::loadRows(PlyElementInfo& element) {
  const bool ascii = encoding_ == PlyEncoding::Ascii;
  const uint64_t rows = element.rowCount;
  const uint64_t stride = element.rowStride;
  // The fewest bytes a row can take in the file: nothing is allocated for
  // rows the stream cannot hold.
  uint64_t minRow = ascii ? element.properties.size() + 1 : stride;
  // A list may be empty, so only its length is certain to take bytes: a uchar and a list with a
  // uchar count need at least 2.
  if (!ascii)
    for (const PlyPropertyInfo& p : element.properties)
      if (p.isList()) minRow += plyValueSize(p.countType);
  // A block read or the size test cannot name a row, so messages give a byte position until rows
  // are read singly.
  rowKnown_ = false;
  // Dividing avoids an overflowing product: 1000 rows of 12 bytes pass only with 12000 bytes left.
  // minRow is 0 just for a binary element without properties, whose row count parseHeader bounds.
  if (minRow > 0 && rows > bytesLeft() / minRow) return fail("more rows than the rest of the file can hold");

  rowData_.resize(size_t(stride * rows));
  if (element.fixedSize && !ascii) {
    if (!readBytes(rowData_.data(), rowData_.size())) return false;
    // Property by property, so an element without multi-byte values costs
    // nothing whatever its row count.
    if (swap_)
      for (const PlyPropertyInfo& p : element.properties) {
        const size_t size = plyValueSize(p.valueType);
        if (size > 1)
          for (uint64_t r = 0; r < rows; ++r)
            io::reverseBytes(reinterpret_cast<char*>(rowData_.data() + r * stride + p.offset), size);
      }
    return true;
  }
  for (PlyPropertyInfo& p : element.properties)
    if (p.isList()) {
      p.rowCounts.reserve(size_t(rows));
      // Room for three values a row, as in a triangle mesh, but no more than the bytes left. It is
      // only a reservation; longer lists still grow the array.
      p.listValues.reserve(size_t(std::min<uint64_t>(3 * rows * plyValueSize(p.valueType), bytesLeft())));
    }
  rowKnown_ = true;
  for (uint64_t r = 0; r < rows; ++r) {
    row_ = r;
    uint8_t* row = rowData_.data() + r * stride;
    for (PlyPropertyInfo& p : element.properties) {
      if (!p.isList()) {
        if (!(ascii ? asciiValue(p.valueType, row + p.offset) : binaryValue(p.valueType, row + p.offset)))
          return false;
        continue;
      }
      uint64_t length = 0;
      if (!listLength(p.countType, length)) return false;
      const size_t size = plyValueSize(p.valueType);
      // An ASCII value takes at least one character, a binary one its full size. The test precedes
      // the resize, so an absurd length allocates nothing.
      if (length > bytesLeft() / (ascii ? 1 : size)) return fail("a list longer than the rest of the file");
      p.rowCounts.push_back(uint32_t(length));
      const size_t at = p.listValues.size();
      p.listValues.resize(at + size_t(length) * size);
      // Taken after the resize, which may move the array.
      uint8_t* values = p.listValues.data() + at;
      if (ascii) {
        for (uint64_t k = 0; k < length; ++k)
          if (!asciiValue(p.valueType, values + k * size)) return false;
      } else {
        if (!readBytes(values, length * size)) return false;
        if (swap_ && size > 1)
          for (uint64_t k = 0; k < length; ++k) io::reverseBytes(reinterpret_cast<char*>(values + k * size), size);
      }
    }
    // Anything on the line after the last property is ignored. Values cannot run on into the next
    // line, because a line feed is not a blank.
    if (ascii && !nextLine()) return false;
  }
  return true;
}

// Points into elements_, so it stays usable while the element is current; advanceElement then
// empties the lists it leads to.
const PlyElementInfo* PlyParser::currentElement() const noexcept {
  return valid_ && current_ < elements_.size() ? &elements_[current_] : nullptr;
}

bool PlyParser::loadElement() {
  if (!valid_ || current_ >= elements_.size()) return false;
  if (loaded_) return true;
  // Adds the general text only if loadRows left no message of its own.
  if (!loadRows(elements_[current_])) return fail();
  loaded_ = true;
  return true;
}

// Brings the stream to the first byte of the next element. After loadElement it is there already
// and only memory is released; otherwise the rows must be passed over by the cheapest way their
// layout allows.
void PlyParser::advanceElement() {
  if (!valid_ || current_ >= elements_.size()) return;
  PlyElementInfo& element = elements_[current_];
  if (loaded_) {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(rowData_);
    for (PlyPropertyInfo& p : element.properties) {
      std::vector<uint8_t>().swap(p.listValues);
      std::vector<uint32_t>().swap(p.rowCounts);
    }
    loaded_ = false;
  } else if (encoding_ == PlyEncoding::Ascii) {
    rowKnown_ = true;
    // Counts lines only; the values of a skipped ASCII element are not examined.
    for (uint32_t r = 0; r < element.rowCount; ++r) {
      row_ = r;
      if (!nextLine()) return;
    }
  } else if (element.fixedSize) {
    rowKnown_ = false;
    // Without lists all rows have the same size, so one jump is enough; the product of two 32-bit
    // numbers fits 64 bits.
    if (!skipBytes(uint64_t(element.rowStride) * element.rowCount)) return;
  } else {
    rowKnown_ = true;
    // The size of a row with lists is known only from its counts, so each list length must be read
    // even when skipping.
    for (uint32_t r = 0; r < element.rowCount; ++r)
      for (const PlyPropertyInfo& p : element.properties) {
        row_ = r;
        // A single value counts as a length of 1, so one product serves both cases: a list of 3
        // ints skips 3 * 4 = 12 bytes.
        uint64_t length = 1;
        if (p.isList() && !listLength(p.countType, length)) return;
        if (!skipBytes(length * plyValueSize(p.valueType))) return;
      }
  }
  // Reached only on success; after a failure current_ still names the element where it happened.
  ++current_;
}

uint32_t PlyParser::propertyIndex(std::string_view name) const noexcept {
  const PlyElementInfo* element = currentElement();
  if (!element) return kNotFound;
  for (size_t i = 0; i < element->properties.size(); ++i)
    if (element->properties[i].name == name) return uint32_t(i);
  return kNotFound;
}

// Goes on after a miss, so each index is set and the missing names can be told by kNotFound.
bool PlyParser::propertyIndices(size_t n, const std::string_view* names, uint32_t* indices) const noexcept {
  bool all = true;
  for (size_t i = 0; i < n; ++i) {
    indices[i] = propertyIndex(names[i]);
    all = all && indices[i] != kNotFound;
  }
  return all;
}

// Writes n floats per row in the order of `indices`, so the destination must hold n times the row
// count. Lists are refused, as they have no place in the row.
bool PlyParser::copyPropertiesAsFloat(size_t n, const uint32_t* indices, float* destination) const {
  const PlyElementInfo* element = currentElement();
  if (!element || !loaded_) return false;
  const auto& props = element->properties;
  bool allFloat = true, adjacent = true;
  for (size_t i = 0; i < n; ++i) {
    if (indices[i] >= props.size() || props[indices[i]].isList()) return false;
    allFloat = allFloat && props[indices[i]].valueType == PlyValueType::Float32;
    // The 4 is the size of a float, so this counts only together with allFloat. The order asked
    // for must be the order in the row.
    if (i > 0) adjacent = adjacent && props[indices[i]].offset == props[indices[i - 1]].offset + 4;
  }
  const size_t rows = element->rowCount;
  const size_t stride = element->rowStride;
  const uint8_t* data = rowData_.data();
  if (n == 0 || rows == 0) return true;
  if (allFloat && adjacent) {
    const size_t first = props[indices[0]].offset;
    // Rows of just x, y, z as floats (4 * 3 = stride 12) are copied in one block; with three uchar
    // colours behind them the stride is 15 and 12 bytes are taken from each row.
    if (first == 0 && 4 * n == stride) {
      std::memcpy(destination, data, rows * stride);
    } else {
      for (size_t r = 0; r < rows; ++r) std::memcpy(destination + r * n, data + r * stride + first, 4 * n);
    }
    return true;
  }
  for (size_t r = 0; r < rows; ++r)
    for (size_t i = 0; i < n; ++i) {
      const PlyPropertyInfo& p = props[indices[i]];
      destination[r * n + i] = valueAsFloat(p.valueType, data + r * stride + p.offset);
    }
  return true;
}

bool PlyParser::valueAsInt(PlyValueType type, const uint8_t* value, int& out) noexcept {
  switch (type) {
    case PlyValueType::Int32: out = load<int32_t>(value); return true;
    // Values above 2147483647 turn negative, 4294967295 into -1, so a test for c >= 0 refuses them
    // as corners.
    case PlyValueType::UInt32: out = int32_t(load<uint32_t>(value)); return true;
    case PlyValueType::Float32:
    case PlyValueType::Float64: {
      const double v = std::trunc(valueAsDouble(type, value));
      // The limits of int32_t are exact as doubles, and the negated form refuses NaN, whose
      // conversion to int would be undefined.
      if (!(v >= double(std::numeric_limits<int32_t>::min()) && v <= double(std::numeric_limits<int32_t>::max())))
        return false;
      out = int(v);
      return true;
    }
    case PlyValueType::None: return false;
    default: out = int(valueAsDouble(type, value)); return true;
  }
}

// Writes the values of all rows end to end; where a row ends can be told only from rowCounts.
bool PlyParser::copyListAsInt(uint32_t index, int* destination) const {
  const PlyElementInfo* element = currentElement();
  if (!element || !loaded_ || index >= element->properties.size()) return false;
  const PlyPropertyInfo& p = element->properties[index];
  if (!p.isList()) return false;
  const size_t size = plyValueSize(p.valueType);
  const size_t count = p.listValues.size() / size;
  // Without values data() may be null, which memcpy must not be given.
  if (count == 0) return true;
  // Copying the bits gives the same result as valueAsInt for both types, without a loop.
  if (p.valueType == PlyValueType::Int32 || p.valueType == PlyValueType::UInt32) {
    std::memcpy(destination, p.listValues.data(), count * size);
    return true;
  }
  for (size_t k = 0; k < count; ++k)
    if (!valueAsInt(p.valueType, p.listValues.data() + k * size, destination[k])) return false;
  return true;
}

// The row lengths exist only after loadElement; before that, and for a property that is not a
// list, the answer is false.
bool PlyParser::hasNonTriangleRows(uint32_t index) const noexcept {
  const PlyElementInfo* element = currentElement();
  if (!element || index >= element->properties.size()) return false;
  const PlyPropertyInfo& p = element->properties[index];
  return p.isList() && std::any_of(p.rowCounts.begin(), p.rowCounts.end(), [](uint32_t n) { return n != 3; });
}

}  // namespace wold
