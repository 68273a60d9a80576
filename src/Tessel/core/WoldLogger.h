#pragma once

#include <functional>
#include <string>

#include <fmt/format.h>

#include "Tessel/TesselApi.h"
#include "Tessel/math/Id.h"
#include "Tessel/math/Vector3.h"

namespace wold {

// Process-wide logging facade. Levels: 1 debug, 2 info, 3 warning, 4 error.
// Without an interceptor messages go to a coloured console logger; the second
// output receives every message regardless. Setters are meant to be called
// while no other thread logs (they are still made safe against a concurrent
// dispatch).
class TESSEL_API WoldLogger {
 public:
  using Callback = std::function<void(int level, const std::string& message)>;

  enum Level : int { LevelDebug = 1, LevelInfo = 2, LevelWarn = 3, LevelError = 4 };

  WoldLogger() = default;
  WoldLogger(const WoldLogger&) = default;
  WoldLogger& operator=(const WoldLogger&) { return *this; }
  WoldLogger& operator=(WoldLogger&&) noexcept { return *this; }

  static void Init();
  static void Debug(const std::string& text);
  static void Info(const std::string& text);
  static void Warn(const std::string& text);
  static void Error(const std::string& text);
  static void Dispatch(int level, const std::string& text);

  static void SetInterceptor(const Callback& callback);
  static void SetSecondOutput(const Callback& callback);
  static void SetLogging(bool enabled);
};

// Formats and dispatches in one step; the library's logging sites use these.
template <class... Args>
void logMessage(int level, fmt::format_string<Args...> f, Args&&... args) {
  WoldLogger::Init();
  WoldLogger::Dispatch(level, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void logDebug(fmt::format_string<Args...> f, Args&&... args) { logMessage(1, f, std::forward<Args>(args)...); }
template <class... Args>
void logInfo(fmt::format_string<Args...> f, Args&&... args) { logMessage(2, f, std::forward<Args>(args)...); }
template <class... Args>
void logWarn(fmt::format_string<Args...> f, Args&&... args) { logMessage(3, f, std::forward<Args>(args)...); }
template <class... Args>
void logError(fmt::format_string<Args...> f, Args&&... args) { logMessage(4, f, std::forward<Args>(args)...); }

}  // namespace wold

namespace wold::detail {
// Keeps the text of a replacement field after the colon as the spec.
struct KeptSpecFormatter {
  std::string spec;
  constexpr auto parseSpec(fmt::format_parse_context& ctx, const char* fallback) {
    auto it = ctx.begin();
    auto end = it;
    while (end != ctx.end() && *end != '}') ++end;
    spec.assign(it, end);
    if (spec.empty()) spec = fallback;
    return end;
  }
};
}  // namespace wold::detail

// Ids print as "[12]" ("[-1]" when invalid); {:S} applies S to the number.
template <class Tag>
struct fmt::formatter<wold::Id<Tag>> : wold::detail::KeptSpecFormatter {
  constexpr auto parse(fmt::format_parse_context& ctx) { return parseSpec(ctx, ""); }
  template <class Ctx>
  auto format(const wold::Id<Tag>& id, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), fmt::runtime("[{:" + spec + "}]"), id.id);
  }
};

// Points print as "[x, y, z]" with six decimals unless a spec is given.
template <>
struct fmt::formatter<wold::Vector3<double>> : wold::detail::KeptSpecFormatter {
  constexpr auto parse(fmt::format_parse_context& ctx) { return parseSpec(ctx, ".6f"); }
  template <class Ctx>
  auto format(const wold::Vector3<double>& p, Ctx& ctx) const {
    const std::string f = "{:" + spec + "}";
    return fmt::format_to(ctx.out(), fmt::runtime("[" + f + ", " + f + ", " + f + "]"), p.x, p.y, p.z);
  }
};
