#pragma once

#include <vector>

// FDI tooth numbers: the quadrant (1-4 permanent, 5-8 deciduous), then the
// position from the midline.
namespace wold::capsa {

// Along each arch: upper from the patient's right molars to the left ones,
// lower from the left molars to the right ones. 32 numbers.
extern const std::vector<int> PermanentTeeth;
// The permanent teeth, then the deciduous ones in the same order. 52 numbers.
extern const std::vector<int> AllTeeth;

// One of the 52 numbers of AllTeeth; anything outside 0..99 is not.
bool isValidToothNumber(int n);

// Labels index 100-entry tables: each label outside 0..99 becomes 0 (no
// tooth), with one warning naming `where` and the count when any did.
void clampToothLabels(std::vector<int>& labels, const char* where);

}  // namespace wold::capsa
