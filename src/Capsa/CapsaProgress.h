#pragma once

#include "Capsa/Capsa.h"
#include "Capsa/CapsaApi.h"
#include "Tessel/core/Progress.h"

namespace wold {

// The host's progress function as a progress callable: empty for null;
// otherwise it passes each fraction on and always answers true, so a host
// cannot cancel through the flat interface.
CAPSA_API ProgressFn toProgressCallback(ProgressCallback callback);

}  // namespace wold
