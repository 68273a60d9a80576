#pragma once

#include <string>

#include <tl/expected.hpp>

namespace wold {

// The error of an expected result whose progress callable asked to stop.
inline tl::unexpected<std::string> canceledError() { return tl::unexpected<std::string>("Operation was canceled"); }

}  // namespace wold
