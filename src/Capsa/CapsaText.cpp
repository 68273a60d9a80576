/*
 * Turns UTF-8 text into well-formed UTF-8 bytes or into 32-bit code points. The two paths treat
 * bad input differently: the byte path replaces what it cannot accept and carries on, while the
 * code point path stops at the first error it detects, logs it and returns nothing. The pointer
 * overloads turn null into an empty result before any length is measured.
 */
#include "Capsa/CapsaText.h"

#include <cstring>

#include "Tessel/core/WoldLogger.h"

namespace wold {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool continuation(unsigned char c, unsigned char lo = 0x80, unsigned char hi = 0xBF) { return c >= lo && c <= hi; }

// Copies well-formed sequences and replaces each maximal ill-formed subpart
// with U+FFFD, as decoders that follow the Unicode recommendation do.
std::string sanitiseUtf8(const char* s, size_t n) {
  std::string out;
  // Only a first guess: one bad byte becomes three, so the output can outgrow n.
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(char(b));
      ++i;
      continue;
    }
    // Stays 0 for bytes that cannot start a sequence (0x80 to 0xC1 and 0xF5 to 0xFF). The bounds
    // lo and hi apply to the second byte only.
    int length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    }
    // Counts the bytes that fit so far. E2 82 41 stops at 2, so one replacement covers E2 82 and
    // the scan resumes at 41. E0 80 stops at 1, and the 80 then gets a replacement of its own.
    size_t good = length ? 1 : 0;
    while (good > 0 && good < size_t(length) && i + good < n &&
           continuation(static_cast<unsigned char>(s[i + good]), good == 1 ? lo : 0x80, good == 1 ? hi : 0xBF))
      ++good;
    if (length && good == size_t(length)) {
      out.append(s + i, good);
      i += good;
    } else {
      out += kReplacement;
      i += good ? good : 1;
    }
  }
  return out;
}

}  // namespace

std::string ConvertUTF8ToANSI(const CString& text) {
  if (!text.data || text.length == 0) return {};
  return ConvertUTF8ToANSI(text.data);
}

std::string ConvertUTF8ToANSI(const char* text) {
  if (!text) return {};
  return sanitiseUtf8(text, std::strlen(text));
}

std::u32string ConvertUTF8ToUTF32(const std::string& text) {
  std::u32string out;
  const size_t n = text.size();
  auto byte = [&](size_t k) { return char32_t(static_cast<unsigned char>(text[k])); };
  // Clears the output first, so text decoded before the error is not returned.
  auto fail = [&out](const char* why) {
    logError("{}", why);
    out.clear();
    return out;
  };
  for (size_t i = 0; i < n;) {
    const char32_t b = byte(i);
    if (b <= 0x7F) {
      out.push_back(b);
      i += 1;
    } else if ((b & 0xE0) == 0xC0) {
      if (i + 1 >= n) return fail("Invalid UTF-8: Expected 2-byte sequence but found less data.");
      // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      out.push_back(((b & 0x1F) << 6) | (byte(i + 1) & 0x3F));
      i += 2;
    } else if ((b & 0xF0) == 0xE0) {
      if (i + 2 >= n) return fail("Invalid UTF-8: Expected 3-byte sequence but found less data.");
      out.push_back(((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F));
      i += 3;
    } else if ((b & 0xF8) == 0xF0) {
      if (i + 3 >= n) return fail("Invalid UTF-8: Expected 4-byte sequence but found less data.");
      out.push_back(((b & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
                    (byte(i + 3) & 0x3F));
      i += 4;
    } else {
      return fail("Invalid UTF-8: Unexpected byte sequence.");
    }
  }
  return out;
}

std::u32string ConvertUTF8ToUTF32(const char* text) {
  if (!text) return {};
  return ConvertUTF8ToUTF32(std::string(text));
}

}  // namespace wold
