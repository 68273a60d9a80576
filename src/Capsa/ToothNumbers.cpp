/*
 * Holds the tooth numbers in arch order, with a lookup table for validity and a clamp that keeps
 * labels usable as indices into 100-entry tables.
 */
#include "Capsa/ToothNumbers.h"

#include <array>
#include <cstddef>

#include "Tessel/core/WoldLogger.h"

namespace wold::capsa {

const std::vector<int> PermanentTeeth = {18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28,
                                         38, 37, 36, 35, 34, 33, 32, 31, 41, 42, 43, 44, 45, 46, 47, 48};

// Must stay below PermanentTeeth, which it copies: objects in one file are initialised in order of
// definition.
const std::vector<int> AllTeeth = [] {
  std::vector<int> all = PermanentTeeth;
  all.insert(all.end(), {55, 54, 53, 52, 51, 61, 62, 63, 64, 65, 75, 74, 73, 72, 71, 81, 82, 83, 84, 85});
  return all;
}();

namespace {

// Indexed by the number itself: quadrants 1-4 up to 8, 5-8 up to 5.
constexpr std::array<bool, 100> kValid = [] {
  std::array<bool, 100> valid{};
  for (int q = 1; q <= 8; ++q)
    for (int p = 1; p <= (q <= 4 ? 8 : 5); ++p) valid[std::size_t(q * 10 + p)] = true;
  return valid;
}();

}  // namespace

// The range test comes first, since it guards the table index.
bool isValidToothNumber(int n) { return n >= 0 && n <= 99 && kValid[std::size_t(n)]; }

// Only the range is checked: 19 is no tooth number but passes, as do the end labels 98 and 99.
void clampToothLabels(std::vector<int>& labels, const char* where) {
  std::size_t outside = 0;
  for (int& label : labels)
    if (label < 0 || label > 99) {
      label = 0;
      ++outside;
    }
  if (outside > 0) logWarn("{}: {} labels outside 0..99 read as 0", where, outside);
}

}  // namespace wold::capsa
