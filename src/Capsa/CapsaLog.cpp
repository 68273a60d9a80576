/*
 * Adapts the host's plain function pointers to the callables used inside the library, for progress
 * and for log text. A null pointer becomes an empty callable, and the log exports run inside
 * guard.
 */
#include <limits>
#include <string>

#include "Capsa/Capsa.h"
#include "Capsa/CapsaGuard.h"
#include "Capsa/CapsaProgress.h"
#include "Tessel/core/WoldLogger.h"

namespace wold {

ProgressFn toProgressCallback(ProgressCallback callback) {
  if (!callback) return {};
  // Whatever the host does, the operation is told true, so progress cannot be used to cancel.
  return [callback](float fraction) {
    callback(fraction);
    return true;
  };
}

namespace {

// Keeps only the host function; the text points into the logger's string and
// lives as long as the call.
WoldLogger::Callback forwardTo(LogCallback callback) {
  if (!callback) return {};
  return [callback](int level, const std::string& text) {
    // CString carries a 32-bit length, so a 3,000,000,000-byte text is passed on as 2,147,483,647
    // bytes instead of a negative count.
    const auto length = int32_t(std::min<size_t>(text.size(), size_t(std::numeric_limits<int32_t>::max())));
    callback(level, CString{text.c_str(), length, 0});
  };
}

}  // namespace

}  // namespace wold

using namespace wold;

void Wold_SetInterceptLogCallback(LogCallback callback) {
  capsa::guard("Wold_SetInterceptLogCallback", [&] { WoldLogger::SetInterceptor(forwardTo(callback)); });
}

void Wold_SetSecondOutputLogCallback(LogCallback callback) {
  capsa::guard("Wold_SetSecondOutputLogCallback", [&] { WoldLogger::SetSecondOutput(forwardTo(callback)); });
}

void Wold_SetLogging(bool on) {
  capsa::guard("Wold_SetLogging", [&] { WoldLogger::SetLogging(on); });
}
