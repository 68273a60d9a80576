#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "Tessel/core/Progress.h"

namespace wold {
class Tessel;
}

namespace wold::capsa {

// How a tooth fared when it was closed: the number of repair passes its cap
// needed (0 when it needed no cap) and whether it is now closed.
struct ToothClosing {
  int passes = 0;
  bool closed = false;
  bool skirted = false;  // closed by walls into the gum and a flat floor
  // The open crown before its cap, its small holes filled; null for a tooth
  // without a rim.
  std::shared_ptr<Tessel> crown;
};

// Closes a tooth cut out of a scan in place: its small holes are filled and
// smoothed, its longest rim gets a cap that is pushed along the cap's normal
// and smoothed until no inner cap edge crosses the tooth's own surface (at
// most 11 passes). When that tooth is not closed or still crosses itself
// anywhere, the crown is closed by a skirt instead (`skirtCrown`). A tooth
// without any rim is already closed. Fails, with error lines, when neither
// closing crosses nothing.
ToothClosing closeTooth(const std::shared_ptr<Tessel>& tooth, int label);

// Closes an open crown of one rim by straight walls from its rim into the
// gum side and a flat floor 0.5 beyond the rim's deepest corner, seen along
// the rim's axis or one tilted from it by up to 30 degrees; where the crown
// touches itself at a corner or folds over its rim, the few faces in the way
// are trimmed off first (a tenth of the crown at most). Null when no skirt
// clears the crown, or the crown has fewer than 300 faces.
std::shared_ptr<Tessel> skirtCrown(const Tessel& crown, int label);

// Teeth labelled 1 to 99 (per face id; other labels and faces past the list
// count as 0) are cut off, closed and united back into the closed, waxed-up
// rest. A union that fails or crosses itself is tried again with the tooth
// moved by a micrometre, then with its skirt; a seam remesh that crosses is
// undone. Specks the wax-up leaves and pockets a union encloses are dropped,
// and crossings of the wax-up are cut out and refilled, so the result is one
// closed part. A tooth that cannot be closed or united is left out, its
// place closed, with an error line. Null when the rest cannot be waxed up.
// `outLabels` receives one 0 per face slot of the result. Progress is not
// called.
std::shared_ptr<Tessel> CreateWaterTightDentalModel(const Tessel& model, const std::vector<int>& labels,
                                                    std::vector<int>& outLabels, ProgressFn progress);

// Where the meshes of failed teeth go ("fix_failed_tooth_<label>.stl" for a
// cap that stays crossed, "failed_tooth_<label>.stl" for a failed union);
// empty, the default, writes none.
void setWaterTightDumpFolder(std::filesystem::path folder);
std::filesystem::path waterTightDumpFolder();

}  // namespace wold::capsa
