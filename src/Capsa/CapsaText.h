#pragma once

#include <string>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaApi.h"

namespace wold {

// UTF-8 host text in the code page that file paths are opened with. The file
// system takes UTF-8 here, so valid UTF-8 comes back unchanged; each
// malformed sequence becomes U+FFFD. Null or empty input, and a CString whose
// length is 0, give the empty string; a CString is otherwise read up to its
// terminating zero byte.
CAPSA_API std::string ConvertUTF8ToANSI(const CString& text);
CAPSA_API std::string ConvertUTF8ToANSI(const char* text);

// The code points of UTF-8 text. Continuation bytes are not checked for their
// 10xxxxxx pattern and decoded values are passed on as they are; a sequence
// cut short by the end of the text, or a byte that cannot start one, logs its
// reason at error level and gives the empty result. Never reads past the
// input.
CAPSA_API std::u32string ConvertUTF8ToUTF32(const std::string& text);
CAPSA_API std::u32string ConvertUTF8ToUTF32(const char* text);

}  // namespace wold
